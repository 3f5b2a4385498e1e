// The shell on GTK 3 + WebKitGTK 4.1, shared by the files that implement it:
//   gtk_shell.cpp       the object: init, run, quit, the setup hand-off
//   web_window.cpp      windows and their web views
//   command_bridge.cpp  "invoke" messages to the command table, events to the page
//   shell_ops.cpp       "shell" messages: the page's own operations and their checks
// The pieces it uses have headers of their own: asset_scheme, automation,
// bench_marks, dark_theme, file_dialogs, main_loop, opener, page_reply, printing.
// Private to src/shell; the rest of the program sees shell.h.
//
// Page -> shell: two message handlers with reply. "invoke" carries {"cmd","args"}
// to the command table on a worker thread; "shell" carries the shell's own
// operations, checked against the capability by the window's label. Answers of
// commands are carried back to the main loop before the reply is sent.
// Shell -> page: events by evaluating window.__orvaneEvent(name, payload).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/request.h"
#include "shell/asset_scheme.h"
#include "shell/automation.h"
#include "shell/bench_marks.h"
#include "shell/opener.h"
#include "shell/page_reply.h"
#include "shell/shell.h"

namespace orvane::shell {

struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellOptions options);
  ~GtkShell() override;

  Status init();
  Result<int> run(PrepareStep prepare, SetupHook finish) override;
  void quit(int code) override;
  void manage(std::shared_ptr<AppState> state) override;
  std::shared_ptr<AppState> state() const override;
  void show_main_window() override;
  void after_first_page(std::function<void()> fn) override;
  void emit(const std::string& event, const std::string& payload_json,
            const std::optional<std::string>& target) override;
  void emit_later(std::chrono::milliseconds delay, const std::string& event, const std::string& payload_json) override;
  Status notify(const std::string& title, const std::string& body) override;

 private:
  struct Job {
    GtkShell* shell;
    commands::Request request;
    std::shared_ptr<PendingReply> reply;
  };

  // The members marked "main loop only" belong to the thread that owns the
  // default main context: the loop's, which run() holds from before the loop
  // until after it. Touched from another thread, a debug build aborts and a
  // release build logs a critical and goes on.
  static void main_loop_only();

  // gtk_shell.cpp
  void init_toolkit();
  void init_web_context();
  void start_font_lookup();
  void setup_ended(Status outcome, const SetupHook& finish);

  // web_window.cpp
  Window* create_window(const std::string& label, const std::string& url, const std::string& title, int width,
                        int height, int min_width, int min_height);
  Window* find_window(const std::string& label);
  WebKitUserContentManager* new_content_manager(const std::string& label);
  void add_print_handler(WebKitUserContentManager* content, const std::string& label);
  WebKitWebView* new_web_view(WebKitUserContentManager* content);
  void connect_view(WebKitWebView* view);
  GtkWidget* new_toplevel(const std::string& label, const std::string& title, int width, int height, int min_width,
                          int min_height);
  void first_page_loaded();
  void let_webdriver_create_views();

  // command_bridge.cpp
  void handle_invoke(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply);
  void run_command(Job& job, const std::shared_ptr<PendingReply>& pending);
  static void run_job(gpointer data, gpointer user);

  // shell_ops.cpp
  void handle_shell_op(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply);
  void op_create_window(const nlohmann::json& args, const std::shared_ptr<PendingReply>& pending);

  const AutomationHooks hooks_;  // read once, before anything else
  const BenchMarks marks_;
  Opener opener_{hooks_};
  AssetScheme assets_;
  WebKitWebContext* context_ = nullptr;
  GThreadPool* pool_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;  // main loop only
  mutable std::mutex state_mu_;
  std::shared_ptr<AppState> state_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  std::atomic<bool> first_invoke_seen_{false};
  std::atomic<bool> first_answer_seen_{false};
  unsigned automation_windows_ = 0;
  bool first_page_loaded_ = false;                       // main loop only
  bool ready_ = false;                                   // main loop only: the setup hook has succeeded
  std::vector<Job*> held_;                               // main loop only: commands sent before that
  std::optional<AppError> setup_error_;                  // main loop only
  std::vector<std::function<void()>> after_first_page_;  // main loop only
  std::thread font_lookup_;                              // fills font_head_style_; joined before the first window
  std::string font_head_style_;
  // Cleared first by the destructor: a timeout of emit_later still pending
  // then finds the shell gone. Read and written on the main loop only.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvane::shell
