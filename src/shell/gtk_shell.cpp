// The shell on GTK 3 + WebKitGTK 4.1.
//
// Page -> shell: two message handlers with reply. "invoke" carries {"cmd","args"}
// to the command table on a worker thread; "shell" carries the shell's own
// operations, checked against the capability by the window's label. Every reply
// is a JSON text {"ok": <json>} or {"err": "<text>"}; answers of commands are
// carried back to the main loop before the reply is sent.
// Shell -> page: events by evaluating window.__orvaneEvent(name, payload).
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>
#include <sstream>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "commands/request.h"
#include "shell/app_config.h"
#include "shell/assets.h"
#include "shell/attachment_guard.h"
#include "shell/dialog_answers.h"
#include "shell/interface_font.h"
#include "shell/notification.h"
#include "shell/paint_mode.h"

namespace orvane::shell {

namespace {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

std::string dump(const ojson& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }
std::string ok_reply(const std::string& result_json) { return "{\"ok\":" + result_json + "}"; }
std::string err_reply(const std::string& text) { return dump(ojson{{"err", text}}); }

// Runs `fn` on the main loop (at once when already there).
void on_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A reply that the page is waiting for; answered once, on the main loop.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  // Callable from any thread; the first answer wins.
  static void send(const std::shared_ptr<PendingReply>& self, std::string text) {
    if (self->answered.exchange(true)) return;
    on_main([self, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(self->context, text.c_str());
      webkit_script_message_reply_return_value(self->reply, value);
      g_object_unref(value);
    });
  }
};

struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

bool bench_marks() {
  static const bool on = std::getenv("ORVANE_BENCH_MARKS") != nullptr;
  return on;
}
void bench_mark(const char* what) {
  if (!bench_marks()) return;
  std::fprintf(stderr, "orvane-mark %s\n", what);
  std::fflush(stderr);
}

// For the start-up bench: the page reports its first contentful paint as
// epoch milliseconds, printed as "orvane-mark-at first-paint <ms>".
void add_paint_mark(WebKitUserContentManager* content) {
  if (!bench_marks()) return;
  webkit_user_content_manager_register_script_message_handler(content, "benchMark");
  g_signal_connect(content, "script-message-received::benchMark",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                     char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                     std::fprintf(stderr, "orvane-mark-at first-paint %s\n", text);
                     std::fflush(stderr);
                     g_free(text);
                   }),
                   nullptr);
  WebKitUserScript* script = webkit_user_script_new(
      "new PerformanceObserver((list) => { for (const e of list.getEntries()) if (e.name === "
      "'first-contentful-paint') window.webkit.messageHandlers.benchMark.postMessage(String(performance.timeOrigin "
      "+ e.startTime)); }).observe({ type: 'paint', buffered: true });",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The dark variant of the configured theme is named in GTK_THEME before the
// toolkit first loads its style: setting the dark preference afterwards makes
// it parse the whole theme a second time while the window waits. A GTK_THEME
// the user set stays as it is. Answers whether we set it.
bool own_gtk_theme = false;  // set once in init(), before any thread
bool own_cpu_painting = false;  // likewise

bool choose_dark_theme() {
  if (const char* theme = std::getenv("GTK_THEME"); theme && *theme) return false;
  std::string name;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  if (gdk_screen_get_setting(gdk_screen_get_default(), "gtk-theme-name", &value) && g_value_get_string(&value))
    name = g_value_get_string(&value);
  g_value_unset(&value);
  if (name.empty()) {
    // As the toolkit reads them: the system's settings files, then the user's.
    std::vector<std::string> files;
    for (const gchar* const* dir = g_get_system_config_dirs(); *dir; ++dir)
      files.push_back(std::string(*dir) + "/gtk-3.0/settings.ini");
    files.push_back(std::string(g_get_user_config_dir()) + "/gtk-3.0/settings.ini");
    for (const auto& file : files) {
      GKeyFile* keys = g_key_file_new();
      if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        if (gchar* found = g_key_file_get_string(keys, "Settings", "gtk-theme-name", nullptr)) {
          if (*found) name = found;
          g_free(found);
        }
      }
      g_key_file_free(keys);
    }
  }
  if (name.empty()) name = "Adwaita";
  g_setenv("GTK_THEME", (name + ":dark").c_str(), TRUE);
  return true;
}

