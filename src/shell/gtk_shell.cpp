// The shell object: start-up of GTK and WebKit, the main loop, and the hand-off
// between the setup hook and the commands that wait for it.
#include "shell/gtk_shell.h"

#include <libnotify/notify.h>

#include <cstdio>
#include <system_error>

#include "shell/app_config.h"
#include "shell/assets.h"
#include "shell/dark_theme.h"
#include "shell/interface_font.h"
#include "shell/main_loop.h"
#include "shell/notification.h"
#include "shell/paint_mode.h"

namespace orvane::shell {

GtkShell::GtkShell(ShellOptions options)
    : Shell(std::move(options)),
      hooks_(AutomationHooks::from_environment(this->options().automation)),
      marks_(BenchMarks::from_environment()),
      assets_(
          content_security_policy(embedded_assets().script_hash),
          [this]() -> std::optional<std::filesystem::path> {
            auto st = state();
            if (!st) return std::nullopt;
            return st->attachments_dir;
          },
          [this](const std::string& path) {
            if (marks_.on()) marks_.mark(("served " + path).c_str());
          }) {}

GtkShell::~GtkShell() {
  g_main_context_acquire(nullptr);
  main_loop_only();
  *alive_ = false;
  g_main_context_release(nullptr);
  if (font_lookup_.joinable()) font_lookup_.join();
  if (pool_) g_thread_pool_free(pool_, FALSE, TRUE);
}

Status GtkShell::init() {
  if (!gtk_init_check(nullptr, nullptr)) return fail(AppError::other("cannot open a display (is DISPLAY set?)"));
  init_toolkit();
  init_web_context();
  if (hooks_.automation) let_webdriver_create_views();
  pool_ = g_thread_pool_new(&GtkShell::run_job, this, 4, FALSE, nullptr);
  return {};
}

void GtkShell::init_toolkit() {
  // Programs we open must not inherit the variables we set for ourselves.
  if (choose_dark_theme()) opener_.keep_from_children("GTK_THEME");
  else g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  start_font_lookup();
  // Read by the web process, which inherits our environment when it starts.
  if (paint_with_cpu(current_paint_environment())) {
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE);
    opener_.keep_from_children("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  }
  if (!notify_init(std::string(kProductName).c_str()))
    std::fprintf(stderr, "Cảnh báo: không khởi tạo được thông báo hệ thống\n");
}

// fontconfig answers beside the rest of the start-up; the window waits for it.
void GtkShell::start_font_lookup() {
  gchar* gtk_font = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &gtk_font, nullptr);
  std::string font_name = gtk_font ? gtk_font : "";
  g_free(gtk_font);
  try {
    font_lookup_ = std::thread([this, font_name] { font_head_style_ = resolve_font_head_style(font_name); });
  } catch (const std::system_error&) {
    font_head_style_ = resolve_font_head_style(font_name);
  }
}

void GtkShell::init_web_context() {
  auto webkit_dir = options().data_dir / "webkit";
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", (webkit_dir / "data").c_str(), "base-cache-directory",
                                      (webkit_dir / "cache").c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  assets_.register_on(context_);
}

void GtkShell::main_loop_only() {
  if (g_main_context_is_owner(g_main_context_default())) return;
#ifdef NDEBUG
  g_critical("a member of the shell for the main loop only was used from another thread");
#else
  g_error("a member of the shell for the main loop only was used from another thread");
#endif
}

Result<int> GtkShell::run(PrepareStep prepare, SetupHook finish) {
  // Held until the end, so a step that the preparing thread hands to the main
  // loop waits for the loop instead of running on that thread.
  if (!g_main_context_acquire(nullptr)) return fail(AppError::other("another thread owns the main loop"));
  main_loop_only();
  // The web process starts first: the database opens while it loads the page.
  if (!hooks_.automation)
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
  g_main_context_release(nullptr);
  if (setup_error_) return fail(*setup_error_);
  return exit_code_;
}

void GtkShell::setup_ended(Status outcome, const SetupHook& finish) {
  main_loop_only();
  if (outcome) outcome = finish(*this);
  if (!outcome) {
    setup_error_ = outcome.error();
    if (loop_) g_main_loop_quit(loop_);
    return;
  }
  ready_ = true;
  marks_.mark("state-ready");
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

Status GtkShell::notify(const std::string& title, const std::string& body) { return show_notification(title, body); }

Result<std::unique_ptr<Shell>> Shell::create(ShellOptions options) {
  auto shell = std::make_unique<GtkShell>(std::move(options));
  TRY_VOID(shell->init());
  return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace orvane::shell
