// Commands of exports, imports and backups: bodies and table entries.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/call.h"
#include "commands/data_reset.h"
#include "commands/import_commands.h"
#include "core/errno_error.h"
#include "core/utf8.h"
#include "db/user_words.h"
#include "repo/backup.h"
#include "repo/exports.h"
#include "repo/records.h"
#include "repo/restore.h"

namespace orvane::commands {
namespace {

using namespace orvane::repo;

// The bodies of the imports are in import_commands.cpp.

// Every answer of a transfer is in the user's words: no library text.
template <class T>
Result<T> told(Result<T> r) {
  if (!r) return fail(in_user_words(r.error()));
  return r;
}

std::filesystem::path data_dir_of(const AppState& state) { return state.db_path.parent_path(); }

// Every file written at a path the page sends passes check_write_target
// first, so no export or backup can land on the live data or among it.
Result<int64_t> export_notes_zip(AppState& state, const std::string& path) {
  return told(with_db(state, [&](db::Connection& c) -> Result<int64_t> {
    TRY_VOID(check_write_target(path, state.db_path, state.attachments_dir, WriteTarget::ExportFile));
    return export_notes_to_zip(c, path, data_dir_of(state));
  }));
}

Result<int64_t> export_notes_markdown(AppState& state, const std::string& path) {
  return told(with_db(state, [&](db::Connection& c) -> Result<int64_t> {
    TRY_VOID(check_write_target(path, state.db_path, state.attachments_dir, WriteTarget::ExportFolder));
    return export_notes_to_folder(c, path, data_dir_of(state));
  }));
}

Result<DbInfo> db_info(AppState& state) {
  return with_db(state, [&](db::Connection& c) { return read_db_info(c, state.db_path); });
}

// Takes and releases the mutex itself: the old attachment files are deleted
// after the lock is released.
Status db_reset_content(AppState& state) { return reset_content_with_attachments(state); }

// Answers the path exactly as sent.
Result<std::string> db_backup(AppState& state, const std::string& path) {
  return told(with_db(state, [&](db::Connection& c) -> Result<std::string> {
    TRY_VOID(check_write_target(path, state.db_path, state.attachments_dir, WriteTarget::BackupFile));
    TRY_VOID(create_backup(c, state.attachments_dir, path));
    return path;
  }));
}

Result<std::optional<std::string>> db_auto_backup(AppState& state, bool force) {
  return told(with_db(state, [&](db::Connection& c) -> Result<std::optional<std::string>> {
    auto written = TRY(run_auto_backup(c, state.attachments_dir, state.backups_dir, force));
    if (!written) return std::optional<std::string>{};
    return std::optional<std::string>(to_valid_utf8(*written));
  }));
}

Status db_auto_backup_configure(AppState& state, bool enabled, int64_t interval_days) {
  return with_db(state, [&](db::Connection& c) { return configure_auto_backup(c, enabled, interval_days); });
}

// Tells every window, 150 ms after a successful restore (its answer goes
// first), that the data changed under it.
void emit_database_restored(AppHandle& app) {
  app.emit_later(std::chrono::milliseconds(150), "database-restored", "null");
}

// The unlocked flag stays cleared from before the safety archive until the
// page has reloaded (success) or the lock is released (failure).
Result<std::string> db_restore(AppState& state, AppHandle& app, const std::string& path) {
  auto guard = TRY(lock_db_unlocked(state));
  // Copying the live file onto itself could only wait for itself.
  if (is_live_database(path, state.db_path))
    return fail(AppError::invalid("Không thể phục hồi từ chính cơ sở dữ liệu đang sử dụng"));
  TRY_VOID(check_restore_source(path));
  state.unlocked.store(false);
  auto outcome = restore_with_safety_copy(*guard, state.attachments_dir, state.backups_dir, path);
  guard.release();
  if (!outcome) {
    state.unlocked.store(true);
    return fail(in_user_words(outcome.error()));
  }
  emit_database_restored(app);
  return to_valid_utf8(outcome->string());
}

}  // namespace

std::vector<Command> data_commands() {
  return {
      {"export_notes_zip", [](Call& c) { c.run(export_notes_zip, text{"path"}); }},
      {"export_notes_markdown", [](Call& c) { c.run(export_notes_markdown, text{"path"}); }},
      {"import_markdown", [](Call& c) { c.run(import_markdown, text_list{"paths"}); }},
      {"import_zip", [](Call& c) { c.run(import_zip, text{"path"}); }},
      {"import_tasks_csv", [](Call& c) { c.run(import_tasks_csv, text{"projectId"}, text{"path"}); }},
      {"import_trello", [](Call& c) { c.run(import_trello, text{"path"}); }},
      {"import_notion_csv", [](Call& c) { c.run(import_notion_csv, text{"path"}); }},
      {"db_info", [](Call& c) { c.run(db_info); }},
      {"db_reset_content", [](Call& c) { c.run(db_reset_content); }},
      {"db_backup", [](Call& c) { c.run(db_backup, text{"path"}); }},
      {"db_auto_backup", [](Call& c) { c.run(db_auto_backup, boolean{"force"}); }},
      {"db_auto_backup_configure",
       [](Call& c) { c.run(db_auto_backup_configure, boolean{"enabled"}, integer{"intervalDays"}); }},
      {"db_restore", [](Call& c) { c.run_app(db_restore, text{"path"}); }},
  };
}

}  // namespace orvane::commands
