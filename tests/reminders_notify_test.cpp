// Reminder notifications shown for real: a private session bus
// (dbus-run-session) with dunst on a virtual X display, and a small
// libnotify-backed AppHandle. The test re-runs itself inside the bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libnotify/notify.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "commands/reminders.h"
#include "reminders_fixture.h"
#include "repo/reminders.h"
#include "shell/notification.h"
#include "tool_fixture.h"

namespace orvane::testing_schedule {
namespace {

// Present only in the environment of the re-run, so one test body can tell whether it is the
// launcher outside or the run inside the private bus.
constexpr const char* kChildEnv = "ORVANE_NOTIFY_TEST_CHILD";

class LibnotifyApp : public AppHandle {
 public:
  void emit_later(std::chrono::milliseconds delay, const std::string& event, const std::string& payload) override {
    // The lambda copies both strings, because the references passed in may be gone by the time the
    // delay ends.
    later_.after(delay, [this, event, payload] { emit(event, payload, std::nullopt); });
  }
  // libnotify must be initialised before a notification is shown, so the library's lifetime is
  // tied to this object; construct it before running a cycle.
  LibnotifyApp() { notify_init("Orvane"); }
  ~LibnotifyApp() override { notify_uninit(); }
  void emit(const std::string&, const std::string&, const std::optional<std::string>&) override {}
  // The shell's own notification call.
  Status notify(const std::string& title, const std::string& body) override {
    return shell::show_notification(title, body);
  }

 private:
  // Last, so that it waits for its threads before the rest goes.
  LaterSender later_;
};

// Runs `cmd` in a shell and returns its standard output. `rc` receives the exit code, or -1 when
// the command did not exit normally; if popen fails it is left untouched, so callers preset it.
std::string run_output(const std::string& cmd, int* rc = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Starts a program found on PATH with `env` added and its output discarded. The parent gets the
// child's pid, or -1 when fork fails, which stop() ignores.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // putenv keeps the pointer instead of copying the text; `env` stays alive in the child until
  // exec replaces the process.
  for (const auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);
  dup2(devnull, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when exec fails. _exit skips the exit handlers and stdio buffers inherited from
  // the test process, which would otherwise run or be flushed a second time.
  _exit(127);
}

void stop(pid_t pid) {
  // kill() treats 0 and -1 as whole groups of processes, so a failed fork must not get that far.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

bool notification_server_up() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    g_clear_error(&err);
    return false;
  }
  // Asks the bus itself whether the notification name has an owner. The query does not start a
  // service, so true means a server is already registered.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&err);
    return false;
  }
  gboolean owned = false;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// The message dunst renders (Pango markup of its format "<b>%s</b>\n%b") of
// every notification in its history, oldest first.
std::vector<std::string> dunst_history() {
  std::vector<std::string> out;
  // Only closed notifications are in the history, and the dunstrc below keeps them on screen until
  // closed, so close them before reading.
  run_output("dunstctl close-all");
  // Parsing without exceptions yields a discarded value for empty or broken output, for instance
  // while dunstctl cannot reach dunst; the caller then sees an empty list and tries again.
  auto doc = nlohmann::json::parse(run_output("dunstctl history"), nullptr, false);
  if (doc.is_discarded() || !doc.contains("data") || doc["data"].empty()) return out;
  for (const auto& n : doc["data"][0]) out.push_back(n["message"]["data"].get<std::string>());
  // dunst lists the newest entry first.
  std::reverse(out.begin(), out.end());
  return out;
}

class ReminderNotificationsTest : public ScheduleDb {};

TEST_F(ReminderNotificationsTest, ShownThroughDunstOnASessionBus) {
  // The outer run only starts this same binary under dbus-run-session and checks its exit code;
  // the assertions on notifications happen in the inner run.
  if (!std::getenv(kChildEnv)) {
    for (const char* tool : {"dbus-run-session", "dunst", "dunstctl", "Xvfb"}) ORVANE_NEED_TOOL(tool);
    int rc = -1;
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The filter limits the inner run to this one test, and 2>&1 brings its failure messages into
    // `out`, which is printed if the exit code is not 0.
    std::string out = run_output(std::string(kChildEnv) + "=1 dbus-run-session -- '" + self +
                                     "' --gtest_filter=ReminderNotificationsTest.ShownThroughDunstOnASessionBus 2>&1",
                                 &rc);
    EXPECT_EQ(rc, 0) << out;
    return;
  }

  // Inside the private bus: a display, then dunst on it.
  int fds[2];
  // Xvfb picks a free display itself and writes its number and a newline to the descriptor given
  // by -displayfd; the pipe brings that number back.
  ASSERT_EQ(pipe(fds), 0);
  pid_t xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", nullptr);
    _exit(127);
  }
  // With the parent's write end closed, the read loop sees end of file if Xvfb dies early, and the
  // ASSERT on an empty display reports it instead of the test hanging.
  close(fds[1]);
  std::string display;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
  close(fds[0]);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";

  std::filesystem::path config = tmp_.path() / "dunstrc";
  // A timeout of 0 stops notifications from expiring on their own. The temporary stream is flushed
  // and closed at the end of this statement, before dunst reads the file.
  std::ofstream(config) << "[global]\n    timeout = 0\n";
  pid_t dunst = spawn({"dunst", "-config", config.string()}, {"DISPLAY=:" + display});
  bool up = false;
  // Waits up to 1200 × 50 ms, one minute, for dunst to claim the name.
  for (int i = 0; i < 1200 && !(up = notification_server_up()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  if (up) {
    clock::set_fixed(1741150800000);  // 05/03/2025 12:00 local
    add_project("p", "Orvane");
    add_task("t", "p", "Viết test", {.due_at = 1741159800000});  // 14:30 local: inside a one-day lead
    add_task("u", "p", "R&D <b>x</b>", {.due_at = 1741159800000});
    set_setting("remindersEnabled", "1");
    set_setting("reminderLeadMinutes", "1440");
    LibnotifyApp app;
    commands::run_reminder_cycle(state(), app);
    EXPECT_EQ(count("SELECT COUNT(*) FROM reminders_sent WHERE entity = 'task' AND entity_id IN ('t', 'u')"), 2);
    // A summary is plain text to the server, which escapes it itself.
    ASSERT_TRUE(app.notify("A&B <i>", "plain"));

    std::vector<std::string> seen;
    // Showing is asynchronous to the test, so the history is read again until all three have
    // arrived or a minute has passed.
    for (int i = 0; i < 1200 && seen.size() < 3; ++i) {
      seen = dunst_history();
      if (seen.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(seen.size(), 3u);
    // Both tasks have the same due time, so their relative order is left open and sorted here. The
    // direct notify() was sent last and stays last.
    std::sort(seen.begin(), seen.end() - 1);
    // The task named with markup characters reads as written.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "<b>Orvane · việc sắp đến hạn</b>\nR&amp;D &lt;b&gt;x&lt;/b&gt;\nDeadline: 05/03/2025 14:30",
                        "<b>Orvane · việc sắp đến hạn</b>\nViết test\nDeadline: 05/03/2025 14:30",
                        "<b>A&amp;B &lt;i&gt;</b>\nplain"}));
  }
  stop(dunst);
  stop(xvfb);
  ASSERT_TRUE(up) << "dunst did not take the notification name on the bus";
}

}  // namespace
}  // namespace orvane::testing_schedule
