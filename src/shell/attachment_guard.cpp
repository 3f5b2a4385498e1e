/*
 * Turns an encoded name into a real path in two stages: checks on the decoded text, then checks on
 * what the file system resolves it to. The text checks must follow the decoding, and the folder is
 * made canonical too, or the parent comparison would fail wherever the folder itself is reached
 * through a link.
 */
#include "shell/attachment_guard.h"

#include <optional>
#include <string>
#include <system_error>

namespace orvane::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41" passes and
    // gives 4 * 16 + 1 = 65, 'A'.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

AppError refused(std::string_view why) { return AppError::invalid("attachment refused: " + std::string(why)); }

}  // namespace

Result<std::filesystem::path> resolve_attachment(const std::filesystem::path& attachments_dir,
                                                 std::string_view encoded_name) {
  auto name = percent_decode(encoded_name);
  if (!name) return fail(refused("bad escape"));
  if (name->empty() || *name == "." || *name == "..") return fail(refused("no file name"));
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  if (name->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
    return fail(refused("not a flat file name"));

  std::error_code ec;
  auto dir = std::filesystem::canonical(attachments_dir, ec);
  if (ec) return fail(refused("no attachments folder"));
  auto file = std::filesystem::canonical(dir / *name, ec);
  if (ec) return fail(AppError::not_found(*name));
  if (file.parent_path() != dir) return fail(refused("outside the attachments folder"));
  if (!std::filesystem::is_regular_file(file, ec)) return fail(refused("not a file"));
  return file;
}

}  // namespace orvane::shell
