// Start-up: builds the shell, runs the setup hook, enters the event loop, and
// on the way out stops the reminder thread before the state goes away.
#include "app/run_app.h"

#include <glib-unix.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/desktop.h"
#include "app/reminder_thread.h"
#include "app/setup.h"
#include "core/errno_error.h"
#include "db/legacy.h"
#include "db/user_words.h"

namespace orvane::app {

namespace {

int fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return 101;
}

// What the setup hook leaves running; torn down in reverse after the loop.
struct Running {
  std::unique_ptr<Tray> tray;
  std::unique_ptr<GlobalShortcut> shortcut;
  ReminderThread reminders;
  std::thread sweep;  // the attachment sweep, after the first page has loaded
  bool spawn_failed = false;
  std::optional<Backend> backend;  // from the preparing half to the main-loop half
};

// A test seam: with ORVANE_TEST_OPEN_GATE set, the open waits until that file
// exists, so a test can hold it back until the page has sent its commands
// however slow the machine is.
void wait_for_open_gate() {
  const char* gate = std::getenv("ORVANE_TEST_OPEN_GATE");
  if (!gate || !*gate) return;
  std::error_code ec;
  while (!std::filesystem::exists(gate, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The half of the setup hook that needs no GTK: it runs while the window
// loads its page.
Status prepare_backend(const std::filesystem::path& data_dir, Running& running) {
  wait_for_open_gate();
  running.backend =
      TRY(open_backend(data_dir, db::legacy_db_path(), Maintenance::standard(), AttachmentSweep::by_caller));
  return {};
}

Status setup_app(shell::Shell& shell, Running& running) {
  Backend backend = std::move(*running.backend);
  running.backend.reset();
  shell.manage(backend.state);
  // The sweep reads every note body: it waits until the window shows its
  // page and runs beside the commands, holding the database mutex as they do.
  shell.after_first_page([&running, state = backend.state] {
    if (running.sweep.joinable()) return;
    try {
      running.sweep = std::thread([state] { sweep_unused_attachments(*state); });
    } catch (const std::system_error&) {
      sweep_unused_attachments(*state);
    }
  });

  // Tray and shortcut depend on the desktop: where it lacks them, the program
  // starts anyway and tells the user once, as a notice of what is missing.
  report_startup_warnings(*backend.state, backend.warnings);
  DesktopLacks lacks;
  running.tray = TRY(Tray::create(shell, lacks.tray));
  running.shortcut = GlobalShortcut::create(shell, lacks.shortcut);
  report_desktop_lacks(*backend.state, lacks);

  try {
    running.reminders.start(*backend.state, shell);
  } catch (const std::system_error&) {
    running.spawn_failed = true;
    return fail(AppError::other("failed to spawn thread"));
  }
  return {};
}

}  // namespace

int run_app(int argc, char** argv) {
  shell::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") options.automation = true;
  }
  auto data = data_folder();
  if (!data) return fatal("Failed to setup app: " + without_library_text(data.error()).display());
  options.data_dir = *data;

  auto shell = shell::Shell::create(options);
  if (!shell) return fatal("Không khởi động được giao diện: " + without_library_text(shell.error()).display());
  shell::Shell& app = **shell;

  // SIGTERM and SIGINT leave the same way as the tray's quit item.
  auto on_signal = +[](gpointer data) -> gboolean {
    static_cast<shell::Shell*>(data)->quit(0);
    return G_SOURCE_CONTINUE;
  };
  guint term = g_unix_signal_add(SIGTERM, on_signal, &app);
  guint intr = g_unix_signal_add(SIGINT, on_signal, &app);

  Running running;
  auto code = app.run([&running, dir = options.data_dir] { return prepare_backend(dir, running); },
                      [&running](shell::Shell& s) { return setup_app(s, running); });

  // The reminder thread works on the state's connection: it is joined before
  // anything it uses is torn down.
  running.reminders.stop();
  if (running.sweep.joinable()) running.sweep.join();
  running.shortcut.reset();
  running.tray.reset();
  g_source_remove(term);
  g_source_remove(intr);

  if (running.spawn_failed) return fatal("failed to spawn thread");
  if (!code) return fatal("Failed to setup app: " + without_library_text(code.error()).display());
  return *code;
}

}  // namespace orvane::app
