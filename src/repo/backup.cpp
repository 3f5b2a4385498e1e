// The backup archive writer, the automatic backups and the guard of
// user-chosen write targets. Restore is in restore.cpp.
#include "repo/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/errno_error.h"
#include "core/ids.h"
#include "core/path_arg.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "db/activity.h"
#include "db/files.h"
#include "db/migrations.h"
#include "db/user_words.h"
#include "repo/backup_files.h"
#include "repo/common.h"
#include "repo/meta.h"
#include "repo/open.h"
#include "repo/transfer_lock.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace orvane::repo {
namespace {

namespace fs = std::filesystem;
using zip::ZipEntryInfo;
using zip::ZipFailure;
using zip::ZipReader;
using zip::ZipWriter;

constexpr const char* kLiveBackupRefusal = "Không thể lưu backup đè lên dữ liệu đang sử dụng";
constexpr const char* kLiveExportRefusal = "Không thể xuất đè lên dữ liệu đang sử dụng";
constexpr const char* kBackupIntoData = "Không thể lưu backup vào thư mục dữ liệu của ứng dụng";
constexpr const char* kZipIntoData = "Không thể xuất file ZIP vào thư mục dữ liệu của ứng dụng";
constexpr const char* kExportIntoData = "Không thể xuất Markdown vào thư mục dữ liệu của ứng dụng";
constexpr const char* kNotAFile = "Đích lưu phải là một file";
constexpr const char* kNotAFolder = "Đích xuất Markdown phải là một thư mục";
constexpr const char* kBadInterval = "Chu kỳ sao lưu không thuộc danh sách được hỗ trợ";
constexpr std::size_t kKeptAutoBackups = 10;

// Removes `path` when the scope ends unless released; failures are ignored.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(fs::path p) : path_(std::move(p)) {}
  ~RemoveOnExit() {
    if (armed_) {
      std::error_code ec;
      fs::remove(path_, ec);
    }
  }
  void release() { armed_ = false; }

 private:
  fs::path path_;
  bool armed_ = true;
};

Result<uint64_t> size_of(const fs::path& p) {
  std::error_code ec;
  uint64_t size = fs::file_size(p, ec);
  if (ec) return fail(file_failure(ec, p));
  return size;
}

AppError from_zip(const ZipFailure& f, std::string_view context, const fs::path& target) {
  if (f.kind == ZipFailure::Kind::File) return AppError::other("Lỗi tệp " + file_label(target) + ": " + f.text);
  return backup_error(context, f.text);
}

bool is_within(const fs::path& inner, const fs::path& outer) {
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

// Whether `path` (resolved: links followed, "." and ".." gone) is the folder
// `folder` or lies in it, told by the identity of each existing folder on its
// way up, not by spelling: a case-insensitive file system or a second mount
// reaches the same folder under another name.
bool inside_folder(const fs::path& path, const fs::path& folder) {
  struct stat want {};
  if (::stat(folder.c_str(), &want) != 0) return false;
  for (fs::path p = path;; p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) return true;
    if (!p.has_relative_path()) return false;
  }
}

int64_t interval_ms(int64_t days) {
  switch (days) {
    case 1:
      return 86'400'000;
    case 3:
      return 259'200'000;
    case 14:
      return 1'209'600'000;
    case 30:
      return 2'592'000'000;
    default:
      return 604'800'000;
  }
}

// Unless forced: whether lastAutoBackup lies at least `interval` behind now.
// A value that is missing or does not parse makes a backup due, and so does
// one in the future (a clock that was set wrong once must not hold backups off).
bool auto_backup_due(db::Connection& conn, int64_t interval) {
  auto text = conn.query_opt_text("SELECT value FROM settings WHERE key = ?1", "lastAutoBackup");
  if (!text || !*text) return true;
  auto last = parse_setting_integer(**text);
  if (!last) return true;
  int64_t now = now_ms();
  if (*last > now) return true;
  // now >= 0 and last <= now: the difference only overflows towards +inf.
  int64_t elapsed;
  if (__builtin_sub_overflow(now, *last, &elapsed)) elapsed = std::numeric_limits<int64_t>::max();
  return elapsed >= interval;
}

}  // namespace

