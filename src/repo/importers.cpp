// The frame every import runs in: the reader of single import files, the one
// transaction each import writes in, and the start-up's settling of the
// rollback copies an older version left beside the database.
#include "repo/importers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/errno_error.h"
#include "core/ids.h"
#include "core/path_arg.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "db/activity.h"
#include "db/files.h"
#include "db/user_words.h"
#include "repo/award_repairs.h"
#include "repo/import_csv.h"
#include "repo/import_records.h"
#include "repo/open.h"

namespace orvane::repo {

namespace {

constexpr const char* kNoImportFile = "File import không tồn tại";

// The same refusal with the name the user chose, where the path has one.
AppError no_import_file_at(const std::filesystem::path& path) {
  const std::string label = file_label(path);
  return AppError::invalid(label.empty() ? std::string(kNoImportFile) : std::string(kNoImportFile) + ": " + label);
}

// A file that cannot be opened or read is not told it needs UTF-8 text.
AppError unreadable_file(const std::string& name, int err) {
  return AppError::invalid("Không đọc được file " + name + ": " + errno_reason(err));
}
constexpr const char* kImportTooLarge = "File import không được lớn hơn 20 MB";
constexpr const char* kUnreadable = "Không đọc được file (cần văn bản UTF-8): ";

}  // namespace

std::optional<std::string> not_text(std::string_view text) {
  const std::size_t valid = valid_utf8_prefix(text);
  if (const std::size_t nul = text.substr(0, valid).find('\0'); nul != std::string_view::npos)
    return "có byte NUL ở vị trí " + std::to_string(nul);
  if (valid != text.size()) return "có byte không phải UTF-8 ở vị trí " + std::to_string(valid);
  return std::nullopt;
}

Status check_import_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (std::filesystem::is_regular_file(st)) return {};
  if (ec || !std::filesystem::exists(st) || std::filesystem::is_directory(st)) return fail(no_import_file_at(path));
  return fail(not_a_regular_file(path));
}

AppError not_a_regular_file(const std::filesystem::path& path) {
  return AppError::invalid("File import " + file_label(path) + " không phải file thường");
}

