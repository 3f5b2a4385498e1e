// Backup archives (manifest, database snapshot, attachments), the automatic
// backups in the backups folder with their retention, and the guard for files
// written at paths the user chose. The restore: repo/restore.h. The content
// reset with its attachments folder, which takes the mutex itself:
// commands/data_reset.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/backup_files.h"
#include "repo/records.h"

namespace orvane::repo {

// The exact manifest text of every archive.
inline constexpr std::string_view kBackupManifest = R"({"format":"orvane-backup","version":1})";

// True for a name the restore takes as one attachment file: not empty, not
// "." or "..", no '/', '\\', ':' or NUL, valid UTF-8. The writer skips every
// other file, so each archive it writes can be restored.
bool is_plain_attachment_name(std::string_view name);

// "." + the target's file name + "." + purpose + "-" + a new UUID v7, in the
// target's folder ("." when it has none); "orvane-backup" stands for a
// missing or non-UTF-8 file name. Touches no file.
std::filesystem::path sibling_temp_path(const std::filesystem::path& target, std::string_view purpose);

// The part of those names before the id: "." + the target's file name (or
// "orvane-backup") + "." + purpose + "-". What finds them again compares it.
std::string sibling_temp_stem(const std::filesystem::path& target, std::string_view purpose);

// Removes the temporary files an earlier run for the same target left when
// it was killed: the hidden ".<name>.database-*", ".bundle-*" and
// ".previous-*" beside it. Failures are ignored.
Status remove_stale_temps(const std::filesystem::path& target);

// A file being written for `target`: unnamed (O_TMPFILE) in the target's
// folder where the file system allows it, else under the hidden "bundle" name
// beside it, which remove_stale_temps finds.
struct StagedFile {
  int fd = -1;
  std::filesystem::path named;  // empty while unnamed
  bool replaced = false;        // the publish put it over an existing file
};
Result<StagedFile> open_staged_file(const std::filesystem::path& target);

// Syncs the staged file, names it (when unnamed) and renames it onto the
// target in one step, then syncs the folder. The descriptor stays open. With
// `note_dir`, a note ".publishing-<uuid>" there names the hidden name while
// it exists, so that the next start (remove_stale_snapshots) removes what a
// crash between the two steps left.
inline constexpr std::string_view kPublishNotePrefix = ".publishing-";
Status publish_staged_file(StagedFile& staged, const std::filesystem::path& target,
                           const std::filesystem::path& note_dir = {});

// What publish_staged_file answers when the file is in place but the folder's
// sync (or the last close) failed: a text of its own, so that no one takes an
// old file it `replaced` for still there; a new file is only said written.
AppError written_not_durable(const std::filesystem::path& target, int err, bool replaced);

// Closes the descriptor and removes a name the staged file has.
void discard_staged_file(StagedFile& staged);

// Syncs a folder, so that renames in it survive a power cut.
Status sync_folder(const std::filesystem::path& folder);

// Other(context + ": " + the ZIP library's text).
AppError backup_error(std::string_view context, std::string_view zip_text);

// The database snapshot a backup takes before it writes its archive: a
// hidden file ".backup-snapshot-<uuid>" (with its side files) in the data
// folder, the parent of the attachments folder.
inline constexpr std::string_view kSnapshotPrefix = ".backup-snapshot-";
std::filesystem::path snapshot_path(const std::filesystem::path& attachments_dir);

// The data folder: the parent of the attachments folder ("." when none).
std::filesystem::path data_folder(const std::filesystem::path& attachments_dir);

// At start-up: removes the snapshots (and their side files) a killed backup
// left in `data_dir`, and the archives its publish notes name; answers how
// many files went.
int remove_stale_snapshots(const std::filesystem::path& data_dir);

// Writes the archive of the live database and the attachments folder to
// `target`: a snapshot is taken in the data folder (snapshot_path) and the archive
// is built in a staged file, synced and renamed onto the target in one step. Returns `target` as
// passed. On failure every temporary file is removed and an existing target is
// left as it was. The caller holds the database mutex.
Result<std::filesystem::path> create_backup(db::Connection& conn, const std::filesystem::path& attachments_dir,
                                            const std::filesystem::path& target, const BackupLimits& limits = {});

// What a user-chosen path is about to receive.
enum class WriteTarget { BackupFile, ExportFile, ExportFolder };

// Refuses a path we would write at the user's request when, after resolving
// links and "." / ".." (weakly_canonical), it is the live database or one of
// its -wal, -shm and -journal files, or the attachments folder or anything
// inside it; when it is the data folder (the database's) or lies anywhere in
// it, told by the folders' identity (so case and mounts do not matter); or
// when it exists and is not a regular file (for ExportFolder: not a folder).
// Touches no file.
Status check_write_target(const std::filesystem::path& target, const std::filesystem::path& db_path,
                          const std::filesystem::path& attachments_dir, WriteTarget kind);

// The setting `key` as a signed 64-bit decimal (optional sign, digits only),
// or `fallback` for a missing row, NULL, a failed read or any other text.
int64_t read_int_setting(db::Connection& conn, std::string_view key, int64_t fallback);

// True when the last component is UTF-8, begins with "orvane-" and has the
// extension "zip" in any ASCII case. Touches no file.
bool is_backup_file_name(const std::filesystem::path& path);

// The automatic backup: unless forced, nothing when off or when the last one
// is more recent than the interval (a lastAutoBackup in the future counts as
// due). Otherwise writes "orvane-<local time>-<uuid>.zip" into `backups_dir`,
// keeps the ten greatest backup names there, deletes the others and stamps
// lastAutoBackup. Returns the new archive's path, or none when nothing was due.
// The caller holds the database mutex (or runs before the state exists).
// (The path is its native text.)
Result<std::optional<std::string>> run_auto_backup(db::Connection& conn, const std::filesystem::path& attachments_dir,
                                                   const std::filesystem::path& backups_dir, bool force);

// Stores autoBackupEnabled ("1"/"0") and autoBackupIntervalDays (1, 3, 7, 14
// or 30; else Invalid and nothing is written). Starts no backup.
Status configure_auto_backup(db::Connection& conn, bool enabled, int64_t interval_days);

// The caller holds the database mutex.
Result<DbInfo> read_db_info(db::Connection& conn, const std::filesystem::path& db_path);

// Names of the folders in `data_dir` that an interrupted restore or reset
// left (".restore-*", "attachments.before-restore-*", "attachments.reset-*"),
// sorted. What a swap marker names is settled at start-up
// (recover_interrupted_swaps); what is still here then may hold the only copy
// of some attachments, and nothing removes it. The names in `retired` (left by
// an operation that finished: recorded_retired) are none of them.
std::vector<std::string> interrupted_leftovers(const std::filesystem::path& data_dir,
                                               const std::vector<std::string>& retired = {});

// True when `path` resolves to the live database or one of its side files.
bool is_live_database(const std::filesystem::path& path, const std::filesystem::path& db_path);

}  // namespace orvane::repo
