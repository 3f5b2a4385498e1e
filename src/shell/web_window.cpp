// Windows and their web views: the content manager with the page's message
// handlers, the view's settings and navigation policy, the toplevel window.
#include <cstdio>

#include "shell/app_config.h"
#include "shell/assets.h"
#include "shell/gtk_shell.h"
#include "shell/main_loop.h"
#include "shell/printing.h"

namespace orvane::shell {

namespace {

// A signal's data: the shell and the label of the window it belongs to.
struct LabelCtx {
  // Not owned: freeing the context leaves the shell alone, so the shell has to outlive the signals
  // connected with it.
  GtkShell* shell;
  // A copy, so it stays valid after the Window with the same label has been erased.
  std::string label;
};
// GLib calls this when it drops the closure. Each connection therefore needs a LabelCtx of its
// own; sharing one between two signals would free it twice.
void delete_label_ctx(gpointer data, GClosure*) { delete static_cast<LabelCtx*>(data); }

// Runs the script in the top frame only, at document start, so it is in place before the page's
// own scripts. The manager keeps its own reference, which is why ours is released here.
void add_user_script(WebKitUserContentManager* content, const char* source) {
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The pixels must be 32 x 32 RGBA without padding: 32 * 4 = 128 bytes a row, 4096 bytes in all.
// The window holds its own reference to the pixbuf after the call.
void set_app_icon(GtkWindow* window) {
  auto icon = app_icon_rgba();
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

// A page that has not answered the close this long after it was asked is closed anyway.
constexpr guint kCloseWaitMs = 2000;

// The window manager's close asks the page first: its beforeunload writes what is not
// saved yet, then the view's "close" destroys the window. A second close, or a page
// that does not answer, destroys it at once.
gboolean on_delete_event(GtkWidget* window, GdkEvent*, gpointer view) {
  // The mark is left by the first close request. Returning FALSE lets GTK go on to its default for
  // this event, which destroys the window.
  if (g_object_get_data(G_OBJECT(window), "orvane-closing")) return FALSE;
  g_object_set_data(G_OBJECT(window), "orvane-closing", GINT_TO_POINTER(1));
  // The timer may outlive the window, since nothing cancels it when the page closes in time. A
  // weak reference turns null once the window is finalized, where a plain pointer would dangle.
  auto* ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(ref, window);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kCloseWaitMs,
      +[](gpointer data) -> gboolean {
        // g_weak_ref_get returns a strong reference, which keeps the widget alive through
        // gtk_widget_destroy and must be given back afterwards.
        if (auto* w = static_cast<GtkWidget*>(g_weak_ref_get(static_cast<GWeakRef*>(data)))) {
          gtk_widget_destroy(w);
          g_object_unref(w);
        }
        // Fires once. Removing the source also runs the destroy function below, which clears and
        // frees the weak reference.
        return G_SOURCE_REMOVE;
      },
      ref,
      +[](gpointer data) {
        g_weak_ref_clear(static_cast<GWeakRef*>(data));
        g_free(data);
      });
  // Runs the page's beforeunload and, if the page agrees, emits the "close" signal that
  // connect_view handles. The timer is already set by then, so a page that hangs is covered from
  // the start.
  webkit_web_view_try_close(WEBKIT_WEB_VIEW(view));
  // TRUE stops GTK from destroying the window now, while the page is still being asked.
  return TRUE;
}

}  // namespace

// Gives nullptr for an unknown label. The map keeps ownership: the pointer is good only until the
// window's "destroy" handler erases the entry, so look it up again instead of storing it.
Window* GtkShell::find_window(const std::string& label) {
  main_loop_only();
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Builds from the inside out: content manager, view, toplevel. The message handlers and the
// navigation policy are connected before the address is loaded, so the first page is already
// subject to them. The label should be free: op_create_window checks this first, and the
// automation session picks an unused "main" or a numbered name.
Window* GtkShell::create_window(const std::string& label, const std::string& url, const std::string& title, int width,
                                int height, int min_width, int min_height) {
  auto win = std::make_unique<Window>();
  win->label = label;
  WebKitUserContentManager* content = new_content_manager(label);
  win->view = new_web_view(content);
  // The view holds its own reference to the manager, so the one from new_content_manager is
  // dropped here.
  g_object_unref(content);
  connect_view(win->view);
  win->window = new_toplevel(label, title, width, height, min_width, min_height);
  gtk_container_add(GTK_CONTAINER(win->window), GTK_WIDGET(win->view));
  // The view can be passed as plain data because it is a child of this window and lives as long as
  // it does.
  g_signal_connect(win->window, "delete-event", G_CALLBACK(on_delete_event), win->view);

  webkit_web_view_load_uri(win->view, url.c_str());
  gtk_widget_show_all(win->window);
  // Taken before the move, which leaves win empty.
  Window* raw = win.get();
  main_loop_only();
  // Messages and load events arrive through the main loop, which cannot run before this function
  // returns, so their handlers find the window already registered.
  windows_[label] = std::move(win);
  return raw;
}

// The interface font, the page's two message handlers with reply and the marks.
WebKitUserContentManager* GtkShell::new_content_manager(const std::string& label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Wait for the lookup before reading font_head_style_. Only the first window can be held up by
  // it: once joined, the thread is no longer joinable and later windows skip the wait.
  if (font_lookup_.joinable()) font_lookup_.join();
  if (!font_head_style_.empty()) {
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(font_head_style_.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  // The names must match the detail after "::" in the signals connected below and the names the
  // page uses under window.webkit.messageHandlers.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "invoke", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "shell", nullptr);
  // The label comes from the closure and not from the message, so a page cannot speak for another
  // window. TRUE tells WebKit that the reply is taken care of, even if the answer is sent later.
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
  marks_.add_paint_mark(content);
  // Only under automation; otherwise window.print() reaches the view's "print" signal, connected
  // in connect_view.
  if (hooks_.automation) add_print_handler(content, label);
  return content;
}

// WebKit ignores window.print() in a view that automation controls: here the
// page's call reaches the shell, which prints to the harness's file.
void GtkShell::add_print_handler(WebKitUserContentManager* content, const std::string& label) {
  webkit_user_content_manager_register_script_message_handler(content, "print");
  g_signal_connect_data(content, "script-message-received::print",
                        G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer data) {
                          auto* ctx = static_cast<LabelCtx*>(data);
                          // The window is looked up by label when the message arrives, so a
                          // message that comes after the window has gone does nothing.
                          if (Window* w = ctx->shell->find_window(ctx->label))
                            print_page(w->view, webkit_print_operation_new(w->view), ctx->shell->hooks_);
                        }),
                        new LabelCtx{this, label}, delete_label_ctx, GConnectFlags(0));
  // Replaces the function before the page's scripts can call it. The message body is not used; its
  // arrival alone asks for the print.
  add_user_script(content, "window.print = () => window.webkit.messageHandlers.print.postMessage('');");
}

WebKitWebView* GtkShell::new_web_view(WebKitUserContentManager* content) {
  // These three properties can be set only at construction, hence g_object_new with all of them
  // instead of setters afterwards.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                   "is-controlled-by-automation", static_cast<gboolean>(hooks_.automation), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, hooks_.devtools);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, hooks_.automation);
  // Stops scripts from opening windows without a user gesture. Attempts that do have one are
  // turned down by the "create" handler.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  return view;
}

void GtkShell::connect_view(WebKitWebView* view) {
  // Navigation stays on the app's own origin; an allowed outside address that the
  // user follows goes to the system's handler instead.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) -> gboolean {
                     // FALSE leaves responses to WebKit's default. It also has to come first,
                     // because the cast below is valid only for navigation and new-window
                     // decisions.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
                     std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     // The slash is part of the test: without it, a longer host name that merely
                     // begins with the origin's text would count as the app's own.
                     bool own = uri.rfind(std::string(kOrigin) + "/", 0) == 0 || uri == "about:blank";
                     // A request for a new window does not pass here even for an own address; it
                     // falls through and is ignored. Pages open windows with the "create_window"
                     // operation instead.
                     if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                       webkit_policy_decision_use(decision);
                       return TRUE;
                     }
                     // The gesture is required so that a script or a redirect cannot launch
                     // outside programs by itself. Whether or not the address is handed over, the
                     // view itself does not follow it.
                     if (url_allowed(uri) && webkit_navigation_action_is_user_gesture(action))
                       static_cast<GtkShell*>(self)->opener_.open_or_warn("url", uri);
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   this);
  // Returning no widget refuses the new view, so a window cannot come into being outside
  // create_window and go untracked in windows_.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  // WebKit reports FINISHED after a failed load too, so work waiting for the first page is not
  // held back by an error. Every view reports here, and first_page_loaded ignores all but the
  // first call.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkShell*>(self)->first_page_loaded();
                   }),
                   this);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                     std::fprintf(stderr, "Cảnh báo: tiến trình web đã dừng (%d)\n", static_cast<int>(reason));
                   }),
                   nullptr);
  // window.print(): the GTK print dialog.
  g_signal_connect(view, "print",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitPrintOperation* operation, gpointer self) -> gboolean {
                     // The signal only lends the operation, so a reference is added. The
                     // automation path passes a newly created operation, so print_page receives a
                     // reference of its own either way.
                     print_page(view, g_object_ref(operation), static_cast<GtkShell*>(self)->hooks_);
                     return TRUE;
                   }),
                   this);
  // The page (or WebDriver) closing the view closes its window.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
                   }),
                   nullptr);
}

