#include "repo/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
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
#include "repo/backup.h"
#include "repo/backup_files.h"
#include "repo/common.h"
#include "repo/meta.h"
#include "repo/open.h"
#include "repo/swap_marker.h"
#include "repo/transfer_lock.h"
#include "zip/reader.h"

namespace orvane::repo {
namespace {

namespace fs = std::filesystem;
using zip::ZipEntryInfo;
using zip::ZipReader;

}  // namespace

std::string safety_archive_name() {
  return "orvane-before-restore-" + local_stamp(now_ms(), false) + "-" + new_id() + ".zip";
}

namespace {

constexpr uint64_t kMaxEntries = 10'000;
constexpr uint64_t kMaxEntryBytes = 268'435'456;
constexpr uint64_t kMaxArchiveBytes = 2'147'483'648;
constexpr uint64_t kMaxManifestBytes = 65'536;

bool is_zip_name(const fs::path& file) {
  const std::string name = file.filename().string();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  if (ext.size() != 3 || !is_valid_utf8(ext)) return false;
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return ext == "zip";
}

// (type, name) -> sql of the tables, views, triggers and indexes in `c`, less SQLite's
// own (sqlite_stat1 after an ANALYZE, sqlite_sequence), which no SQL can create.
Result<std::map<std::pair<std::string, std::string>, std::string>> schema_objects(db::Connection& c) {
  std::map<std::pair<std::string, std::string>, std::string> out;
  auto st = TRY(c.prepare(
      "SELECT type, name, COALESCE(sql, '') FROM sqlite_master WHERE type IN ('table', 'view', 'trigger', 'index') "
      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
  while (TRY(st.step())) out[{st.text(0), st.text(1)}] = st.text(2);
  return out;
}

// The candidate must be one of ours, whole, and carry nothing our schema of
// its version lacks: a foreign trigger or view would otherwise run inside
// this process once the file is the live database.
Status check_candidate_db(const fs::path& file) {
  auto c = db::Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!c) return fail(AppError::invalid("Không mở được file sao lưu: " + sqlite_reason(c.error().db_code())));
  TRY_VOID(db::validate_backup_db(*c));
  {
    // SQLite's verdict names pages and cells: the user reads only that it failed.
    auto st = c->prepare("PRAGMA quick_check");
    auto row = st ? st->step() : Result<bool>(fail(st.error()));
    if (!row || !*row || st->text(0) != "ok")
      return fail(AppError::invalid("File sao lưu bị hỏng (kiểm tra toàn vẹn không đạt)"));
  }
  const int64_t version = TRY(c->query_int("PRAGMA user_version;"));
  auto reference = TRY(db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  for (int k = 1; k <= version; ++k) TRY_VOID(reference.exec(db::migration_script(k)));
  const auto ours = TRY(schema_objects(reference));
  // The search index has a second form of ours: the one every open converts to.
  std::string converted_fts;
  if (version == db::kSchemaVersion && reference.exec("PRAGMA user_version = " + std::to_string(version) + ";") &&
      db::ensure_notes_fts_prefix_index(reference)) {
    auto again = TRY(schema_objects(reference));
    converted_fts = again[{"table", "notes_fts"}];
  }
  const auto theirs = TRY(schema_objects(*c));
  // Every object, its definition included: a table of another shape (an
  // extra CHECK, another default) would become the live schema.
  for (const auto& [key, sql] : theirs) {
    auto it = ours.find(key);
    if (it == ours.end())
      return fail(AppError::invalid("File sao lưu chứa " + key.first + " lạ \"" + key.second +
                                    "\", không phải dữ liệu Orvane"));
    const bool same = it->second == sql || (key == std::pair<std::string, std::string>{"table", "notes_fts"} &&
                                            !converted_fts.empty() && sql == converted_fts);
    if (!same)
      return fail(AppError::invalid("File sao lưu có " + key.first + " \"" + key.second +
                                    "\" khác định nghĩa của Orvane, không phải dữ liệu Orvane"));
  }
  for (const auto& [key, sql] : ours) {
    if (!theirs.contains(key))
      return fail(
          AppError::invalid("File sao lưu thiếu " + key.first + " \"" + key.second + "\", không phải dữ liệu Orvane"));
  }
  return {};
}

// A database error met in the candidate is the source's, not the live
// database's: it names the file the user chose.
Status check_candidate(const fs::path& staged, const fs::path& source) {
  Status checked = check_candidate_db(staged);
  if (!checked && checked.error().kind() == AppError::Kind::Invalid && checked.error().text() == db::kNotADatabase)
    return fail(AppError::invalid("File " + file_label(source) + " không phải cơ sở dữ liệu SQLite"));
  if (checked || checked.error().kind() != AppError::Kind::Db) return checked;
  const int code = checked.error().db_code() & 0xff;
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return checked;
  return fail(AppError::invalid("File sao lưu " + file_label(source) + " bị hỏng hoặc không đọc được (" +
                                sqlite_reason(checked.error().db_code()) + ")"));
}

Status copy_file_to(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(file_failure(ec, from));
  return {};
}

// Creates (or empties) `path` for writing, never through a link.
Result<int> create_staged(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(file_failure(errno, path));
  return fd;
}

// The settings the application's own operations write about this machine
// and this run: a restore keeps the live ones, never the source's (a source
// could otherwise plant a warning that reads as the application's own).
constexpr const char* kOwnSettings[] = {"startupWarning", "startupNotice", "desktopNoticeSeen", "lastAutoBackup",
                                        kRetiredSetting.data()};

Status keep_own_settings(db::Connection& live, const fs::path& staged_db) {
  auto c = TRY(db::Connection::open(staged_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  for (const char* key : kOwnSettings) {
    const std::optional<std::string> value = TRY(live.query_opt_text("SELECT value FROM settings WHERE key = ?1", key));
    auto del = TRY(c.prepare("DELETE FROM settings WHERE key = ?1"));
    TRY_VOID(del.bind(1, key));
    TRY_VOID(del.run());
    if (value) TRY_VOID(set_setting(c, key, *value));
  }
  c.close();
  return {};
}

AppError damaged(const std::string& name) {
  return AppError::invalid("Mục " + to_valid_utf8(name) + " trong backup bị hỏng");
}

// Files whose writeback has been started and that still need their fsync.
// The disk works on each while the next is unpacked; the waits come at the
// end, all but a bounded number of descriptors at once.
class PendingSyncs {
 public:
  PendingSyncs() = default;
  PendingSyncs(const PendingSyncs&) = delete;
  PendingSyncs& operator=(const PendingSyncs&) = delete;
  ~PendingSyncs() {
    for (auto& [fd, path] : files_) ::close(fd);
  }

  // Starts the writeback of `fd` (a hint: a failure here is met by the fsync)
  // and keeps it, or syncs the oldest first when too many are open.
  Status add(int fd, fs::path path) {
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    files_.emplace_back(fd, std::move(path));
    if (files_.size() > kMaxOpen) return sync_oldest(files_.size() / 2);
    return {};
  }
  Status sync_all() { return sync_oldest(files_.size()); }

 private:
  static constexpr std::size_t kMaxOpen = 256;

  Status sync_oldest(std::size_t n) {
    Status result;
    std::size_t i = 0;
    while (i < n) {
      auto& [fd, path] = files_[i++];
      const bool synced = ::fsync(fd) == 0;
      const int sync_err = errno;
      const bool closed = ::close(fd) == 0;
      if (!synced || !closed) {
        result = fail(file_failure_writing(synced ? errno : sync_err, path));
        break;
      }
    }
    files_.erase(files_.begin(), files_.begin() + static_cast<std::ptrdiff_t>(i));
    return result;
  }

  std::vector<std::pair<int, fs::path>> files_;
};

// Checks every entry of the archive and unpacks what it means into `staging`;
// every file is synced before this returns, as the database is: a power cut
// must not leave a restored database naming empty files.
Status unpack_archive(const ZipReader& zip, const fs::path& staging) {
  PendingSyncs pending;
  uint64_t total = 0;
  bool found_db = false;
  for (uint64_t i = 0; i < zip.count(); ++i) {
    ZipEntryInfo e;
    std::string error;
    if (!zip.info(i, e, error)) return fail(backup_error("Không đọc được mục trong backup", error));
    if (!e.plain_file) continue;
    if (e.size > kMaxEntryBytes)
      return fail(AppError::invalid("Mục " + to_valid_utf8(e.name) + " trong backup vượt quá giới hạn"));
    total += e.size;
    if (total > kMaxArchiveBytes) return fail(AppError::invalid("File backup quá lớn"));

    fs::path out;
    if (e.name == "orvane.db") {
      out = staging / "orvane.db";
      found_db = true;
    } else if (e.name == "manifest.json") {
      // Ours is a few dozen bytes; a huge one would be held in memory whole.
      if (e.size > kMaxManifestBytes) return fail(damaged(e.name));
      std::string text;
      if (zip.read(i, e.size, text) != ZipReader::CopyError::None || !is_valid_utf8(text))
        return fail(AppError::invalid("Manifest backup không phải UTF-8"));
      auto j = nlohmann::json::parse(text, nullptr, false);
      if (j.is_discarded()) {
        try {
          auto again = nlohmann::json::parse(text);
          (void)again;
        } catch (const std::exception&) {
          // The parser's text is no sentence for the user.
          return fail(AppError::invalid("Manifest backup không phải JSON hợp lệ"));
        }
      }
      const bool accepted = j.is_object() && j.contains("format") && j["format"].is_string() &&
                            j["format"].get<std::string>() == "orvane-backup" && j.contains("version") &&
                            (j["version"].is_number_unsigned() || j["version"].is_number_integer()) &&
                            j["version"].get<int64_t>() == 1;
      if (!accepted) return fail(AppError::invalid("Định dạng backup không được hỗ trợ"));
      continue;
    } else if (e.name.starts_with("attachments/")) {
      const std::string file = e.name.substr(12);
      if (!is_plain_attachment_name(file))
        return fail(AppError::invalid("Đường dẫn attachment trong backup không hợp lệ"));
      out = staging / "attachments" / file;
    } else {
      continue;
    }
    const int fd = TRY(create_staged(out));
    std::string error2;
    auto copied = zip.copy_to(i, e.size, fd, error2);
    if (copied != ZipReader::CopyError::None) ::close(fd);
    if (copied == ZipReader::CopyError::Damaged) return fail(damaged(e.name));
    if (copied == ZipReader::CopyError::Write)
      return fail(AppError::other("Lỗi tệp " + file_label(out) + ": " + error2));
    TRY_VOID(pending.add(fd, out));
  }
  if (!found_db) return fail(AppError::invalid("File backup không chứa cơ sở dữ liệu Orvane"));
  return pending.sync_all();
}

// Every regular file of `from` into the folder `to` (made when missing): a
// hard link where the file system allows one, else a copy; each synced, then
// the folder.
Status link_files(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return fail(file_failure(ec, to));
  for (const Listed& f : TRY(list_attachment_files(from))) {
    const fs::path out = to / f.path.filename();
    fs::create_hard_link(f.path, out, ec);
    if (ec) {
      TRY_VOID(copy_file_to(f.path, out));
      UniqueFd fd(::open(out.c_str(), O_RDONLY | O_CLOEXEC));
      if (fd.get() < 0 || ::fsync(fd.get()) != 0) return fail(file_failure(errno, out));
    }
  }
  return sync_folder(to);
}

// Writes the swap mark into the staged copy, so that it arrives in the live
// database in the same copy as the rest of the new content.
Status put_swap_mark(const fs::path& staged_db, const std::string& mark) {
  auto c = TRY(db::Connection::open(staged_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  TRY_VOID(set_setting(c, kSwapMarkSetting, mark));
  c.close();
  return {};
}

}  // namespace

Status check_restore_source(const fs::path& file) {
  if (!path_argument(file.native()))
    return fail(AppError::invalid("Không tìm thấy file sao lưu: " + to_valid_utf8(file.string())));
  return {};
}

namespace {

// What a restore reads from: a safety folder, a backup archive (opened) or a
// database file.
struct RestoreSource {
  enum class Kind { Folder, Archive, File } kind;
  std::unique_ptr<ZipReader> zip;
  bool swaps() const { return kind != Kind::File; }
};

// Tells what `file` is and refuses what cannot be restored, touching nothing.
Result<RestoreSource> open_source(const fs::path& file, const fs::path& data) {
  std::error_code kind;
  if (fs::is_directory(file, kind)) {
    // The data folder itself holds a live database, not a copy of one.
    auto from = resolved(file), live = resolved(data);
    if (from && live && *from == *live)
      return fail(AppError::invalid("Không thể phục hồi từ chính cơ sở dữ liệu đang sử dụng"));
    if (!fs::is_regular_file(file / "orvane.db", kind))
      return fail(AppError::invalid("Thư mục sao lưu không chứa cơ sở dữ liệu Orvane"));
    return RestoreSource{RestoreSource::Kind::Folder, nullptr};
  }
  if (is_zip_name(file)) {
    std::string file_error, zip_error;
    auto zip = ZipReader::open(file, file_error, zip_error);
    if (!zip && !file_error.empty())
      return fail(AppError::other("Không đọc được file sao lưu " + file_label(file) + ": " + file_error));
    if (!zip) return fail(AppError::invalid("File backup ZIP " + file_label(file) + " không hợp lệ: " + zip_error));
    if (zip->count() > kMaxEntries) return fail(AppError::invalid("File backup chứa quá nhiều mục"));
    return RestoreSource{RestoreSource::Kind::Archive, std::move(zip)};
  }
  std::error_code ec;
  (void)fs::status(file, ec);
  if (ec || !fs::exists(file, ec))
    return fail(AppError::invalid("Không tìm thấy file sao lưu: " + to_valid_utf8(file.string())));
  return RestoreSource{RestoreSource::Kind::File, nullptr};
}

// Fills `staging` ("orvane.db", and "attachments/" for the forms that swap
// it) from the source.
Status stage_source(RestoreSource& source, const fs::path& file, const fs::path& staging) {
  const fs::path staged_db = staging / "orvane.db";
  switch (source.kind) {
    case RestoreSource::Kind::Folder:
      // A copy of the database (the swap mark goes into it) and links to the
      // attachments: the safety folder stays whole for a rollback.
      TRY_VOID(copy_file_to(file / "orvane.db", staged_db));
      return link_files(file / "attachments", staging / "attachments");
    case RestoreSource::Kind::Archive:
      TRY_VOID(unpack_archive(*source.zip, staging));
      source.zip.reset();
      return {};
    case RestoreSource::Kind::File: {
      // A copy, so that nothing appears beside the user's file and a file on a
      // read-only medium restores; its -wal carries the newest pages.
      TRY_VOID(copy_file_to(file, staged_db));
      fs::path wal = file;
      wal += "-wal";
      std::error_code ec;
      if (fs::exists(wal, ec)) TRY_VOID(copy_file_to(wal, staging / "orvane.db-wal"));
      return {};
    }
  }
  return {};
}

// The staging folder, removed with everything in it when the restore ends.
class StagingFolder {
 public:
  static Result<StagingFolder> make(const fs::path& data) {
    StagingFolder s(data / (".restore-" + new_id()));
    std::error_code ec;
    fs::create_directories(s.path_ / "attachments", ec);
    if (ec) return fail(file_failure(ec, s.path_));
    return s;
  }
  StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit StagingFolder(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

// The archive's and the safety folder's last step: the marker, then the
// attachments swap run while the copy holds the write lock, before its last
// page commits it (a failure up to the commit leaves the database as it was,
// and the swap is undone), then the old folder retired.
Status swap_and_copy(db::Connection& conn, const fs::path& attachments_dir, const fs::path& staging,
                     const std::function<Status()>& under_lock, bool* changed) {
  const fs::path data = attachments_dir.parent_path();
  const fs::path staged_db = staging / "orvane.db";
  // The marker goes down before the first change; the mark travels inside
  // the new database, so the next start can tell which side it is on.
  const SwapMarker marker{.op = "restore",
                          .mark = new_id(),
                          .aside = "attachments.before-restore-" + new_id(),
                          .staging = staging.filename().string()};
  TRY_VOID(put_swap_mark(staged_db, marker.mark));
  TRY_VOID(write_staged_names(staging));
  TRY_VOID(write_swap_marker(data, marker));
  struct DropMarker {
    const fs::path& data;
    bool armed = true;
    ~DropMarker() {
      if (armed) remove_swap_marker(data);
    }
  } drop_marker{data};

  const fs::path aside = data / marker.aside;
  bool set_aside = false, swapped = false;
  auto swap = [&]() -> Status {
    std::error_code ec;
    (void)fs::symlink_status(attachments_dir, ec);
    if (!ec) {
      fs::rename(attachments_dir, aside, ec);
      if (ec) return fail(file_failure(ec, attachments_dir));
      set_aside = true;
    }
    fs::rename(staging / "attachments", attachments_dir, ec);
    if (ec) return fail(file_failure(ec, attachments_dir));
    swapped = true;
    // Without them a power loss could bring the old folder entries back
    // beside the new database, or lose the new folder's.
    TRY_VOID(sync_folder(attachments_dir));
    return sync_folder(data);
  };
  Status copied = db::replace_locked(conn, staged_db, under_lock, swap);
  if (!copied) {
    std::error_code back;
    if (swapped) fs::rename(attachments_dir, staging / "attachments", back);
    if (!back && set_aside) fs::rename(aside, attachments_dir, back);
    // The old database with the new folder: the caller's safety copy puts
    // both back.
    if (back && changed) *changed = true;
    return copied;
  }
  if (changed) *changed = true;
  const fs::path retired = set_aside ? retire_folder(data, aside) : fs::path();
  drop_marker.armed = false;
  finish_swap(conn, data);
  if (!retired.empty()) remove_retired(conn, data, retired);
  return {};
}

}  // namespace

Status restore_backup(db::Connection& conn, const fs::path& attachments_dir, const fs::path& file, bool* changed,
                      const std::function<Status()>& locked) {
  if (changed) *changed = false;
  TRY_VOID(check_restore_source(file));
  const fs::path data = attachments_dir.parent_path();
  if (data.empty()) return fail(AppError::other("Không xác định được thư mục dữ liệu"));
  const TransferLock running = TRY(TransferLock::exclusive(data));
  RestoreSource source = TRY(open_source(file, data));
  const StagingFolder staging = TRY(StagingFolder::make(data));
  const fs::path staged_db = staging.path() / "orvane.db";
  TRY_VOID(stage_source(source, file, staging.path()));
  TRY_VOID(check_candidate(staged_db, file));
  // Everything the copy needs is done to the staged file: once it has
  // landed, the live database needs nothing more.
  TRY_VOID(prepare_restored(staged_db, TRY(conn.query_int("PRAGMA page_size;"))));
  const fs::path live_path = sqlite3_db_filename(conn.raw(), "main");
  // Once no other connection can commit: the caller's part, then the live
  // settings that are the application's own, read now.
  auto under_lock = [&]() -> Status {
    if (locked) TRY_VOID(locked());
    auto reader = TRY(db::Connection::open(live_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
    return keep_own_settings(reader, staged_db);
  };
  if (source.swaps()) return swap_and_copy(conn, attachments_dir, staging.path(), under_lock, changed);
  // One copy into the database, which is atomic: nothing else is swapped.
  TRY_VOID(db::replace_locked(conn, staged_db, under_lock, [] { return Status{}; }));
  if (changed) *changed = true;
  return {};
}

Result<bool> fits_archive(db::Connection& conn, const fs::path& attachments_dir, const BackupLimits& limits) {
  // The snapshot is the database's pages, every one of them.
  const int64_t pages = TRY(conn.query_int("PRAGMA page_count;"));
  const int64_t page_size = TRY(conn.query_int("PRAGMA page_size;"));
  const std::vector<Listed> files = TRY(list_attachment_files(attachments_dir));
  auto sizes = archive_sizes(static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size), files, limits);
  if (!sizes && sizes.error().kind() == AppError::Kind::Invalid) return false;
  if (!sizes) return fail(sizes.error());
  return true;
}

Status write_safety_folder(db::Connection& conn, const fs::path& attachments_dir, const fs::path& folder) {
  // Filled under a hidden name the next start removes, named once whole.
  const TransferLock running = TRY(TransferLock::shared(data_folder(attachments_dir)));
  const fs::path partial = sibling_temp_path(folder, "safety");
  struct Drop {
    fs::path p;
    bool armed = true;
    ~Drop() {
      std::error_code ignored;
      if (armed) fs::remove_all(p, ignored);
    }
  } drop{partial};
  std::error_code ec;
  fs::create_directories(partial, ec);
  if (ec) return fail(file_failure(ec, partial));
  // Its own connection, in rollback-journal mode with full syncs: a failed
  // fsync fails the copy.
  TRY_VOID(db::backup_to_file(conn, partial / "orvane.db"));
  TRY_VOID(db::leave_wal(partial / "orvane.db"));
  TRY_VOID(link_files(attachments_dir, partial / "attachments"));
  TRY_VOID(sync_folder(partial));
  fs::rename(partial, folder, ec);
  if (ec) return fail(file_failure(ec, folder));
  drop.armed = false;
  return sync_folder(folder.parent_path());
}

Result<fs::path> restore_with_safety_copy(db::Connection& conn, const fs::path& attachments_dir,
                                          const fs::path& backups_dir, const fs::path& file,
                                          const BackupLimits& limits) {
  // Every commit of the restore syncs the log: a failed fsync fails it.
  db::DurableCommits durable(conn);
  // No other process writes the attachments or starts a transfer until the
  // new folder is in place.
  const TransferLock running = TRY(TransferLock::exclusive(data_folder(attachments_dir)));
  const db::AnnouncedActivity told(data_folder(attachments_dir), db::Activity::Restore);
  // A failure before the copy changed nothing: the answer says so first.
  auto not_done = [](const AppError& e) {
    return AppError::other(
        "Chưa phục hồi, dữ liệu vẫn như cũ, vì bản an toàn trước khi phục hồi chưa được lưu chắc chắn: " +
        in_user_words(e).display());
  };
  const fs::path safety_dir = backups_dir / "safety";
  std::error_code ec;
  fs::create_directories(safety_dir, ec);
  if (ec) return fail(not_done(file_failure_writing(ec, safety_dir)));
  const fs::path archive = safety_dir / safety_archive_name();
  fs::path safety;
  auto take_safety = [&](db::Connection& from) -> Status {
    if (TRY(fits_archive(from, attachments_dir, limits))) {
      safety = archive;
      auto written = create_backup(from, attachments_dir, safety, limits);
      if (!written) return fail(written.error());
      return {};
    }
    // Data over the archive's limits is kept as plain files instead: a
    // restore is never blocked by the size of what it replaces.
    safety = fs::path(archive).replace_extension();
    return write_safety_folder(from, attachments_dir, safety);
  };
  // Tells whether another process committed after the safety copy began.
  auto watch =
      TRY(db::Connection::open(sqlite3_db_filename(conn.raw(), "main"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  const int64_t seen = TRY(watch.query_int("PRAGMA data_version;"));
  if (Status taken = take_safety(conn); !taken) return fail(not_done(taken.error()));
  // Once the restore holds the write lock nothing more can commit: a write
  // that came in after the copy began is taken into a new copy first.
  auto locked = [&]() -> Status {
    if (TRY(watch.query_int("PRAGMA data_version;")) == seen) return {};
    std::error_code gone;
    fs::remove_all(safety, gone);
    if (Status taken = take_safety(watch); !taken) return fail(not_done(taken.error()));
    return {};
  };
  bool changed = false;
  Status restored = restore_backup(conn, attachments_dir, file, &changed, locked);
  watch.close();
  if (restored) return safety;
  // A restore that changed nothing needs no rollback.
  if (!changed) return fail(restored.error());
  Status rollback = restore_backup(conn, attachments_dir, safety);
  if (rollback) return fail(restored.error());
  return fail(AppError::other("Phục hồi thất bại (" + in_user_words(restored.error()).display() +
                              "); rollback cũng thất bại (" + in_user_words(rollback.error()).display() +
                              "). Safety backup: " + to_valid_utf8(safety.string())));
}

}  // namespace orvane::repo
