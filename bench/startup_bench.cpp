// Start-up time of the real application beside a bare WebKitGTK window.
//
// For each run: the time from exec to the page having loaded (the shell's
// "page-loaded" mark) and to the page's first command reaching the back end
// ("first-invoke"), read from the marks the shell prints when
// ORVANE_BENCH_MARKS is set. The bare window (this program with --bare) loads a
// one-line page. Runs under the current DISPLAY, or starts its own Xvfb.
//   startup_bench [runs]        (ORVANE_BIN: the app; default: beside this program)
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int run_bare() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     std::fprintf(stderr, "orvane-mark page-loaded\n");
                     std::fflush(stderr);
                   }),
                   nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>Orvane</p>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

struct Child {
  pid_t pid = -1;
  int err_fd = -1;
};

std::optional<Child> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  for (const auto& e : extra_env) env_text.push_back(e);
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  Child child;
  int rc = posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  child.err_fd = fds[0];
  return child;
}

void stop(Child& child) {
  if (child.pid > 0) {
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
  }
  if (child.err_fd >= 0) close(child.err_fd);
}

// Reads the child's stderr until every wanted mark was seen or time ran out;
// answers ms from `start` for each mark seen.
std::map<std::string, double> read_marks(Child& child, Clock::time_point start, const std::vector<std::string>& wanted,
                                         std::chrono::milliseconds limit) {
  std::map<std::string, double> seen;
  std::string buffer;
  auto deadline = start + limit;
  while (seen.size() < wanted.size() && Clock::now() < deadline) {
    pollfd p{child.err_fd, POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(child.err_fd, chunk, sizeof chunk);
    if (n <= 0) break;
    auto now = Clock::now();
    buffer.append(chunk, static_cast<size_t>(n));
    size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      if (line.rfind("orvane-mark ", 0) != 0) continue;
      std::string mark = line.substr(12);
      if (!seen.contains(mark)) seen[mark] = std::chrono::duration<double, std::milli>(now - start).count();
      // Once the page is up, its first command comes soon or not at all.
      if (mark == "page-loaded") deadline = std::min(deadline, now + std::chrono::milliseconds(3000));
    }
  }
  return seen;
}

// Starts Xvfb on a free display when none is set; answers its pid.
std::optional<pid_t> ensure_display() {
  if (const char* d = std::getenv("DISPLAY"); d && *d) return std::nullopt;
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  char text[32] = {};
  ssize_t n = read(fds[0], text, sizeof text - 1);
  close(fds[0]);
  if (n <= 0) return pid;
  std::string display = ":" + std::string(text, static_cast<size_t>(n));
  display.erase(display.find_last_not_of("\n ") + 1);
  setenv("DISPLAY", display.c_str(), 1);
  return pid;
}

void print_row(const char* name, const std::string& mark, const std::vector<std::map<std::string, double>>& runs) {
  std::vector<double> values;
  for (const auto& r : runs)
    if (auto it = r.find(mark); it != r.end()) values.push_back(it->second);
  if (values.empty()) {
    std::printf("%-28s %-12s  not reached in any run\n", name, mark.c_str());
    return;
  }
  std::sort(values.begin(), values.end());
  double median = values.size() % 2 ? values[values.size() / 2]
                                    : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
  std::printf("%-28s %-12s  median %7.1f ms   min %7.1f   max %7.1f   (%zu of %zu runs)\n", name, mark.c_str(),
              median, values.front(), values.back(), values.size(), runs.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare") return run_bare();
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  fs::path self = fs::read_symlink("/proc/self/exe");
  fs::path app = std::getenv("ORVANE_BIN") ? fs::path(std::getenv("ORVANE_BIN")) : self.parent_path() / "orvane";
  if (!fs::exists(app)) {
    std::fprintf(stderr, "startup_bench: no application at %s (set ORVANE_BIN)\n", app.c_str());
    return 1;
  }
  auto xvfb = ensure_display();
  fs::path home = fs::temp_directory_path() / ("orvane-startup-bench-" + std::to_string(getpid()));
  fs::create_directories(home);

  std::vector<std::map<std::string, double>> app_runs, bare_runs;
  // One warm-up of each (the first start also creates the database), not counted.
  for (int i = 0; i <= runs; ++i) {
    for (bool bare : {false, true}) {
      std::vector<std::string> cmd = bare ? std::vector<std::string>{self.string(), "--bare"}
                                          : std::vector<std::string>{app.string()};
      auto start = Clock::now();
      auto child = spawn(cmd, {"ORVANE_BENCH_MARKS=1", "XDG_DATA_HOME=" + home.string(), "NO_AT_BRIDGE=1"});
      if (!child) {
        std::fprintf(stderr, "startup_bench: cannot start %s\n", cmd[0].c_str());
        return 1;
      }
      std::vector<std::string> wanted = bare ? std::vector<std::string>{"page-loaded"}
                                             : std::vector<std::string>{"page-loaded", "first-invoke"};
      auto marks = read_marks(*child, start, wanted, std::chrono::seconds(30));
      stop(*child);
      if (i > 0) (bare ? bare_runs : app_runs).push_back(std::move(marks));
    }
  }

  std::printf("start-up, %d runs each (display %s)\n", runs, std::getenv("DISPLAY"));
  print_row("orvane", "page-loaded", app_runs);
  print_row("orvane", "first-invoke", app_runs);
  print_row("bare WebKitGTK window", "page-loaded", bare_runs);

  if (xvfb) {
    kill(*xvfb, SIGTERM);
    waitpid(*xvfb, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