// The window forgets itself when destroyed; the last one ends the main loop.
GtkWidget* GtkShell::new_toplevel(const std::string& label, const std::string& title, int width, int height,
                                  int min_width, int min_height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(window);
  gtk_window_set_title(gw, title.c_str());
  gtk_window_set_default_size(gw, width, height);
  // One hint covers both directions, so with only a minimum width of 400 the height is passed as
  // 0. With neither set, no hint is given.
  if (min_width > 0 || min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = min_width;
    hints.min_height = min_height;
    gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  set_app_icon(gw);
  // Every way of closing ends here: the page, the timer and GTK's default. Erasing the entry frees
  // the Window, so pointers from find_window are invalid from this point on.
  g_signal_connect_data(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          auto* ctx = static_cast<LabelCtx*>(data);
                          GtkShell* shell = ctx->shell;
                          main_loop_only();
                          shell->windows_.erase(ctx->label);
                          // loop_ can still be null if the last window goes before the loop has
                          // been set up; there is nothing to quit then.
                          if (shell->windows_.empty() && shell->loop_) g_main_loop_quit(shell->loop_);
                        }),
                        new LabelCtx{this, label}, delete_label_ctx, GConnectFlags(0));
  return window;
}

void GtkShell::first_page_loaded() {
  main_loop_only();
  if (first_page_loaded_) return;
  // Set before the callbacks run, so that one which calls after_first_page again is run instead of
  // being queued in a list nobody will drain.
  first_page_loaded_ = true;
  marks_.mark("page-loaded");
  // Moved out first, so the loop walks a list that callbacks cannot change under it.
  auto pending = std::move(after_first_page_);
  for (auto& fn : pending) fn();
}

