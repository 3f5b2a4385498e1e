// Restoring a backup (an archive, a safety folder or a database file) over
// the live data, and the safety copy taken before it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/backup_files.h"

namespace orvane::repo {

// Invalid "Không tìm thấy file sao lưu: <path>" when the path holds a NUL
// (it names no file); touches no file.
Status check_restore_source(const std::filesystem::path& file);

// Replaces the data with a backup archive (a ".zip" in any case: every entry
// checked and unpacked into a staging folder first, then the database copied
// in and the attachments folder swapped by renaming), a safety folder
// (write_safety_folder; staged and swapped the same way) or a database file (copied
// into the staging folder with its -wal, attachments untouched). A candidate
// database must pass validate_backup_db, quick_check, and hold no table, view
// or trigger that Orvane's schema of its version lacks. The staging folder is
// always removed. An archive's swap is announced by a swap marker
// (repo/swap_marker.h) written before the database changes. `changed`, when
// given, says whether the live data may have changed: set once the database
// copy has landed (a failure before that, a full disk during the copy
// included, left everything as it was). The caller holds the database mutex.
// The database is copied in one write transaction of the live file, and an
// archive's attachments folder is swapped before that commits: from the
// moment `locked` runs (when given) until the new data is in place, no other
// process can commit a write, and a failure up to the commit changes
// nothing. The data folder is held exclusively (TransferLock) meanwhile.
Status restore_backup(db::Connection& conn, const std::filesystem::path& attachments_dir,
                      const std::filesystem::path& file, bool* changed = nullptr,
                      const std::function<Status()>& locked = {});

// Whether an archive of the live database and attachments stays within
// `limits` (the database counted by its pages, as its snapshot will be).
Result<bool> fits_archive(db::Connection& conn, const std::filesystem::path& attachments_dir,
                          const BackupLimits& limits);

// The safety copy of data over the archive limits: `folder` holding
// "orvane.db" (SQLite's backup, rollback journal) and "attachments/" (hard
// links to the live files, copies where links fail), filled under a hidden
// name beside it and renamed once whole and synced. restore_backup takes it.
Status write_safety_folder(db::Connection& conn, const std::filesystem::path& attachments_dir,
                           const std::filesystem::path& folder);

// The restore behind db_restore: a safety copy in `backups_dir`/safety (an
// archive, or a folder when the live data is over `limits`), the restore of
// `file`, and when that fails after a change, the safety copy put back.
// Answers the safety copy's path. Commits sync the log meanwhile. No other
// process commits a write from the safety copy until the new data is in
// place: one that came in while the copy was taken is taken into a new copy
// before the restore copies anything. The caller holds the database mutex.
Result<std::filesystem::path> restore_with_safety_copy(db::Connection& conn,
                                                       const std::filesystem::path& attachments_dir,
                                                       const std::filesystem::path& backups_dir,
                                                       const std::filesystem::path& file,
                                                       const BackupLimits& limits = {});

// The name of a safety archive: "orvane-before-restore-<local %Y%m%d-%H%M%S>-<uuid>.zip".
std::string safety_archive_name();

}  // namespace orvane::repo
