// Backup archives, automatic backups, restore and the content reset.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "core/error.h"
#include "db/app_state.h"
#include "repo/records.h"

namespace orvane::repo {

// The caller holds the database mutex.
Result<DbInfo> read_db_info(db::Connection& conn, const std::filesystem::path& db_path);
Result<std::string> write_backup(db::Connection& conn, const std::filesystem::path& attachments_dir,
                                 const std::filesystem::path& db_path, const std::string& target);
Result<std::optional<std::string>> run_auto_backup(db::Connection& conn, const std::filesystem::path& attachments_dir,
                                                   const std::filesystem::path& backups_dir, bool force);
Status configure_auto_backup(db::Connection& conn, bool enabled, int64_t interval_days);

// These take the state because they manage the mutex and the unlocked flag themselves.
Status reset_content_with_attachments(AppState& state);
Result<std::string> restore_database(AppState& state, AppHandle& app, const std::string& path);

}  // namespace orvane::repo
