// Imports of tasks, projects and notes from outside files. Every import writes
// in one transaction, so it lands whole or not at all. The caller holds the
// database mutex for the whole import.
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
// tại: <name>" (nothing there, a folder; without the name for a NUL in the
// path), Other "Lỗi tệp: ..." (metadata unreadable), Invalid "File import
// <name> không phải file thường" (check_import_file), Invalid "File import
// không được lớn hơn 20 MB", Invalid "Không đọc được file <name>: <reason>"
// (the open or a read failed) or Invalid "Không đọc được file (cần văn bản
// UTF-8): <name> <reason>" (a NUL or a byte that is not UTF-8). Touches no
// database.
Result<std::string> read_import_file(const std::string& path);

// Why `text` is no text ("có byte NUL ở vị trí <n>", "có byte không phải
// UTF-8 ở vị trí <n>", by its first such byte), or none for UTF-8 text.
std::optional<std::string> not_text(std::string_view text);

// Invalid "File import không tồn tại: <name>" for a path where nothing is, a folder
// or a path whose status cannot be read; Invalid "File import <name> không
// phải file thường" for a FIFO, a device or a socket (links followed).
Status check_import_file(const std::filesystem::path& path);
AppError not_a_regular_file(const std::filesystem::path& path);

// What `fd` holds from where it stands to its end, but never more than
// `limit` + 1 bytes: a longer answer than `limit` means the source is over it.
// `size_hint` (the size the file claimed) only sizes the first buffer.
std::expected<std::string, std::error_code> read_up_to(int fd, std::size_t limit, std::size_t size_hint);

using ImportWork = std::function<Result<ImportResult>(db::Connection&)>;

// Runs `work` on `conn` and then the season clean-up of the awards, all in one
// transaction whose commit syncs the log (a failed sync fails the import).
// When either fails, the transaction is rolled back (one SQLite already ended,
// as on a full disk, counts as undone) and the failure returned; when even
// that fails, Other "Import thất bại (<e1>); hoàn tác cũng thất bại (<e2>)".
// No copy of the database is taken.
Result<ImportResult> run_import_in_transaction(db::Connection& conn, const ImportWork& work);

// At start-up: a rollback folder an older version left in `data_dir`
// (".import-rollback-*"). Its whole copy is put back only when the live
// database has not changed since it was taken (its file and log no newer, its
// change log ending where the copy's does); otherwise the copy is removed and
// the data kept as it is, so no later write is overwritten. A folder without
// a whole copy is removed. Answers one warning per copy, saying which.
std::vector<std::string> recover_interrupted_imports(db::Connection& conn, const std::filesystem::path& data_dir);

// Each import in one transaction (run_import_in_transaction). The two CSV
// imports first refuse a file of another separator (foreign_csv_separator)
// with Invalid "File CSV <file_name> dùng ...", writing nothing.
Result<ImportResult> import_tasks_csv_in_transaction(db::Connection& conn, const std::string& project_id,
                                                     const std::string& csv_text, std::string_view file_name = {});
Result<ImportResult> import_trello_in_transaction(db::Connection& conn, const std::string& json_text);
Result<ImportResult> import_notion_in_transaction(db::Connection& conn, const std::string& csv_text,
                                                  std::string_view file_name = {});

}  // namespace orvane::repo
