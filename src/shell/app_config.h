// The fixed configuration the shell is built from: identity, the window `main`,
// the content security policy, and the capability that decides which windows
// may call the shell's own operations. Nothing here is read at run time.
#pragma once

#include <string>
#include <string_view>

namespace orvane::shell {

inline constexpr std::string_view kProductName = "Orvane";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.kelmora.orvane";
inline constexpr std::string_view kDescription = "Quản lý dự án & ghi chú cho indie developer";
// The window title and the page's document title.
inline constexpr std::string_view kWindowTitle = "Orvane — kelmora.com";

inline constexpr std::string_view kScheme = "orvane";
inline constexpr std::string_view kOrigin = "orvane://localhost";
inline constexpr std::string_view kStartUrl = "orvane://localhost/index.html";
// Attachment images are served under the page's own origin at this path.
inline constexpr std::string_view kAttachmentPrefix = "/attachment/";

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  int width, height;          // inner size, logical pixels
  int min_width, min_height;  // 0: no minimum
};
inline constexpr WindowConfig kMainWindow{"main", kWindowTitle, 1180, 760, 900, 600};

// The policy sent with every HTML file; `script_hash` ("sha256-...") joins script-src.
std::string content_security_policy(std::string_view script_hash);

// The shell's operations the page may call (all of them are granted together).
enum class ShellOp { CreateWindow, SetZoom, OpenDialog, SaveDialog, OpenUrl, OpenFolder };

// True for the windows the capability covers: "main", "print-*" and "window-*".
bool window_has_capability(std::string_view label);
// True for addresses the opener may hand to the system: "mailto:*", "tel:*",
// "http://*" and "https://*" (case as written).
bool url_allowed(std::string_view url);
// True for a label a new window may take: the capability's prefixes followed
// by at least one of [A-Za-z0-9_-], at most 64 characters.
bool new_window_label_valid(std::string_view label);
// The address a new window may load: the app's own page ("/", "/index.html",
// "index.html", the same under the app's origin, each with an optional query).
// Answers the absolute address, or empty when the address is anything else.
std::string own_page_url(std::string_view url);

}  // namespace orvane::shell
