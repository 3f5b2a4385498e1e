#include "app/desktop.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "shell/assets.h"

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kShortcut = "<Ctrl><Alt>N";
constexpr const char* kTrayHostName = "org.kde.StatusNotifierWatcher";

// The 32 x 32 window icon; none when the build carries no image.
GdkPixbuf* default_window_icon() {
  auto rgba = shell::app_icon_rgba();
  bool any = false;
  for (std::size_t i = 3; i < rgba.size(); i += 4) any = any || rgba[i] != 0;
  if (!any) return nullptr;
  GdkPixbuf* view =
      gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
  GdkPixbuf* copy = gdk_pixbuf_copy(view);
  g_object_unref(view);
  return copy;
}

struct TrayHost {
  // The session bus, held for the tray's life. Let go here, its last reference would finalize the
  // shared connection while the indicator's own g_bus_get may be handed it (GLib races there).
  GDBusConnection* bus = nullptr;
  std::string missing;  // empty when a tray host owns its name there, else why not
};

TrayHost find_tray_host() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string text = error ? error->message : "không có D-Bus phiên";
    g_clear_error(&error);
    return {nullptr, text};
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kTrayHostName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!reply) {
    std::string text = error ? error->message : "D-Bus không trả lời";
    g_clear_error(&error);
    return {bus, text};
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  if (owned) return {bus, {}};
  return {bus, std::string("không có khay hệ thống (") + kTrayHostName + ") trên D-Bus phiên"};
}

struct MenuCtx {
  shell::Shell* shell;
  std::string id;
};

class IndicatorTray final : public Tray {
 public:
  IndicatorTray(AppIndicator* indicator, GtkWidget* menu, GDBusConnection* bus)
      : indicator_(indicator), menu_(menu), bus_(bus) {}
  ~IndicatorTray() override {
    if (indicator_) {
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator_);
    }
    if (menu_) g_object_unref(menu_);
    if (bus_) {
      // What is queued goes out before the process ends: the menu's answer to the click that
      // chose "quit" among it, which the host would otherwise see as no reply.
      g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }

 private:
  AppIndicator* indicator_;
  GtkWidget* menu_;
  GDBusConnection* bus_;
};

class KeybinderShortcut final : public GlobalShortcut {
 public:
  explicit KeybinderShortcut(bool bound) : bound_(bound) {}
  ~KeybinderShortcut() override {
    if (bound_) keybinder_unbind_all(kShortcut);
  }

 private:
  bool bound_;
};

}  // namespace

void quick_capture(shell::Shell& shell) {
  // Both are carried to the main loop in this order, so the page hears of the
  // capture only after its window was shown.
  shell.show_main_window();
  shell.emit(std::string(kQuickCaptureEvent), "null", std::string("main"));
}

void on_tray_menu_event(shell::Shell& shell, std::string_view id) {
  if (id == "quick") quick_capture(shell);
  else if (id == "show") shell.show_main_window();
  else if (id == "quit") shell.quit(0);
}

Result<std::unique_ptr<Tray>> Tray::create(shell::Shell& shell, std::vector<std::string>& warnings) {
  const std::string prefix = "Không thể tạo biểu tượng khay hệ thống: ";

  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  for (const auto& item : kTrayItems) {
    GtkWidget* entry = gtk_menu_item_new_with_label(std::string(item.text).c_str());
    g_signal_connect_data(
        entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          auto* ctx = static_cast<MenuCtx*>(data);
          on_tray_menu_event(*ctx->shell, ctx->id);
        }),
        new MenuCtx{&shell, std::string(item.id)}, [](gpointer data, GClosure*) { delete static_cast<MenuCtx*>(data); },
        GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);

  GdkPixbuf* icon = default_window_icon();
  if (!icon) {
    g_object_unref(menu);
    return fail(AppError::other("Thiếu icon mặc định cho khay hệ thống"));
  }

  // Without a host the icon is still made: a host that starts later shows it.
  TrayHost host = find_tray_host();
  if (!host.missing.empty()) warnings.push_back(prefix + host.missing);
  if (!host.bus) {
    // No session bus at all: nothing could ever show the icon.
    g_object_unref(icon);
    return std::unique_ptr<Tray>(new IndicatorTray(nullptr, menu, nullptr));
  }

  // The indicator takes its image by name from a folder. One fixed file in the
  // user's runtime folder (written aside, then renamed into place, so that two
  // instances never see half an image) leaves nothing behind a killed process.
  const fs::path icon_dir = fs::path(g_get_user_runtime_dir()) / "com.kelmora.orvane";
  const fs::path partial = icon_dir / ("orvane-tray.png." + std::to_string(getpid()));
  GError* error = nullptr;
  std::error_code ec;
  fs::create_directories(icon_dir, ec);
  bool saved = !ec && gdk_pixbuf_save(icon, partial.c_str(), "png", &error, nullptr);
  if (saved) fs::rename(partial, icon_dir / "orvane-tray.png", ec);
  g_object_unref(icon);
  if (!saved || ec) {
    warnings.push_back(
        prefix + (error ? std::string(error->message) : "không ghi được ảnh biểu tượng vào " + icon_dir.string()));
    g_clear_error(&error);
    fs::remove(partial, ec);
    return std::unique_ptr<Tray>(new IndicatorTray(nullptr, menu, host.bus));
  }

  AppIndicator* indicator = app_indicator_new_with_path(std::string(kTrayId).c_str(), "orvane-tray",
                                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
  app_indicator_set_title(indicator, std::string(kTrayTooltip).c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // A middle click (the host's secondary activation) shows the window.
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  if (children) app_indicator_set_secondary_activate_target(indicator, GTK_WIDGET(children->data));
  g_list_free(children);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<Tray>(new IndicatorTray(indicator, menu, host.bus));
}

std::unique_ptr<GlobalShortcut> GlobalShortcut::create(shell::Shell& shell, std::vector<std::string>& warnings) {
  const std::string prefix = "Không thể đăng ký phím tắt Ctrl+Alt+N: ";
  keybinder_init();
  if (!keybinder_supported()) {
    warnings.push_back(prefix + "màn hình này không hỗ trợ phím tắt toàn cục (chỉ X11)");
    return std::make_unique<KeybinderShortcut>(false);
  }
  // The grab is for exactly Control+Alt (lock keys aside) and fires on press only.
  bool bound = keybinder_bind(
      kShortcut, +[](const char*, void* data) { quick_capture(*static_cast<shell::Shell*>(data)); }, &shell);
  if (!bound) warnings.push_back(prefix + "phím tắt đang được chương trình khác dùng");
  return std::make_unique<KeybinderShortcut>(bound);
}

}  // namespace orvane::app