std::expected<std::string, std::error_code> read_up_to(int fd, std::size_t limit, std::size_t size_hint) {
  std::string text;
  text.resize(std::min(size_hint, limit) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      if (text.size() > limit) break;
      text.resize(std::min(text.size() * 2, limit + 1));
    }
    ssize_t got = ::read(fd, text.data() + have, text.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  text.resize(have);
  return text;
}

Result<std::string> read_import_file(const std::string& path_text) {
  auto path = path_argument(path_text);
  if (!path) return fail(AppError::invalid(kNoImportFile));
  TRY_VOID(check_import_file(*path));
  std::error_code ec;
  const std::string name = to_valid_utf8(path->filename().string());
  const uintmax_t size = std::filesystem::file_size(*path, ec);
  if (ec) return fail(AppError::file(name + ": " + errno_reason(ec.value())));
  if (size > kImportFileMaxBytes) return fail(AppError::invalid(kImportTooLarge));

  // Opened without blocking and checked again on the open file: the path may
  // have become a FIFO or a device since it was looked at.
  UniqueFd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return fail(unreadable_file(name, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(AppError::file(name + ": " + errno_reason(errno)));
  if (S_ISDIR(st.st_mode)) return fail(no_import_file_at(*path));
  if (!S_ISREG(st.st_mode)) return fail(not_a_regular_file(*path));

  // Never more than the limit + 1 bytes, whatever the file has grown to.
  auto read = read_up_to(fd.get(), kImportFileMaxBytes, static_cast<std::size_t>(st.st_size));
  if (!read) return fail(unreadable_file(name, read.error().value()));
  std::string text = std::move(*read);
  if (text.size() > kImportFileMaxBytes) return fail(AppError::invalid(kImportTooLarge));
  if (auto why = not_text(text)) return fail(AppError::invalid(kUnreadable + name + " " + *why));
  return text;
}

namespace {

// The folders an older version wrote beside the database before each import.
constexpr const char* kRollbackPrefix = ".import-rollback-";
constexpr const char* kRollbackCopy = "rollback.db";

std::filesystem::file_time_type modified(const std::filesystem::path& p) {
  std::error_code ec;
  auto t = std::filesystem::last_write_time(p, ec);
  return ec ? std::filesystem::file_time_type::min() : t;
}

// Whether the live database may hold writes made after `copy` was taken:
// its file or its write-ahead log was modified after the copy was, or its
// change log has rows past the copy's. Either way the copy would overwrite
// them. In doubt (nothing readable) it counts as changed, and so does a
// time equal to the copy's: file times advance in coarse ticks, so a write
// just after the copy can carry the copy's own time.
bool changed_since_copy(db::Connection& conn, const std::filesystem::path& copy) {
  const char* file = sqlite3_db_filename(conn.raw(), "main");
  if (!file || !*file) return true;
  const std::filesystem::path live(file);
  std::filesystem::path wal = live;
  wal += "-wal";
  const auto taken = modified(copy);
  if (taken == std::filesystem::file_time_type::min()) return true;
  if (modified(live) >= taken || modified(wal) >= taken) return true;
  constexpr const char* kLastChange = "SELECT COALESCE(MAX(seq), 0) FROM change_log";
  auto old = db::Connection::open(copy, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!old) return true;
  auto then = old->query_int(kLastChange);
  auto now = conn.query_int(kLastChange);
  return !then || !now || *now != *then;
}

}  // namespace

Result<ImportResult> run_import_in_transaction(db::Connection& conn, const ImportWork& work) {
  // The commit syncs the log: a failed fsync fails the import.
  db::DurableCommits durable(conn);
  const db::AnnouncedActivity told(std::filesystem::path(sqlite3_db_filename(conn.raw(), "main")).parent_path(),
                                   db::Activity::Import);
  auto tx = TRY(db::Transaction::begin(conn));
  Result<ImportResult> result = work(conn);
  if (result) {
    if (Status cleaned = cleanup_season_awards(conn); !cleaned) result = fail(cleaned.error());
  }
  if (!result) {
    // A transaction SQLite already rolled back (a full disk) is undone too.
    if (Status undone = tx.rollback(); !undone)
      return fail(AppError::other("Import thất bại (" + in_user_words(result.error()).display() +
                                  "); hoàn tác cũng thất bại (" + in_user_words(undone.error()).display() + ")"));
    return result;
  }
  // A failed commit is rolled back by the transaction itself.
  TRY_VOID(tx.commit());
  return result;
}

std::vector<std::string> recover_interrupted_imports(db::Connection& conn, const std::filesystem::path& data_dir) {
  std::vector<std::string> warnings;
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(data_dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    if (it->path().filename().string().starts_with(kRollbackPrefix)) found.push_back(it->path());
  }
  for (const auto& dir : found) {
    const std::filesystem::path copy = dir / kRollbackCopy;
    std::error_code rm;
    if (std::filesystem::is_regular_file(copy, rm)) {
      if (changed_since_copy(conn, copy)) {
        // Whatever came after the copy (the user's own writes among it) stays.
        warnings.push_back(
            "Đã xóa bản sao của một lần nhập dữ liệu bị gián đoạn mà không khôi phục: dữ liệu đã thay đổi sau "
            "bản sao nên được giữ nguyên như hiện có");
      } else if (Status back = restore_database(conn, copy); !back) {
        warnings.push_back("Không thể hoàn tác lần nhập dữ liệu bị gián đoạn (" + back.error().display() +
                           "); bản sao còn ở " + to_valid_utf8(dir.string()));
        continue;
      } else {
        warnings.push_back("Lần nhập dữ liệu bị gián đoạn đã được hoàn tác: dữ liệu vẫn như trước khi nhập");
      }
    }
    std::filesystem::remove_all(dir, rm);
  }
  return warnings;
}

namespace {

// A file written with another separator would read as one column, each line
// one record titled by the whole line: refused before anything is written.
Status check_csv_separator(std::string_view csv_text, std::string_view file_name) {
  const std::optional<char> sep = foreign_csv_separator(csv_text);
  if (!sep) return {};
  const char* found = *sep == ';'    ? "dấu chấm phẩy (;)"
                      : *sep == '\t' ? "dấu tab"
                      : *sep == '|'  ? "dấu gạch đứng (|)"
                                     : "dấu thăng (#)";
  const std::string file = file_name.empty() ? "File CSV" : "File CSV " + std::string(file_name);
  return fail(AppError::invalid(file + " dùng " + std::string(found) +
                                " để ngăn cách các cột; hãy lưu lại file với dấu phẩy (,) làm dấu ngăn cách rồi "
                                "nhập lại"));
}

}  // namespace

Result<ImportResult> import_tasks_csv_in_transaction(db::Connection& conn, const std::string& project_id,
                                                     const std::string& csv_text, std::string_view file_name) {
  TRY_VOID(check_csv_separator(csv_text, file_name));
  return run_import_in_transaction(conn,
                                   [&](db::Connection& c) { return import_tasks_from_csv(c, project_id, csv_text); });
}

Result<ImportResult> import_trello_in_transaction(db::Connection& conn, const std::string& json_text) {
  return run_import_in_transaction(conn, [&](db::Connection& c) { return import_trello_board(c, json_text); });
}

Result<ImportResult> import_notion_in_transaction(db::Connection& conn, const std::string& csv_text,
                                                  std::string_view file_name) {
  TRY_VOID(check_csv_separator(csv_text, file_name));
  return run_import_in_transaction(conn, [&](db::Connection& c) { return import_notion_csv_rows(c, csv_text); });
}

}  // namespace orvane::repo
