// Start-up time and memory of the real application beside a bare WebKitGTK window.
//
// The bare floor (this program with --bare DIR) is a GTK 3 + WebKitGTK 4.1
// window that loads a page of the same size as the application's (all the
// script and style its window was served at start, as the shell's marks name
// them) from a custom scheme and answers
// one message, painted the way the shell chooses (paint_mode.h). Both are started in
// turn, interleaved, on a first start (a new data folder) and a warm start
// (the same folder again). For each run, from exec: the page's first command
// reaching the shell ("first-invoke") and answered ("first-answer"), the first
// contentful paint and the page having loaded; on warm starts also the PSS of
// the whole process tree (the program and every process below it) after 10 s
// of idling. Marks come from the shell when ORVANE_BENCH_MARKS is set. Runs
// under the current DISPLAY, or starts its own Xvfb.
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
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/assets.h"
#include "shell/bench_marks.h"
#include "shell/paint_mode.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The bare window reports the same marks as the app, through the shell's own marks.
const orvane::shell::BenchMarks kMarks(true);

void mark(const char* what) { kMarks.mark(what); }

struct BarePage {
  std::string html, script, style;
};

// The page files the application's window fetched at start ("orvane-mark served PATH"), gathered
// from its runs and handed to the bare window, which loads as much script and style.
std::set<std::string> served_at_start;
constexpr const char* kServedVar = "ORVANE_BENCH_SERVED";

void note_served(const std::string& mark) {
  if (mark.rfind("served ", 0) == 0) served_at_start.insert(mark.substr(7));
}

std::string served_list() {
  std::string out;
  for (const auto& path : served_at_start) out += path + "\n";
  return out;
}

BarePage bare_page() {
  const auto& table = orvane::shell::embedded_assets();
  // Every script and style the main window loaded at start, in one file each: the files its runs
  // were served, or, before any run told them, every chunk but the other languages' texts and the
  // print view.
  std::set<std::string> served;
  if (const char* list = std::getenv(kServedVar)) {
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) served.insert(line);
  }
  size_t script_size = 0, style_size = 0;
  auto loaded_at_start = [&](std::string_view path) {
    if (!served.empty()) return served.contains(std::string(path));
    if (!path.starts_with("/assets/") || path.starts_with("/assets/PrintNotes-")) return false;
    for (const char* lang : {"en", "ja", "ko", "zh", "fr", "de", "ru", "th", "ms", "id"})
      if (path.starts_with(std::string("/assets/") + lang + "-")) return false;
    return true;
  };
  for (const auto& f : table.files) {
    if (!loaded_at_start(f.path)) continue;
    if (f.path.ends_with(".js")) script_size += f.raw_size;
    if (f.path.ends_with(".css")) style_size += f.raw_size;
  }
  BarePage page;
  page.html =
      "<!doctype html><html lang=\"vi\"><head><meta charset=\"utf-8\"><link rel=\"stylesheet\" href=\"/a.css\">"
      "<script type=\"module\" src=\"/a.js\"></script></head><body><div id=\"app\"></div></body></html>";
  page.script =
      "window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({cmd:'ping',args:{}})).then(() => {"
      "document.getElementById('app').textContent = 'Orvane'; });\nconst filler = [";
  for (int i = 0; page.script.size() + 8 < script_size; ++i) page.script += std::to_string(i % 1000) + ",";
  page.script += "0];\n";
  for (int i = 0; page.style.size() + 24 < style_size; ++i)
    page.style += ".f" + std::to_string(i) + "{color:#123456}\n";
  return page;
}