// The regular files directly in `dir`, sorted by name byte for byte; empty
// when `dir` is missing or not a folder. Unreadable entries are skipped.
Result<std::vector<Listed>> list_attachment_files(const fs::path& dir) {
  std::vector<Listed> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(file_failure(ec, dir));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind;
    if (!it->is_regular_file(kind) || kind) continue;
    out.push_back({it->path(), it->path().filename().string()});
  }
  if (ec) return fail(file_failure(ec, dir));
  std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return out;
}

// The size of each attachment file, when a database of `db_size` bytes and
// these files fit an archive within `limits`; Invalid naming the limit when not.
Result<std::vector<uint64_t>> archive_sizes(uint64_t db_size, const std::vector<Listed>& files,
                                            const BackupLimits& limits) {
  if (files.size() > limits.max_attachments) return fail(AppError::invalid("Có quá nhiều attachment để tạo backup"));
  if (db_size > limits.max_entry_bytes) return fail(AppError::invalid("Database vượt giới hạn một mục backup"));
  std::vector<uint64_t> sizes;
  sizes.reserve(files.size());
  uint64_t total = db_size + 64;
  for (const Listed& f : files) {
    uint64_t size = TRY(size_of(f.path));
    if (size > limits.max_entry_bytes)
      return fail(AppError::invalid("Attachment " + to_valid_utf8(f.path.string()) + " vượt giới hạn một mục backup"));
    total += size;
    if (total > limits.max_total_bytes) return fail(AppError::invalid("Tổng dữ liệu backup vượt 2 GiB"));
    sizes.push_back(size);
  }
  return sizes;
}

// The path with "." and ".." resolved and links followed as far as it
// exists, without a trailing separator.
Result<fs::path> resolved(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return fail(file_failure(ec, p));
  fs::path out = fs::weakly_canonical(abs, ec);
  if (ec) return fail(file_failure(ec, p));
  out = out.lexically_normal();
  if (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
  return out;
}

// "%Y%m%d-%H%M%S" of local time, with "-%3f" (milliseconds) when asked.
std::string local_stamp(int64_t ms, bool with_millis) {
  int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  int64_t frac = ms - secs * 1000;
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  std::string out(buf, n);
  if (with_millis) {
    char m[8];
    std::snprintf(m, sizeof m, "-%03d", static_cast<int>(frac));
    out += m;
  }
  return out;
}

bool is_plain_attachment_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return false;
  return is_valid_utf8(name);
}

std::string sibling_temp_stem(const fs::path& target, std::string_view purpose) {
  std::string name = target.filename().string();
  if (name.empty() || !is_valid_utf8(name)) name = "orvane-backup";
  return "." + name + "." + std::string(purpose) + "-";
}

fs::path sibling_temp_path(const fs::path& target, std::string_view purpose) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  return folder / (sibling_temp_stem(target, purpose) + new_id());
}

Status remove_stale_temps(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::array<std::string, 3> stems{sibling_temp_stem(target, "database"), sibling_temp_stem(target, "bundle"),
                                         sibling_temp_stem(target, "previous")};
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string n = it->path().filename().string();
    for (const std::string& stem : stems) {
      if (!n.starts_with(stem)) continue;
      std::error_code rm;
      fs::remove(it->path(), rm);
      break;
    }
  }
  return {};
}

Result<StagedFile> open_staged_file(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // Unnamed until complete: a crash leaves nothing behind.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) return StagedFile{fd, {}};
  if (errno != EOPNOTSUPP && errno != EINVAL && errno != EISDIR && errno != ENOENT)
    return fail(file_failure_writing(errno, target));
  fs::path named = sibling_temp_path(target, "bundle");
  fd = ::open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(file_failure_writing(errno, target));
  return StagedFile{fd, named};
}

Status sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(file_failure(errno, folder));
  UniqueFd dir(fd);
  if (::fsync(dir.get()) != 0) return fail(file_failure(errno, folder));
  if (Status closed = dir.close(); !closed) return fail(file_failure(errno, folder));
  return {};
}