// Programs we open must not inherit the theme we chose for ourselves.
GAppLaunchContext* launch_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  if (own_gtk_theme) g_app_launch_context_unsetenv(context, "GTK_THEME");
  if (own_cpu_painting) g_app_launch_context_unsetenv(context, "WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  return context;
}

bool launch_uri(const std::string& uri, GError** error) {
  GAppLaunchContext* context = launch_context();
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), context, error);
  g_object_unref(context);
  return ok;
}

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellOptions options) : Shell(std::move(options)) {}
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
  Status notify(const std::string& title, const std::string& body) override;

 private:
  struct Job {
    GtkShell* shell;
    commands::Request request;
    std::shared_ptr<PendingReply> reply;
  };

  Window* create_window(const std::string& label, const std::string& url, const std::string& title, int width,
                        int height, int min_width, int min_height);
  Window* find_window(const std::string& label);
  void serve(WebKitURISchemeRequest* request);
  void serve_attachment(WebKitURISchemeRequest* request, std::string_view encoded_name);
  void handle_invoke(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply);
  void handle_shell_op(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply);
  void run_dialog(Window* win, bool save, const json& args, std::shared_ptr<PendingReply> reply);
  void print_view(WebKitWebView* view, WebKitPrintOperation* operation);
  void record_opened(const std::string& what, const std::string& target);
  void run_command(Job& job, const std::shared_ptr<PendingReply>& pending);
  void setup_ended(Status outcome, const SetupHook& finish);
  static void run_job(gpointer data, gpointer user);

  WebKitWebContext* context_ = nullptr;
  GThreadPool* pool_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;  // main loop only
  mutable std::mutex state_mu_;
  std::shared_ptr<AppState> state_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  std::string csp_;
  std::atomic<bool> first_invoke_seen_{false};
  std::atomic<bool> first_answer_seen_{false};
  unsigned automation_windows_ = 0;
  bool first_page_loaded_ = false;               // main loop only
  bool ready_ = false;                           // main loop only: the setup hook has succeeded
  std::vector<Job*> held_;                       // main loop only: commands sent before that
  std::optional<AppError> setup_error_;          // main loop only
  std::vector<std::function<void()>> after_first_page_;  // main loop only
  std::thread font_lookup_;   // fills font_head_style_; joined before the first window
  std::string font_head_style_;
};


// ---- set-up ----

struct LabelCtx {
  GtkShell* shell;
  std::string label;
};
void delete_label_ctx(gpointer data, GClosure*) { delete static_cast<LabelCtx*>(data); }

GtkShell::~GtkShell() {
  if (font_lookup_.joinable()) font_lookup_.join();
  if (pool_) g_thread_pool_free(pool_, FALSE, TRUE);
}

