// Exports of the live notes as Markdown files: one file per note in a folder,
// or the entries of a ZIP. The caller holds the database mutex and has passed
// the target through check_write_target (repo/backup.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::repo {

// The title part of an export name is cut to at most this many characters
// and bytes (on a character boundary), so every name stays far below the
// 255-byte limit of a file name, clash suffixes included.
inline constexpr std::size_t kExportNameChars = 80;
inline constexpr std::size_t kExportNameBytes = 200;

// The file name of a note: the title with "*/:<>?\| and the double quote
// turned into '-' and control characters into spaces, trimmed, without dots
// at its ends, cut to the limits above, then "-", the id up to its first '-'
// (cleaned the same way) and ".md"; "note-<id part>.md" when nothing is left.
std::string note_file_name(std::string_view title, std::string_view id);

// "# <trimmed title>\n\n<body>", or the body alone when the trimmed title is empty.
std::string note_file_content(std::string_view title, std::string_view body);

// Writes every note not in the trash as an entry of a new ZIP at `target`,
// built beside it under a temporary name and moved into place only when
// complete (an existing file there is replaced; after a failure it is left
// as it was). Answers how many notes were written. With `data_dir`, a note
// there names the hidden archive while it exists (repo/export_notes.h).
Result<int64_t> export_notes_to_zip(db::Connection& conn, const std::filesystem::path& target,
                                    const std::filesystem::path& data_dir = {});

// Writes every note not in the trash as a new file in `folder` (created when
// missing). A name that exists in any form takes the next counter ("-2", "-3"
// ...); nothing there is overwritten or followed. Answers how many were written.
// With `data_dir`, a note there names the hidden folder the files are written
// into first, and whether they were being moved into `folder` one at a time.
Result<int64_t> export_notes_to_folder(db::Connection& conn, const std::filesystem::path& folder,
                                       const std::filesystem::path& data_dir = {});

}  // namespace orvane::repo
