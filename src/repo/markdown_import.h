// Notes from Markdown files, folders and ZIP archives.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// True when the last component's extension (after its last dot; a name
// whose only dot leads has none) is md or markdown in any ASCII case.
bool is_markdown_path(const std::filesystem::path& path);

// What archivers add beside the files (resource forks, Finder data), by a
// path below the archive's or the folder's root with "/" between the parts:
// everything under a first part "__MACOSX", and every "._*" file. Not notes:
// the ZIP import and the folder walk both skip it.
bool is_archiver_extra(std::string_view name);

// Appends the regular Markdown files under `folder` to `list`, in listing
// order, subfolders where they are met: nothing when `depth` is above 8.
// What is_archiver_extra names is skipped, "__MACOSX" unread.
// Links are followed, but no folder is read twice in one walk (a link back up
// the tree ends there), and only regular files are taken. A folder that
// cannot be listed gives "Lỗi tệp: ..."; a list that would pass 100,000 paths
// gives Invalid "Lựa chọn chứa quá 100000 file Markdown, không hỗ trợ import".
Status collect_markdown_files(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& list);

// Creates one note from a Markdown text: a leading "# " heading line is the
// title and the rest, less one empty line, the body; otherwise the title is
// the file's stem ("Note" when it has none) and the body the whole text. A
// leading byte-order mark is dropped. Failures of create_note unchanged.
Status note_from_markdown(db::Connection& conn, const std::string& file_name, std::string_view text);

// Markdown files and folders (walked by collect_markdown_files) as notes,
// every file read before the first note; inside the rollback frame. A given
// "._*" file is skipped as the walk skips it. A file that is no UTF-8 text or
// holds a NUL is refused, naming it: "Không đọc được file <name>: <why>".
Result<ImportResult> import_markdown_files(db::Connection& conn, const std::vector<std::filesystem::path>& paths);
// Each Markdown entry of the ZIP at `path` as a note, titled as
// note_from_markdown does with the entry's last component; every entry read
// (capped at its declared size) before the first note; inside the frame. An
// entry holding a NUL: "File <name> trong ZIP không phải văn bản: <why>".
Result<ImportResult> import_markdown_zip(db::Connection& conn, const std::string& path);

}  // namespace orvane::repo