Status GtkShell::init() {
  if (!gtk_init_check(nullptr, nullptr)) return fail(AppError::other("cannot open a display (is DISPLAY set?)"));
  own_gtk_theme = choose_dark_theme();
  if (!own_gtk_theme) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  // fontconfig answers beside the rest of the start-up; the window waits for it.
  gchar* gtk_font = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &gtk_font, nullptr);
  std::string font_name = gtk_font ? gtk_font : "";
  g_free(gtk_font);
  try {
    font_lookup_ = std::thread([this, font_name] { font_head_style_ = resolve_font_head_style(font_name); });
  } catch (const std::system_error&) {
    font_head_style_ = resolve_font_head_style(font_name);
  }
  // Read by the web process, which inherits our environment when it starts.
  own_cpu_painting = paint_with_cpu(current_paint_environment());
  if (own_cpu_painting) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE);
  if (!notify_init(std::string(kProductName).c_str()))
    std::fprintf(stderr, "Cảnh báo: không khởi tạo được thông báo hệ thống\n");

  csp_ = content_security_policy(embedded_assets().script_hash);

  auto webkit_dir = options().data_dir / "webkit";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (webkit_dir / "data").c_str(), "base-cache-directory", (webkit_dir / "cache").c_str(),
      nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.data());
  webkit_web_context_register_uri_scheme(
      context_, kScheme.data(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkShell*>(self)->serve(request); }, this,
      nullptr);

  if (options().automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, std::string(kProductName).c_str());
                       webkit_application_info_set_version(info, 0, 1, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          auto* shell = static_cast<GtkShell*>(self);
                                          std::string label = "main";
                                          if (shell->find_window("main"))
                                            label = "window-automation" + std::to_string(++shell->automation_windows_);
                                          Window* w = shell->create_window(label, std::string(kStartUrl),
                                                                           std::string(kWindowTitle), kMainWindow.width,
                                                                           kMainWindow.height, kMainWindow.min_width,
                                                                           kMainWindow.min_height);
                                          return w->view;
                                        }),
                                        self);
                     }),
                     this);
  }

  pool_ = g_thread_pool_new(&GtkShell::run_job, this, 4, FALSE, nullptr);
  return {};
}

Result<int> GtkShell::run(PrepareStep prepare, SetupHook finish) {
  // The web process starts first: the database opens while it loads the page.
  if (!options().automation)
    create_window(std::string(kMainWindow.label), std::string(kStartUrl), std::string(kMainWindow.title),
                  kMainWindow.width, kMainWindow.height, kMainWindow.min_width, kMainWindow.min_height);
  loop_ = g_main_loop_new(nullptr, FALSE);
  std::thread preparing;
  try {
    preparing = std::thread([this, prepare, finish] {
      Status outcome = prepare();
      on_main([this, outcome = std::move(outcome), finish]() mutable { setup_ended(std::move(outcome), finish); });
    });
  } catch (const std::system_error&) {
    setup_ended(prepare(), finish);
  }
  if (!setup_error_) g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  if (preparing.joinable()) preparing.join();
  for (Job* job : held_) {
    PendingReply::send(job->reply, err_reply("application state is not ready"));
    delete job;
  }
  held_.clear();
  // Let running commands finish; their answers have nowhere to go now.
  g_thread_pool_free(pool_, FALSE, TRUE);
  pool_ = nullptr;
  if (setup_error_) return fail(*setup_error_);
  return exit_code_;
}

void GtkShell::setup_ended(Status outcome, const SetupHook& finish) {
  if (outcome) outcome = finish(*this);
  if (!outcome) {
    setup_error_ = outcome.error();
    if (loop_) g_main_loop_quit(loop_);
    return;
  }
  ready_ = true;
  bench_mark("state-ready");
  auto held = std::move(held_);
  held_.clear();
  for (Job* job : held) g_thread_pool_push(pool_, job, nullptr);
}

void GtkShell::quit(int code) {
  on_main([this, code] {
    exit_code_ = code;
    if (loop_) g_main_loop_quit(loop_);
  });
}

void GtkShell::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(state_mu_);
  state_ = std::move(state);
}

std::shared_ptr<AppState> GtkShell::state() const {
  std::lock_guard lock(state_mu_);
  return state_;
}

// ---- windows ----

