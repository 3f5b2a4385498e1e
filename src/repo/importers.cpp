// The frame every import runs in: the reader of single import files and the
// rollback copy taken before the first write.
#include "repo/importers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/ids.h"
#include "core/path_arg.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "db/files.h"
#include "repo/awards.h"
#include "repo/import_records.h"
#include "repo/open.h"

namespace orvane::repo {

namespace {

constexpr const char* kNoImportFile = "File import không tồn tại";
constexpr const char* kImportTooLarge = "File import không được lớn hơn 20 MB";
constexpr const char* kUnreadable = "Không đọc được file (cần văn bản UTF-8): ";

}  // namespace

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
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) return fail(AppError::invalid(kNoImportFile));
  const uintmax_t size = std::filesystem::file_size(*path, ec);
  if (ec) return fail(AppError::file(ec.message()));
  if (size > kImportFileMaxBytes) return fail(AppError::invalid(kImportTooLarge));

  // Opened without blocking and checked again on the open file: the path may
  // have become a FIFO or a device since it was looked at.
  UniqueFd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return fail(AppError::invalid(kUnreadable + std::string(std::strerror(errno))));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(AppError::file(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return fail(AppError::invalid(kNoImportFile));

  // Never more than the limit + 1 bytes, whatever the file has grown to.
  auto read = read_up_to(fd.get(), kImportFileMaxBytes, static_cast<std::size_t>(st.st_size));
  if (!read) return fail(AppError::invalid(kUnreadable + read.error().message()));
  std::string text = std::move(*read);
  if (text.size() > kImportFileMaxBytes) return fail(AppError::invalid(kImportTooLarge));
  if (std::size_t valid = valid_utf8_prefix(text); valid != text.size())
    return fail(AppError::invalid(kUnreadable + std::string("invalid UTF-8 sequence at byte ") +
                                  std::to_string(valid)));
  return text;
}

namespace {

// A folder only this user can enter (mkdtemp: mode 0700), removed with
// everything in it when the object ends: the copy holds the whole database,
// the password hash included.
class PrivateFolder {
 public:
  static Result<PrivateFolder> create(const std::filesystem::path& parent, const std::string& prefix) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(AppError::file(ec.message()));
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return fail(AppError::file(std::strerror(errno)));
    return PrivateFolder(pattern);
  }
  PrivateFolder(PrivateFolder&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  explicit PrivateFolder(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

}  // namespace

namespace {

constexpr const char* kRollbackPrefix = ".import-rollback-";
constexpr const char* kRollbackCopy = "rollback.db";

// Beside the database, so that the next start finds a copy a crash left and
// a full disk stops the import before its first write; the system temporary
// folder for a database without a file.
Result<std::filesystem::path> rollback_parent(db::Connection& conn) {
  const char* file = sqlite3_db_filename(conn.raw(), "main");
  if (file && *file) return std::filesystem::path(file).parent_path();
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return fail(AppError::file(ec.message()));
  return temp;
}

Status sync_dir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) return fail(AppError::file(std::strerror(errno)));
  return fd.close();
}

}  // namespace

Result<ImportResult> run_import_with_rollback(db::Connection& conn, const ImportWork& work) {
  const std::filesystem::path parent = TRY(rollback_parent(conn));
  PrivateFolder folder = TRY(PrivateFolder::create(parent, kRollbackPrefix));
  // Named as the copy only once it is whole: the next start uses a copy by
  // that name and drops anything less.
  const std::filesystem::path partial = folder.path() / "rollback.partial";
  const std::filesystem::path copy = folder.path() / kRollbackCopy;
  TRY_VOID(db::backup_to_file(conn, partial));
  TRY_VOID(db::leave_wal(partial));
  std::error_code ec;
  std::filesystem::rename(partial, copy, ec);
  if (ec) return fail(AppError::file(ec.message()));
  TRY_VOID(sync_dir(folder.path()));

  // All rows in one transaction: one commit instead of one per row. A
  // transaction undone in full needs no copy; the copy is the frame's last
  // word only when even that rollback fails.
  bool undone = true;
  Result<ImportResult> done = [&]() -> Result<ImportResult> {
    auto tx = TRY(db::Transaction::begin(conn));
    Result<ImportResult> result = work(conn);
    if (result) {
      if (Status cleaned = cleanup_season_awards(conn); !cleaned) result = fail(cleaned.error());
    }
    if (!result) {
      undone = bool(tx.rollback());
      return result;
    }
    if (Status committed = tx.commit(); !committed) {
      undone = !conn.in_transaction();
      return fail(committed.error());
    }
    return result;
  }();
  if (done) return done;

  const AppError first = done.error();
  if (undone) return fail(first);
  // The whole copy back, then the award repairs that follow every restore.
  Status restored = restore_database(conn, copy);
  if (restored) return fail(first);
  // The copy stays for the next start, which puts it back.
  folder.keep();
  return fail(AppError::other("Import thất bại (" + first.display() + "); rollback cũng thất bại (" +
                              restored.error().display() + "); bản sao sẽ được khôi phục ở lần khởi động sau"));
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
      // The import it guarded never answered: its copy is the data as it was.
      if (Status back = restore_database(conn, copy); !back) {
        warnings.push_back("Không thể hoàn tác lần nhập dữ liệu bị gián đoạn (" + back.error().display() +
                           "); bản sao còn ở " + to_valid_utf8(dir.string()));
        continue;
      }
      warnings.push_back("Lần nhập dữ liệu bị gián đoạn đã được hoàn tác: dữ liệu vẫn như trước khi nhập");
    }
    std::filesystem::remove_all(dir, rm);
  }
  return warnings;
}

Result<ImportResult> import_tasks_csv_with_rollback(db::Connection& conn, const std::string& project_id,
                                                    const std::string& csv_text) {
  return run_import_with_rollback(
      conn, [&](db::Connection& c) { return import_tasks_from_csv(c, project_id, csv_text); });
}

Result<ImportResult> import_trello_with_rollback(db::Connection& conn, const std::string& json_text) {
  return run_import_with_rollback(conn, [&](db::Connection& c) { return import_trello_board(c, json_text); });
}

Result<ImportResult> import_notion_with_rollback(db::Connection& conn, const std::string& csv_text) {
  return run_import_with_rollback(conn, [&](db::Connection& c) { return import_notion_csv_rows(c, csv_text); });
}

}  // namespace orvane::repo
