// The ways in from the desktop: the tray icon with its menu and the global
// shortcut Ctrl+Alt+N. Both live on the GTK main loop and touch no AppState.
//
// Where the desktop lacks a tray host (no StatusNotifierWatcher on the session
// bus) or the shortcut cannot be had (Wayland, another program holding it),
// the program still starts: the reason goes into `warnings` (see
// report_desktop_lacks).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/shell.h"

namespace orvane::app {

// Tray menu items, in menu order.
struct TrayItem {
  std::string_view id;
  std::string_view text;
};
inline constexpr TrayItem kTrayItems[] = {
    {"show", "Hiện Orvane"},
    {"quick", "Ghi nhanh (Ctrl+Alt+N)"},
    {"quit", "Thoát"},
};
inline constexpr std::string_view kTrayId = "orvane-tray";
inline constexpr std::string_view kTrayTooltip = "Orvane";
inline constexpr std::string_view kQuickCaptureEvent = "quick-capture";

// Shows the window `main`, then sends "quick-capture" to it alone.
void quick_capture(shell::Shell& shell);
// The tray menu's handler: "show", "quick" and "quit" (ends the main loop with
// 0); any other id is ignored.
void on_tray_menu_event(shell::Shell& shell, std::string_view id);

class Tray {
 public:
  // Fails with "Thiếu icon mặc định cho khay hệ thống" when the application
  // has no window icon; a missing tray host only adds to `warnings`.
  static Result<std::unique_ptr<Tray>> create(shell::Shell& shell, std::vector<std::string>& warnings);
  virtual ~Tray() = default;
};

class GlobalShortcut {
 public:
  // Registers Ctrl+Alt+N (exactly those modifiers, on press). A failure only
  // adds to `warnings` and answers an object that holds nothing.
  static std::unique_ptr<GlobalShortcut> create(shell::Shell& shell, std::vector<std::string>& warnings);
  virtual ~GlobalShortcut() = default;
};

}  // namespace orvane::app