Window* GtkShell::find_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Window* GtkShell::create_window(const std::string& label, const std::string& url, const std::string& title, int width,
                                int height, int min_width, int min_height) {
  auto win = std::make_unique<Window>();
  win->label = label;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (font_lookup_.joinable()) font_lookup_.join();
  if (!font_head_style_.empty()) {
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(font_head_style_.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "invoke", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "shell", nullptr);
  g_signal_connect_data(
      content, "script-message-with-reply-received::invoke",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
        auto* ctx = static_cast<LabelCtx*>(data);
        ctx->shell->handle_invoke(ctx->label, value, reply);
        return TRUE;
      }),
      new LabelCtx{this, label}, delete_label_ctx, GConnectFlags(0));
  g_signal_connect_data(
      content, "script-message-with-reply-received::shell",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
        auto* ctx = static_cast<LabelCtx*>(data);
        ctx->shell->handle_shell_op(ctx->label, value, reply);
        return TRUE;
      }),
      new LabelCtx{this, label}, delete_label_ctx, GConnectFlags(0));
  add_paint_mark(content);

  if (options().automation) {
    // WebKit ignores window.print() in a view that automation controls: here the
    // page's call reaches the shell, which prints to the harness's file.
    webkit_user_content_manager_register_script_message_handler(content, "print");
    g_signal_connect_data(content, "script-message-received::print",
                          G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer data) {
                            auto* ctx = static_cast<LabelCtx*>(data);
                            if (Window* w = ctx->shell->find_window(ctx->label))
                              ctx->shell->print_view(w->view, webkit_print_operation_new(w->view));
                          }),
                          new LabelCtx{this, label}, delete_label_ctx, GConnectFlags(0));
    WebKitUserScript* script = webkit_user_script_new(
        "window.print = () => window.webkit.messageHandlers.print.postMessage('');",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                           content, "is-controlled-by-automation",
                                           static_cast<gboolean>(options().automation), nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(win->view);
  webkit_settings_set_enable_developer_extras(settings, std::getenv("ORVANE_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options().automation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  // Navigation stays on the app's own origin; an allowed outside address that the
  // user follows goes to the system's handler instead.
  g_signal_connect(win->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
                     std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     bool own = uri.rfind(std::string(kOrigin) + "/", 0) == 0 || uri == "about:blank";
                     if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                       webkit_policy_decision_use(decision);
                       return TRUE;
                     }
                     if (url_allowed(uri) && webkit_navigation_action_is_user_gesture(action))
                       static_cast<GtkShell*>(self)->record_opened("url", uri);
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(win->view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  g_signal_connect(win->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     if (event != WEBKIT_LOAD_FINISHED || shell->first_page_loaded_) return;
                     shell->first_page_loaded_ = true;
                     bench_mark("page-loaded");
                     auto pending = std::move(shell->after_first_page_);
                     for (auto& fn : pending) fn();
                   }),
                   this);
  g_signal_connect(win->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                     std::fprintf(stderr, "Cảnh báo: tiến trình web đã dừng (%d)\n", static_cast<int>(reason));
                   }),
                   nullptr);

  win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(win->window);
  gtk_window_set_title(gw, title.c_str());
  gtk_window_set_default_size(gw, width, height);
  if (min_width > 0 || min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = min_width;
    hints.min_height = min_height;
    gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  auto icon = app_icon_rgba();
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
  gtk_window_set_icon(gw, pixbuf);
  g_object_unref(pixbuf);
  gtk_container_add(GTK_CONTAINER(win->window), GTK_WIDGET(win->view));

  // window.print(): the GTK print dialog.
  g_signal_connect(win->view, "print",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitPrintOperation* operation, gpointer self) -> gboolean {
                     static_cast<GtkShell*>(self)->print_view(view, g_object_ref(operation));
                     return TRUE;
                   }),
                   this);

  // The page (or WebDriver) closing the view closes its window.
  g_signal_connect(win->view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
                   }),
                   nullptr);
  g_signal_connect_data(win->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          auto* ctx = static_cast<LabelCtx*>(data);
                          GtkShell* shell = ctx->shell;
                          shell->windows_.erase(ctx->label);
                          if (shell->windows_.empty() && shell->loop_) g_main_loop_quit(shell->loop_);
                        }),
                        new LabelCtx{this, label}, delete_label_ctx, GConnectFlags(0));

  webkit_web_view_load_uri(win->view, url.c_str());
  gtk_widget_show_all(win->window);
  Window* raw = win.get();
  windows_[label] = std::move(win);
  return raw;
}