int run_bare(const char* dir) {
  static BarePage page = bare_page();
  // Painted the way the application paints on this machine: without a GPU the
  // shell paints with the CPU, and GL through the software rasteriser alone
  // costs tens of MiB.
  if (orvane::shell::paint_with_cpu(orvane::shell::current_paint_environment()))
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
  gtk_init(nullptr, nullptr);
  std::string data = std::string(dir) + "/data", cache = std::string(dir) + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  webkit_web_context_register_uri_scheme(
      context, "bare",
      [](WebKitURISchemeRequest* request, gpointer) {
        std::string path = webkit_uri_scheme_request_get_path(request);
        const std::string& body = path == "/a.js" ? page.script : path == "/a.css" ? page.style : page.html;
        const char* mime = path == "/a.js" ? "text/javascript" : path == "/a.css" ? "text/css" : "text/html";
        GInputStream* stream =
            g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), mime);
        g_object_unref(stream);
      },
      nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "invoke", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::invoke",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     mark("first-invoke");
                     JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":null}");
                     webkit_script_message_reply_return_value(reply, answer);
                     g_object_unref(answer);
                     mark("first-answer");
                     return TRUE;
                   }),
                   nullptr);
  kMarks.add_paint_mark(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) mark("page-loaded");
                   }),
                   nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show_all(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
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
// answers ms from the exec for each mark seen. "orvane-mark-at NAME MS" marks
// carry their own time (epoch ms), taken against `wall_start`.
std::map<std::string, double> read_marks(Child& child, Clock::time_point start,
                                         std::chrono::system_clock::time_point wall_start,
                                         const std::vector<std::string>& wanted, std::chrono::milliseconds limit) {
  std::map<std::string, double> seen;
  std::string buffer;
  auto deadline = start + limit;
  const double wall_ms = std::chrono::duration<double, std::milli>(wall_start.time_since_epoch()).count();
  auto all_seen = [&] {
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return seen.contains(w); });
  };
  while (!all_seen() && Clock::now() < deadline) {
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
      if (line.rfind("orvane-mark-at ", 0) == 0) {
        std::istringstream in(line.substr(15));
        std::string mark;
        double at = 0;
        if (in >> mark >> at && !seen.contains(mark)) seen[mark] = at - wall_ms;
        continue;
      }
      if (line.rfind("orvane-mark ", 0) != 0) continue;
      std::string mark = line.substr(12);
      note_served(mark);
      if (!seen.contains(mark)) seen[mark] = std::chrono::duration<double, std::milli>(now - start).count();
      // Once the page is up, its first command and paint come soon or not at all.
      if (mark == "page-loaded") deadline = std::min(deadline, now + std::chrono::milliseconds(5000));
    }
  }
  return seen;
}

// Drains what the child writes so it never blocks on a full pipe, noting the files it was served.
void drain(Child& child, std::chrono::milliseconds for_how_long) {
  auto until = Clock::now() + for_how_long;
  std::string buffer;
  while (Clock::now() < until) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    pollfd p{child.err_fd, POLLIN, 0};
    if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(child.err_fd, chunk, sizeof chunk);
    if (n <= 0) {
      std::this_thread::sleep_until(until);
      return;
    }
    buffer.append(chunk, static_cast<size_t>(n));
    for (size_t nl; (nl = buffer.find('\n')) != std::string::npos; buffer.erase(0, nl + 1))
      if (buffer.rfind("orvane-mark ", 0) == 0) note_served(buffer.substr(12, nl - 12));
  }
}

// PSS in MiB of `root` and every process below it.
double tree_pss_mib(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid) parent[std::stoi(name)] = ppid;
  }
  auto below = [&](pid_t pid) {
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
      if (pid == root) return true;
      auto it = parent.find(pid);
      if (it == parent.end()) return false;
      pid = it->second;
    }
    return false;
  };
  double kib = 0;
  for (const auto& [pid, ppid] : parent) {
    if (!below(pid)) continue;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
      if (line.rfind("Pss:", 0) == 0) kib += std::stod(line.substr(4));
  }
  return kib / 1024;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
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

struct Stats {
  double min = 0, median = 0, max = 0;
  size_t n = 0;
};

Stats stats(const std::vector<std::map<std::string, double>>& runs, const std::string& mark) {
  std::vector<double> values;
  for (const auto& r : runs)
    if (auto it = r.find(mark); it != r.end()) values.push_back(it->second);
  Stats s;
  s.n = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.min = values.front();
  s.max = values.back();
  s.median =
      values.size() % 2 ? values[values.size() / 2] : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
  return s;
}

