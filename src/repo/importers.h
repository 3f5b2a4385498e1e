// Imports of tasks, projects and notes from outside files. Every import runs
// behind a rollback copy of the whole database, so it lands whole or not at
// all. The caller holds the database mutex for the whole import.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

inline constexpr uintmax_t kImportFileMaxBytes = 20'971'520;  // 20 MiB, inclusive

// ---- the frame

// The whole file at `path` (sent by the page, used as it is) as UTF-8 text.
// Reads at most kImportFileMaxBytes + 1 bytes, so a file that grows after its
// size was checked is still refused. Fails with Invalid "File import không tồn
// tại" (nothing there, not a regular file, a NUL in the path), Other "Lỗi tệp:
// ..." (metadata unreadable), Invalid "File import không được lớn hơn 20 MB" or
// Invalid "Không đọc được file (cần văn bản UTF-8): <reason>". Touches no
// database.
Result<std::string> read_import_file(const std::string& path);

// What `fd` holds from where it stands to its end, but never more than
// `limit` + 1 bytes: a longer answer than `limit` means the source is over it.
// `size_hint` (the size the file claimed) only sizes the first buffer.
std::expected<std::string, std::error_code> read_up_to(int fd, std::size_t limit, std::size_t size_hint);

using ImportWork = std::function<Result<ImportResult>(db::Connection&)>;

// Copies the database into a private folder of the system temporary folder
// (mode 0700, "orvane-import-rollback-<id>.db" inside, rollback journal), runs
// `work` on `conn`, then the season clean-up of the awards. When the work or
// the clean-up fails, the copy is restored over the database and the failure
// returned; when the restore fails too, Other "Import thất bại (<e1>); rollback
// cũng thất bại (<e2>)". A copy that cannot be written ends it before the work
// runs. The folder goes with the copy on every path.
Result<ImportResult> run_import_with_rollback(db::Connection& conn, const ImportWork& work);

// ---- the CSV reader and loose dates

using CsvRow = std::vector<std::string>;

// Rows of comma-separated cells with double-quote quoting; CR, LF and CRLF end
// rows; rows whose cells are all blank are dropped. One leading U+FEFF is not
// part of the table. Never fails.
std::vector<CsvRow> parse_csv(std::string_view text);

// An instant (ms since epoch, UTC) from a date cell: epoch ms or seconds, an
// RFC 3339 date-time with its offset, or a D/M/Y or Y/M/D date (separators
// "/", "-", "."), which gives local noon of that day. None for anything else,
// a year before 1901, a date that does not exist, or a local noon that a clock
// change skips or repeats.
std::optional<int64_t> parse_import_date(std::string_view text);

// ---- the works, each run inside the frame by its driver

// Tasks of `project_id` from CSV rows; a header in Vietnamese or English
// names the title, due-date and done columns.
Result<ImportResult> import_tasks_from_csv(db::Connection& conn, const std::string& project_id,
                                           std::string_view text);
// One project named after the board, one task per named card.
Result<ImportResult> import_trello_board(db::Connection& conn, std::string_view text);
// One note per data row: the title column as title, the other filled cells
// as "- **Column**: value" lines.
Result<ImportResult> import_notion_csv_rows(db::Connection& conn, std::string_view text);

Result<ImportResult> import_tasks_csv_with_rollback(db::Connection& conn, const std::string& project_id,
                                                    const std::string& csv_text);
Result<ImportResult> import_trello_with_rollback(db::Connection& conn, const std::string& json_text);
Result<ImportResult> import_notion_with_rollback(db::Connection& conn, const std::string& csv_text);

// ---- Markdown files, folders and ZIP archives

// True when the last component's extension (after its last dot; a name
// whose only dot leads has none) is md or markdown in any ASCII case.
bool is_markdown_path(const std::filesystem::path& path);

// Appends the regular Markdown files under `folder` to `list`, in listing
// order, subfolders where they are met: nothing when `depth` is above 8 or
// `list` already holds 5,000 paths. Links are followed, but no folder is
// read twice in one walk (a link back up the tree ends there), and only
// regular files are taken. A folder that cannot be listed gives "Lỗi tệp: ...".
Status collect_markdown_files(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& list);

// Creates one note from a Markdown text: a leading "# " heading line is the
// title and the rest, less one empty line, the body; otherwise the title is
// the file's stem ("Note" when it has none) and the body the whole text. A
// leading byte-order mark is dropped. Failures of create_note unchanged.
Status note_from_markdown(db::Connection& conn, const std::string& file_name, std::string_view text);

// Markdown files and folders (walked by collect_markdown_files) as notes,
// every file read before the first note; inside the rollback frame.
Result<ImportResult> import_markdown_files(db::Connection& conn, const std::vector<std::filesystem::path>& paths);
// Each Markdown entry of the ZIP at `path` as a note, titled as
// note_from_markdown does with the entry's last component; every entry read
// (capped at its declared size) before the first note; inside the frame.
Result<ImportResult> import_markdown_zip(db::Connection& conn, const std::string& path);

}  // namespace orvane::repo