void GtkShell::after_first_page(std::function<void()> fn) {
  on_main([this, fn = std::move(fn)]() mutable {
    if (first_page_loaded_) {
      fn();
    } else {
      after_first_page_.push_back(std::move(fn));
    }
  });
}

void GtkShell::show_main_window() {
  on_main([this] {
    Window* main = find_window("main");
    if (!main) return;
    gtk_widget_show(main->window);
    gtk_window_deiconify(GTK_WINDOW(main->window));
    gtk_window_present(GTK_WINDOW(main->window));
  });
}

// ---- serving the page and the attachments ----

void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* bytes, const char* mime,
                       std::initializer_list<std::pair<const char*, std::string>> headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_content_type(response, mime);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", mime);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name, value.c_str());
  soup_message_headers_append(h, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

std::string attachment_mime(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::map<std::string, std::string> types{
      {".png", "image/png"},   {".jpg", "image/jpeg"},   {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
      {".webp", "image/webp"}, {".bmp", "image/bmp"},    {".svg", "image/svg+xml"}, {".avif", "image/avif"},
      {".ico", "image/x-icon"}};
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

void GtkShell::serve(WebKitURISchemeRequest* request) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request),
                          GUriFlags(G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY), &error);
  if (!uri) {
    finish_with_error(request, G_IO_ERROR_INVALID_ARGUMENT, error->message);
    g_error_free(error);
    return;
  }
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  if (host != "localhost") return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "unknown host");

  if (path.rfind(kAttachmentPrefix, 0) == 0)
    return serve_attachment(request, std::string_view(path).substr(kAttachmentPrefix.size()));

  const EmbeddedAsset* asset = find_asset(embedded_assets(), path);
  if (!asset) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "no page");
  static std::map<std::string_view, GBytes*> cache;  // main loop only; lives as long as the process
  GBytes*& bytes = cache[asset->path];
  if (!bytes) {
    auto raw = asset_bytes(*asset);
    if (!raw) return finish_with_error(request, G_IO_ERROR_FAILED, raw.error().text());
    bytes = g_bytes_new(raw->data(), raw->size());
  }
  std::string mime(asset->mime);
  if (mime.rfind("text/html", 0) == 0)
    finish_with_bytes(request, bytes, mime.c_str(), {{"Content-Security-Policy", csp_}});
  else
    finish_with_bytes(request, bytes, mime.c_str(), {{"X-Content-Type-Options", "nosniff"}});
}

void GtkShell::serve_attachment(WebKitURISchemeRequest* request, std::string_view encoded_name) {
  auto st = state();
  if (!st) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not ready");
  auto file = resolve_attachment(st->attachments_dir, encoded_name);
  if (!file) return finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, file.error().display());
  std::ifstream in(*file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  if (!in) return finish_with_error(request, G_IO_ERROR_FAILED, "cannot read attachment");
  std::string data = content.str();
  GBytes* bytes = g_bytes_new(data.data(), data.size());
  // An attachment never runs script, even when it is an SVG opened on its own.
  finish_with_bytes(request, bytes, attachment_mime(*file).c_str(),
                    {{"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox"},
                     {"X-Content-Type-Options", "nosniff"}});
  g_bytes_unref(bytes);
}

// ---- commands ----

// The page's request text, read with the command table's reader (bounded
// nesting, repeated keys noticed); unexpected when it is not JSON.
std::expected<commands::ParsedJson, std::string> read_request(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::unexpected(std::string("not a text"));
  char* text = jsc_value_to_string(value);
  auto parsed = commands::read_request_json(text);
  g_free(text);
  return parsed;
}

void GtkShell::handle_invoke(const std::string&, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto parsed = read_request(value);
  if (!parsed) return PendingReply::send(pending, err_reply("invalid invoke request"));
  // Arguments that are not an object go on as a raw payload, refused at the
  // first key a command reads, as orvane-invoke does.
  auto request = commands::to_request(std::move(*parsed));
  if (!request) return PendingReply::send(pending, err_reply(request.error()));
  if (!first_invoke_seen_.exchange(true)) bench_mark("first-invoke");
  auto* job = new Job{this, std::move(*request), pending};
  // Until the setup hook has succeeded the command waits, in its order.
  if (!ready_) return held_.push_back(job);
  g_thread_pool_push(pool_, job, nullptr);
}