void print_row(const char* what, const char* unit, const std::string& mark,
               const std::vector<std::map<std::string, double>>& app,
               const std::vector<std::map<std::string, double>>& bare, double goal) {
  Stats a = stats(app, mark), b = stats(bare, mark);
  std::printf("  %-30s orvane %7.1f %7.1f %7.1f  (%zu)   bare %7.1f %7.1f %7.1f  (%zu)   ratio %5.2f (min %5.2f)%s\n",
              what, a.min, a.median, a.max, a.n, b.min, b.median, b.max, b.n, b.median > 0 ? a.median / b.median : 0.0,
              b.min > 0 ? a.min / b.min : 0.0,
              goal > 0 ? (b.median > 0 && a.median / b.median <= goal ? "  goal met" : "  goal missed") : "");
  (void)unit;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--bare") return run_bare(argv[2]);
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

  fs::path self = fs::read_symlink("/proc/self/exe");
  fs::path app = std::getenv("ORVANE_BIN") ? fs::path(std::getenv("ORVANE_BIN")) : self.parent_path() / "orvane";
  if (!fs::exists(app)) {
    std::fprintf(stderr, "startup_bench: no application at %s (set ORVANE_BIN)\n", app.c_str());
    return 1;
  }
  auto xvfb = ensure_display();
  fs::path home = fs::temp_directory_path() / ("orvane-startup-bench-" + std::to_string(getpid()));
  fs::create_directories(home);
  const std::string load_before = load_average();

  // [first|warm][app|bare]
  std::vector<std::map<std::string, double>> runs_of[2][2];
  const std::vector<std::string> wanted{"page-loaded", "first-invoke", "first-answer", "first-paint"};
  // One round of warm-up, not counted; then the two programs take turns, the
  // one going first alternating from round to round.
  for (int i = 0; i <= runs; ++i) {
    fs::path round = home / std::to_string(i);
    for (int warm = 0; warm < 2; ++warm) {
      for (int k = 0; k < 2; ++k) {
        const bool bare = (k + i) % 2 == 1;
        fs::path dir = round / (bare ? "bare" : "app");
        fs::create_directories(dir);
        std::vector<std::string> cmd = bare ? std::vector<std::string>{self.string(), "--bare", dir.string()}
                                            : std::vector<std::string>{app.string()};
        auto wall = std::chrono::system_clock::now();
        auto start = Clock::now();
        std::vector<std::string> env{"ORVANE_BENCH_MARKS=1", "XDG_DATA_HOME=" + dir.string(), "NO_AT_BRIDGE=1",
                                     "GSETTINGS_BACKEND=memory"};
        if (bare && !served_at_start.empty()) env.push_back(std::string(kServedVar) + "=" + served_list());
        auto child = spawn(cmd, env);
        if (!child) {
          std::fprintf(stderr, "startup_bench: cannot start %s\n", cmd[0].c_str());
          return 1;
        }
        auto marks = read_marks(*child, start, wall, wanted, std::chrono::seconds(30));
        if (warm) {
          auto idle_at = start + std::chrono::seconds(10);
          if (Clock::now() < idle_at)
            drain(*child, std::chrono::duration_cast<std::chrono::milliseconds>(idle_at - Clock::now()));
          marks["pss"] = tree_pss_mib(child->pid);
        }
        stop(*child);
        if (i > 0) runs_of[warm][bare ? 1 : 0].push_back(std::move(marks));
      }
    }
  }

  std::printf("start-up of orvane beside a bare WebKitGTK window, %d runs each, interleaved (display %s)\n", runs,
              std::getenv("DISPLAY"));
  std::printf("load average (1/5/15 min) before %s, after %s; %ld processors\n", load_before.c_str(),
              load_average().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("  figures: min median max (runs reached); ratio of the medians (of the minima)\n");
  for (int warm = 0; warm < 2; ++warm) {
    const auto& a = runs_of[warm][0];
    const auto& b = runs_of[warm][1];
    std::printf("%s start, ms from exec\n", warm ? "warm" : "first");
    print_row("first command reaches shell", "ms", "first-invoke", a, b, 1.15);
    print_row("first command answered", "ms", "first-answer", a, b, 0);
    print_row("first contentful paint", "ms", "first-paint", a, b, 1.25);
    print_row("page loaded", "ms", "page-loaded", a, b, 0);
    if (warm) {
      std::printf("idle memory after 10 s, MiB\n");
      print_row("PSS of the process tree", "MiB", "pss", a, b, 1.15);
    }
  }

  if (xvfb) {
    kill(*xvfb, SIGTERM);
    waitpid(*xvfb, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
