// Which file an attachment address may read: only a plain file directly inside
// the attachments folder, named by one flat, percent-encoded path segment.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace orvane::shell {

// `encoded_name` is the address's path after "/attachment/", still
// percent-encoded. Refuses (Invalid) an empty name, ".", "..", any '/' or '\'
// (also as %2F or %5C), a NUL, a bad escape, and anything that does not resolve
// to a regular file whose real parent folder is the real attachments folder
// (a symlink leading out is refused). Answers the resolved file's path.
Result<std::filesystem::path> resolve_attachment(const std::filesystem::path& attachments_dir,
                                                 std::string_view encoded_name);

}  // namespace orvane::shell