void GtkShell::run_command(Job& job, const std::shared_ptr<PendingReply>& pending) {
  auto state = this->state();
  if (!state) return PendingReply::send(pending, err_reply("application state is not ready"));
  const std::string& cmd = job.request.cmd;
  commands::Responder responder{
      [pending](std::string json) { PendingReply::send(pending, ok_reply(json.empty() ? "null" : json)); },
      [pending](std::string text) { PendingReply::send(pending, err_reply(text)); }};
  try {
    bool found = commands::invoke_request(*state, *this, job.request, responder);
    if (!found) return PendingReply::send(pending, err_reply(commands::unknown_command_text(cmd)));
    if (!pending->answered.load()) PendingReply::send(pending, err_reply("command " + cmd + " sent no answer"));
  } catch (const std::exception& e) {
    PendingReply::send(pending, err_reply(std::string("command failed: ") + e.what()));
  } catch (...) {
    PendingReply::send(pending, err_reply("command failed"));
  }
}

void GtkShell::run_job(gpointer data, gpointer) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  std::shared_ptr<PendingReply> pending = std::move(job->reply);
  GtkShell* shell = job->shell;
  shell->run_command(*job, pending);
  if (!shell->first_answer_seen_.exchange(true)) bench_mark("first-answer");
  job.reset();
  // The reply's WebKit objects are released on the main loop, never here.
  on_main([pending = std::move(pending)] {});
}

// ---- events and notifications ----

