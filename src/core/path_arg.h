// Paths that arrive as text from the page (attachments, backups, restores,
// imports, exports, project folders). No file name can hold a NUL byte, and the
// C calls beneath std::filesystem would read only the part before it: a text
// with one names no file at all, so it must be refused before any check or
// file call looks at it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane {

// `text` as a path; none when it holds a NUL byte. Each caller answers none
// with its own "not found / not readable" error.
inline std::optional<std::filesystem::path> path_argument(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return std::filesystem::path(text);
}

}  // namespace orvane
