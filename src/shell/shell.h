// The desktop shell as the rest of the program sees it: windows showing the
// embedded page, the road from the page's requests to the command table, events
// to the page and desktop notifications. One implementation, on GTK 3 and
// WebKitGTK 4.1 (gtk_shell.h names its files).
//
// Threads: create() and run() on the thread that owns the GTK main loop; the
// setup hook's second half and everything GTK happen there. Commands run on
// worker threads.
// emit() and notify() may be called from any thread; show_main_window() too
// (it is carried over to the main loop).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "core/app_handle.h"
#include "core/error.h"
#include "db/app_state.h"

namespace orvane::shell {

struct ShellOptions {
  std::filesystem::path data_dir;  // the application data folder (WebKit's own folders go under it)
  // Lets WebKitWebDriver drive the app: the window `main` is created when the
  // automation session asks for a view, dialogs answer from the test source
  // (ORVANE_TEST_DIALOG_ANSWERS) and the opener records instead of launching.
  bool automation = false;
};

class Shell : public AppHandle {
 public:
  // The setup hook in two halves. `prepare` runs once on a thread of its own
  // (no GTK there) while the window loads its page; then `finish` runs on the
  // main loop. The page's commands wait until both have succeeded and are
  // answered then; a failure of either ends run() with that error.
  using PrepareStep = std::function<Status()>;
  using SetupHook = std::function<Status(Shell&)>;

  // Initialises GTK and WebKit; Other when no display can be opened.
  static Result<std::unique_ptr<Shell>> create(ShellOptions options);

  // Opens the window `main`, runs the setup beside its loading and runs the
  // main loop until the last window closes or quit() is called. Answers the
  // exit code.
  virtual Result<int> run(PrepareStep prepare, SetupHook finish) = 0;
  // Ends the main loop; run() answers `code`.
  virtual void quit(int code) = 0;

  // Registers the state the commands work on. Commands sent before it (and
  // before the setup hook has ended) are held and answered afterwards.
  // Called by the setup hook.
  virtual void manage(std::shared_ptr<AppState> state) = 0;
  // The managed state, or null before manage().
  virtual std::shared_ptr<AppState> state() const = 0;

  // Shows, restores and focuses the window `main`; nothing when it is closed.
  virtual void show_main_window() = 0;

  // Runs `fn` once on the main loop when the first window has finished
  // loading its page: start-up work that must not delay the window.
  virtual void after_first_page(std::function<void()> fn) = 0;

  const ShellOptions& options() const { return options_; }

 protected:
  explicit Shell(ShellOptions options) : options_(std::move(options)) {}

 private:
  ShellOptions options_;
};

}  // namespace orvane::shell