void GtkShell::emit(const std::string& event, const std::string& payload_json,
                    const std::optional<std::string>& target) {
  std::string payload = payload_json.empty() ? "null" : payload_json;
  if (!nlohmann::json::accept(payload)) {
    std::fprintf(stderr, "Cảnh báo: sự kiện %s có dữ liệu không phải JSON\n", event.c_str());
    payload = "null";
  }
  std::string script = "window.__orvaneEvent&&window.__orvaneEvent(" + dump(ojson(event)) + "," + payload + ")";
  on_main([this, script = std::move(script), target] {
    for (auto& [label, win] : windows_) {
      if (target && label != *target) continue;
      webkit_web_view_evaluate_javascript(win->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
}

Status GtkShell::notify(const std::string& title, const std::string& body) { return show_notification(title, body); }

// ---- the shell's own operations ----

std::string refusal(const std::string& op, const std::string& label) {
  return "shell operation " + op + " is not allowed for window " + label;
}

void GtkShell::record_opened(const std::string& what, const std::string& target) {
  if (options().automation) {
    // Tests never launch other programs: the request is written down instead.
    std::fprintf(stderr, "orvane-open %s %s\n", what.c_str(), target.c_str());
    if (const char* log = std::getenv("ORVANE_TEST_OPENED_LOG")) {
      std::ofstream out(log, std::ios::app);
      out << what << ' ' << target << '\n';
    }
    return;
  }
  GError* error = nullptr;
  if (!launch_uri(target, &error)) {
    std::fprintf(stderr, "Cảnh báo: không mở được %s: %s\n", target.c_str(), error ? error->message : "");
    g_clear_error(&error);
  }
}

bool is_int(const json& j) { return j.is_number_integer() || j.is_number_unsigned(); }

void GtkShell::handle_shell_op(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto answer_err = [&](const std::string& text) { PendingReply::send(pending, err_reply(text)); };
  auto answer_null = [&] { PendingReply::send(pending, ok_reply("null")); };

  auto parsed = read_request(value);
  if (!parsed) return answer_err("invalid shell request");
  if (parsed->problem) return answer_err("invalid shell request: " + parsed->problem->reason);
  json& request = parsed->value;
  if (!request.is_object() || !request.contains("op") || !request["op"].is_string())
    return answer_err("invalid shell request");
  std::string op = request["op"];
  json args = request.contains("args") ? std::move(request["args"]) : json::object();
  if (!args.is_object()) return answer_err("shell arguments must be an object");
  if (!window_has_capability(label)) return answer_err(refusal(op, label));
  Window* win = find_window(label);
  if (!win) return answer_err("window " + label + " is closed");

  auto text_arg = [&](const char* key) -> std::optional<std::string> {
    if (!args.contains(key) || !args[key].is_string()) return std::nullopt;
    return args[key].get<std::string>();
  };

  if (op == "create_window") {
    auto new_label = text_arg("label");
    auto url = text_arg("url");
    if (!new_label || !new_window_label_valid(*new_label)) return answer_err("invalid window label");
    if (find_window(*new_label)) return answer_err("a window labelled " + *new_label + " already exists");
    std::string page = url ? own_page_url(*url) : std::string();
    if (page.empty()) return answer_err("a window may only show the app's own page");
    auto size = [&](const char* key, int fallback) {
      if (!args.contains(key) || !is_int(args[key])) return fallback;
      return static_cast<int>(std::clamp<int64_t>(args[key].get<int64_t>(), 0, 10000));
    };
    int width = std::max(size("width", 800), 200), height = std::max(size("height", 600), 150);
    create_window(*new_label, page, text_arg("title").value_or(std::string(kWindowTitle)), width, height,
                  size("minWidth", 0), size("minHeight", 0));
    return answer_null();
  }
  if (op == "set_zoom") {
    if (!args.contains("factor") || !args["factor"].is_number()) return answer_err("invalid zoom factor");
    double factor = args["factor"].get<double>();
    if (!(factor >= 0.25 && factor <= 5.0)) return answer_err("invalid zoom factor");
    webkit_web_view_set_zoom_level(win->view, factor);
    return answer_null();
  }
  if (op == "open_dialog" || op == "save_dialog") return run_dialog(win, op == "save_dialog", args, pending);
  if (op == "open_url") {
    auto url = text_arg("url");
    if (!url || !url_allowed(*url)) return answer_err("opening this address is not allowed");
    if (options().automation) {
      record_opened("url", *url);
      return answer_null();
    }
    GError* error = nullptr;
    if (!launch_uri(*url, &error)) {
      std::string text = error ? error->message : "cannot open the address";
      g_clear_error(&error);
      return answer_err(text);
    }
    return answer_null();
  }
  if (op == "open_folder") {
    auto path = text_arg("path");
    std::error_code ec;
    // Only an existing folder: the opener never runs a file.
    if (!path || path->empty() || !std::filesystem::path(*path).is_absolute() ||
        !std::filesystem::is_directory(*path, ec))
      return answer_err("not an existing folder: " + path.value_or(""));
    GFile* file = g_file_new_for_path(path->c_str());
    char* uri = g_file_get_uri(file);
    std::string folder_uri = uri;
    g_free(uri);
    g_object_unref(file);
    if (options().automation) {
      record_opened("folder", folder_uri);
      return answer_null();
    }
    GError* error = nullptr;
    if (!launch_uri(folder_uri, &error)) {
      std::string text = error ? error->message : "cannot open the folder";
      g_clear_error(&error);
      return answer_err(text);
    }
    return answer_null();
  }
  answer_err("unknown shell operation " + op);
}

// ---- printing ----

// Takes over the reference held on `operation`.
void GtkShell::print_view(WebKitWebView* view, WebKitPrintOperation* operation) {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup, a4);
  gtk_paper_size_free(a4);
  // The print view's margins: WebKitGTK lays out pages by the page setup, not by @page.
  constexpr double kMarginMm = 17;
  gtk_page_setup_set_top_margin(setup, kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, kMarginMm, GTK_UNIT_MM);
  webkit_print_operation_set_page_setup(operation, setup);
  g_object_unref(setup);

  if (!options().automation) {
    webkit_print_operation_run_dialog(operation, GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
    g_object_unref(operation);
    return;
  }
  // No one can answer a dialog here: the pages go to the harness's PDF file,
  // which appears under its own name only once it is complete.
  const char* target = std::getenv("ORVANE_TEST_PRINT_PDF");
  std::fprintf(stderr, "orvane-print %s\n", target ? target : "(no file)");
  if (!target || !*target) return g_object_unref(operation);
  auto* path = new std::string(target);
  std::string part = *path + ".part";
  GFile* file = g_file_new_for_path(part.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);

  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                     std::fprintf(stderr, "Cảnh báo: in không thành công: %s\n", error ? error->message : "");
                   }),
                   nullptr);
  g_signal_connect_data(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
                          auto* final_path = static_cast<std::string*>(data);
                          std::error_code ec;
                          std::filesystem::rename(*final_path + ".part", *final_path, ec);
                          std::fprintf(stderr, "orvane-printed %s%s\n", final_path->c_str(),
                                       ec ? " (no file written)" : "");
                          g_object_unref(op);
                        }),
                        path, [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
                        GConnectFlags(0));
  webkit_print_operation_print(operation);
}