Status publish_staged_file(StagedFile& staged, const fs::path& target, const fs::path& note_dir) {
  if (::fsync(staged.fd) != 0) return fail(file_failure(errno, target));
  // Between the name and the rename a crash would leave a whole copy beside
  // the target: a note in `note_dir` names it for the next start.
  fs::path note;
  struct DropNote {
    fs::path& p;
    ~DropNote() {
      if (!p.empty()) ::unlink(p.c_str());
    }
  } drop_note{note};
  const fs::path link_name = sibling_temp_path(target, "bundle");
  if (staged.named.empty() && !note_dir.empty()) {
    std::error_code abs_ec;
    const std::string text = fs::absolute(link_name, abs_ec).string();
    note = note_dir / (std::string(kPublishNotePrefix) + new_id());
    UniqueFd fd(::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0 || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      return fail(file_failure_writing(errno, note_dir));
  }
  if (staged.named.empty()) {
    // An unnamed file gets a name only now, complete and synced.
    staged.named = link_name;
    const std::string self = "/proc/self/fd/" + std::to_string(staged.fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, staged.named.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int err = errno;
      staged.named.clear();
      return fail(file_failure_writing(err, target));
    }
  }
  std::error_code ec;
  struct stat old {};
  staged.replaced = ::lstat(target.c_str(), &old) == 0;
  // One rename replaces the target (or the link, when it is one): there is
  // no moment without a file at the target.
  fs::rename(staged.named, target, ec);
  if (ec) return fail(file_failure_writing(ec, target));
  staged.named.clear();
  // The old file is gone now: a failure from here on must not read as if
  // nothing had changed.
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return fail(written_not_durable(target, errno, staged.replaced));
  return {};
}

AppError written_not_durable(const fs::path& target, int err, bool replaced) {
  if (!replaced)
    return AppError::other("File " + file_label(target) +
                           " đã được ghi đầy đủ nhưng chưa chắc đã được lưu bền vững xuống ổ đĩa (" +
                           errno_reason(err) + ")");
  return AppError::other("File " + file_label(target) +
                         " đã được ghi đè bằng bản mới đầy đủ nhưng chưa chắc đã được lưu bền vững xuống ổ đĩa (" +
                         errno_reason(err) + "); đừng coi file cũ là còn");
}

void discard_staged_file(StagedFile& staged) {
  if (staged.fd >= 0) ::close(staged.fd);
  staged.fd = -1;
  if (!staged.named.empty()) ::unlink(staged.named.c_str());
  staged.named.clear();
}

AppError backup_error(std::string_view context, std::string_view zip_text) {
  return AppError::other(std::string(context) + ": " + std::string(zip_text));
}

fs::path data_folder(const fs::path& attachments_dir) {
  fs::path data = attachments_dir.parent_path();
  return data.empty() ? fs::path(".") : data;
}

fs::path snapshot_path(const fs::path& attachments_dir) {
  return data_folder(attachments_dir) / (std::string(kSnapshotPrefix) + new_id());
}

int remove_stale_snapshots(const fs::path& data_dir) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(data_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code rm;
    if (name.starts_with(kPublishNotePrefix)) {
      // The archive a killed backup had named beside its target: only a
      // hidden "bundle" name of ours is removed.
      std::ifstream in(it->path(), std::ios::binary);
      const std::string named((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string file = fs::path(named).filename().string();
      if (file.starts_with(".") && file.find(".bundle-") != std::string::npos && fs::remove(named, rm)) ++removed;
      fs::remove(it->path(), rm);
      continue;
    }
    if (name.starts_with(kSnapshotPrefix) && fs::remove(it->path(), rm)) ++removed;
  }
  return removed;
}

Result<fs::path> create_backup(db::Connection& conn, const fs::path& attachments_dir, const fs::path& target,
                               const BackupLimits& limits) {
  std::error_code ec;
  if (fs::path parent = target.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail(file_failure_writing(ec, parent));
  }
  const TransferLock running = TRY(TransferLock::shared(data_folder(attachments_dir)));
  const db::AnnouncedActivity told(data_folder(attachments_dir), db::Activity::Backup);
  (void)remove_stale_temps(target);
  // The snapshot lies in the data folder, never beside the user's target: a
  // crash leaves it where the next start removes it.
  const fs::path snapshot = snapshot_path(attachments_dir);
  RemoveOnExit drop_snapshot(snapshot);
  // Its side files too: a copy that failed half way (a full disk) may leave
  // the WAL files of its switch to a journal.
  auto side = [&](const char* suffix) {
    fs::path p = snapshot;
    p += suffix;
    return p;
  };
  RemoveOnExit drop_journal(side("-journal")), drop_wal(side("-wal")), drop_shm(side("-shm"));

  // The snapshot is written on the data's disk, whatever disk the target is
  // on: a full one there is told as the data disk's.
  auto on_data_disk = [&](Status s) -> Status {
    if (s) return s;
    const AppError told = in_user_words(s.error());
    if (told.text().ends_with(sqlite_reason(SQLITE_FULL)))
      return fail(AppError::other("Không tạo được backup: ổ đĩa đã đầy ở thư mục dữ liệu của ứng dụng"));
    return s;
  };
  TRY_VOID(on_data_disk(db::backup_to_file(conn, snapshot)));
  TRY_VOID(on_data_disk(db::leave_wal(snapshot)));

  std::vector<Listed> files = TRY(list_attachment_files(attachments_dir));
  const uint64_t db_size = TRY(size_of(snapshot));
  const std::vector<uint64_t> sizes = TRY(archive_sizes(db_size, files, limits));

  StagedFile staged = TRY(open_staged_file(target));
  struct Discard {
    StagedFile& f;
    ~Discard() { discard_staged_file(f); }
  } discard{staged};
  ZipFailure zf;
  auto zip = ZipWriter::open(staged.fd, zf);
  if (!zip) return fail(from_zip(zf, "Không ghi được manifest backup", target));
  if (!zip->add_bytes("manifest.json", std::string(kBackupManifest), zf))
    return fail(from_zip(zf, "Không ghi được manifest backup", target));
  if (!zip->add_file("orvane.db", snapshot, db_size, zf))
    return fail(from_zip(zf, "Không ghi được database vào backup", target));
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!is_plain_attachment_name(files[i].name)) continue;
    if (!zip->add_file("attachments/" + files[i].name, files[i].path, sizes[i], zf))
      return fail(from_zip(zf, "Không ghi được attachment vào backup", target));
  }
  if (!zip->finish(zf)) return fail(from_zip(zf, "Không hoàn tất được backup", target));
  zip.reset();
  TRY_VOID(publish_staged_file(staged, target, data_folder(attachments_dir)));
  const int fd = std::exchange(staged.fd, -1);
  if (::close(fd) != 0) return fail(written_not_durable(target, errno, staged.replaced));
  return target;
}

