// Note attachments: images copied into the attachments folder, referenced
// from note bodies as "orvane-attachment://<file name>".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::repo {

// Copies an image into the attachments folder; answers "orvane-attachment://<file>".
// Touches no database (called without the mutex).
Result<std::string> import_attachment(const std::filesystem::path& attachments_dir, const std::string& source);
// Deletes the files of the folder that no note body references; answers how many went.
// Keeps every file younger than kAttachmentGraceMs, and deletes nothing while
// the notes table holds no row at all (a folder beside an empty database is
// more likely a fresh or replaced database than a folder of garbage).
Result<int64_t> remove_unused_attachments(db::Connection& conn, const std::filesystem::path& attachments_dir);

// Attachment files younger than this (by modification time) are never
// removed: an image inserted into an editor whose note is not saved yet.
inline constexpr int64_t kAttachmentGraceMs = 7LL * 24 * 60 * 60 * 1000;
inline constexpr uintmax_t kAttachmentMaxBytes = 20'971'520;  // 20 MiB

// Copies `from` to the new file `to`, refusing (and removing the partial
// copy) once more than `max_bytes` have been read or on any read/write error.
Status copy_file_at_most(const std::filesystem::path& from, const std::filesystem::path& to, uintmax_t max_bytes);

}  // namespace orvane::repo