struct DialogCtx {
  std::shared_ptr<PendingReply> reply;
  bool multiple;
};

void GtkShell::run_dialog(Window* win, bool save, const json& args, std::shared_ptr<PendingReply> reply) {
  auto flag = [&](const char* key) { return args.contains(key) && args[key].is_boolean() && args[key].get<bool>(); };
  auto text = [&](const char* key) {
    return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
  };
  bool multiple = !save && flag("multiple");
  bool directory = !save && flag("directory");

  if (options().automation) {
    std::fprintf(stderr, "orvane-dialog %s %s\n", save ? "save" : "open",
                 args.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    const char* source = std::getenv("ORVANE_TEST_DIALOG_ANSWERS");
    if (!source) return PendingReply::send(reply, ok_reply("null"));
    auto answer = take_dialog_answer(source);
    if (!answer) return PendingReply::send(reply, err_reply(answer.error().display()));
    return PendingReply::send(reply, ok_reply(*answer));
  }

  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text("title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), GTK_WINDOW(win->window), action, save ? "_Lưu" : "_Mở", "_Hủy");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (args.contains("filters") && args["filters"].is_array()) {
    for (const auto& f : args["filters"]) {
      if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      if (f.contains("name") && f["name"].is_string()) gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
      for (const auto& ext : f["extensions"]) {
        if (!ext.is_string()) continue;
        std::string e = ext.get<std::string>();
        std::string upper = e;
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
        if (upper != e) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }
  std::string default_path = text("defaultPath");
  if (!default_path.empty()) {
    std::filesystem::path p(default_path);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      else if (std::filesystem::exists(p, ec)) gtk_file_chooser_set_filename(chooser, p.c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                          auto* ctx = static_cast<DialogCtx*>(data);
                          ojson answer = nullptr;
                          if (response == GTK_RESPONSE_ACCEPT) {
                            GtkFileChooser* c = GTK_FILE_CHOOSER(d);
                            if (ctx->multiple) {
                              answer = ojson::array();
                              GSList* names = gtk_file_chooser_get_filenames(c);
                              for (GSList* n = names; n; n = n->next) answer.push_back(static_cast<char*>(n->data));
                              g_slist_free_full(names, g_free);
                            } else if (char* name = gtk_file_chooser_get_filename(c)) {
                              answer = name;
                              g_free(name);
                            }
                          }
                          PendingReply::send(ctx->reply, ok_reply(dump(answer)));
                          g_object_unref(d);
                        }),
                        new DialogCtx{std::move(reply), multiple},
                        [](gpointer data, GClosure*) { delete static_cast<DialogCtx*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

Result<std::unique_ptr<Shell>> Shell::create(ShellOptions options) {
  auto shell = std::make_unique<GtkShell>(std::move(options));
  TRY_VOID(shell->init());
  return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace orvane::shell