Status check_write_target(const fs::path& target, const fs::path& db_path, const fs::path& attachments_dir,
                          WriteTarget kind) {
  const char* not_kind = kind == WriteTarget::ExportFolder ? kNotAFolder : kNotAFile;
  // A NUL names no file; the calls below would use the part before it.
  if (target.empty() || !path_argument(target.native())) return fail(AppError::invalid(not_kind));
  const fs::path t = TRY(resolved(target));
  const fs::path attachments = TRY(resolved(attachments_dir));
  if (is_within(t, attachments) || is_live_database(target, db_path))
    return fail(AppError::invalid(kind == WriteTarget::BackupFile ? kLiveBackupRefusal : kLiveExportRefusal));
  // Files written among the data would be taken for part of it, or be
  // written over one of its own (the folder's marker, a swap marker).
  fs::path data = db_path.parent_path();
  if (data.empty()) data = ".";
  if (inside_folder(t, data))
    return fail(AppError::invalid(kind == WriteTarget::BackupFile   ? kBackupIntoData
                                  : kind == WriteTarget::ExportFile ? kZipIntoData
                                                                    : kExportIntoData));

  std::error_code ec;
  fs::file_status st = fs::status(target, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(file_failure(ec, target));
  if (!fs::exists(st)) return {};
  bool fits = kind == WriteTarget::ExportFolder ? fs::is_directory(st) : fs::is_regular_file(st);
  if (!fits) return fail(AppError::invalid(not_kind));
  return {};
}

int64_t read_int_setting(db::Connection& conn, std::string_view key, int64_t fallback) {
  auto text = conn.query_opt_text("SELECT value FROM settings WHERE key = ?1", key);
  if (!text || !*text) return fallback;
  return parse_setting_integer(**text).value_or(fallback);
}

bool is_backup_file_name(const fs::path& path) {
  const std::string name = path.filename().string();
  if (!is_valid_utf8(name) || !name.starts_with("orvane-")) return false;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return ext == "zip";
}

Result<std::optional<std::string>> run_auto_backup(db::Connection& conn, const fs::path& attachments_dir,
                                                   const fs::path& backups_dir, bool force) {
  if (!force && read_int_setting(conn, "autoBackupEnabled", 0) == 0) return std::optional<std::string>{};
  const int64_t interval = interval_ms(read_int_setting(conn, "autoBackupIntervalDays", 7));
  if (!force && !auto_backup_due(conn, interval)) return std::optional<std::string>{};

  std::error_code ec;
  fs::create_directories(backups_dir, ec);
  if (ec) return fail(file_failure_writing(ec, backups_dir));
  const fs::path archive = backups_dir / ("orvane-" + local_stamp(now_ms(), true) + "-" + new_id() + ".zip");
  TRY_VOID(create_backup(conn, attachments_dir, archive));

  fs::directory_iterator it(backups_dir, ec);
  if (ec) return fail(file_failure(ec, backups_dir));
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (is_backup_file_name(it->path())) names.push_back(it->path().filename().string());
  }
  if (ec) return fail(file_failure(ec, backups_dir));
  std::sort(names.begin(), names.end(), std::greater<>());
  for (std::size_t i = kKeptAutoBackups; i < names.size(); ++i) {
    // unlink, not remove: a folder among them is an error, not deleted.
    if (::unlink((backups_dir / names[i]).c_str()) != 0)
      return fail(file_failure_writing(errno, backups_dir / names[i]));
  }
  TRY_VOID(set_setting(conn, "lastAutoBackup", std::to_string(now_ms())));
  return std::optional<std::string>(archive.string());
}