// May be called before or after the first load. The flag is tested and the list extended inside
// on_main, in the same place where first_page_loaded changes them, so a callback cannot slip in
// between and be lost.
void GtkShell::after_first_page(std::function<void()> fn) {
  on_main([this, fn = std::move(fn)]() mutable {
    main_loop_only();
    if (first_page_loaded_) {
      fn();
    } else {
      after_first_page_.push_back(std::move(fn));
    }
  });
}

// Does nothing when "main" is not open; it never creates it. The window is restored from its
// minimized state before it is presented.
void GtkShell::show_main_window() {
  on_main([this] {
    Window* main = find_window("main");
    if (!main) return;
    gtk_widget_show(main->window);
    gtk_window_deiconify(GTK_WINDOW(main->window));
    gtk_window_present(GTK_WINDOW(main->window));
  });
}

// The window `main` is made when the automation session asks for its first
// view; later views are windows "window-automationN".
void GtkShell::let_webdriver_create_views() {
  webkit_web_context_set_automation_allowed(context_, TRUE);
  // The session exists only once automation has started, so its "create-web-view" signal is
  // connected from inside this handler.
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
                                        // The first view becomes "main", the next
                                        // "window-automation1", then "window-automation2". If
                                        // "main" has been closed in the meantime, the next view
                                        // takes that name again and the counter stays as it is.
                                        if (shell->find_window("main"))
                                          label = "window-automation" + std::to_string(++shell->automation_windows_);
                                        Window* w = shell->create_window(
                                            label, std::string(kStartUrl), std::string(kWindowTitle), kMainWindow.width,
                                            kMainWindow.height, kMainWindow.min_width, kMainWindow.min_height);
                                        // The session needs a view built with
                                        // is-controlled-by-automation, which new_web_view sets
                                        // from hooks_.automation. The window keeps ownership of
                                        // the view returned here.
                                        return w->view;
                                      }),
                                      self);
                   }),
                   this);
}

}  // namespace orvane::shell