Status configure_auto_backup(db::Connection& conn, bool enabled, int64_t interval_days) {
  static constexpr int64_t kIntervals[] = {1, 3, 7, 14, 30};
  if (std::find(std::begin(kIntervals), std::end(kIntervals), interval_days) == std::end(kIntervals))
    return fail(AppError::invalid(kBadInterval));
  TRY_VOID(set_setting(conn, "autoBackupEnabled", enabled ? "1" : "0"));
  return set_setting(conn, "autoBackupIntervalDays", std::to_string(interval_days));
}

Result<DbInfo> read_db_info(db::Connection& conn, const fs::path& db_path) {
  DbInfo info;
  info.path = to_valid_utf8(db_path.string());
  std::error_code ec;
  const uint64_t size = fs::file_size(db_path, ec);
  info.size_bytes = ec ? 0 : static_cast<int64_t>(size);
  info.projects = TRY(conn.query_int("SELECT COUNT(*) FROM projects WHERE deleted_at IS NULL"));
  info.notes = TRY(conn.query_int("SELECT COUNT(*) FROM notes WHERE deleted_at IS NULL"));
  return info;
}

bool is_live_database(const fs::path& path, const fs::path& db_path) {
  auto p = resolved(path);
  auto db = resolved(db_path);
  if (!p || !db) return false;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::path side = *db;
    side += suffix;
    if (*p == side) return true;
  }
  return false;
}

std::vector<std::string> interrupted_leftovers(const fs::path& data_dir, const std::vector<std::string>& retired) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(data_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (std::find(retired.begin(), retired.end(), name) != retired.end()) continue;
    if (name.starts_with(".restore-") || name.starts_with("attachments.before-restore-") ||
        name.starts_with("attachments.reset-"))
      out.push_back(to_valid_utf8(name));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace orvane::repo
