#include "app/setup.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "core/errno_error.h"
#include "db/activity.h"
#include "db/legacy.h"
#include "db/open.h"
#include "db/user_words.h"
#include "repo/attachments.h"
#include "repo/backup.h"
#include "repo/importers.h"
#include "repo/meta.h"
#include "repo/notes.h"
#include "repo/open.h"
#include "repo/swap_marker.h"
#include "repo/transfer_lock.h"
#include "repo/trash.h"
#include "shell/app_config.h"

namespace orvane::app {

namespace fs = std::filesystem;

Maintenance Maintenance::standard() {
  return Maintenance{
      .purge_expired_trash = [](db::Connection& c, int64_t days) { return repo::purge_expired_trash(c, days); },
      .remove_unused_attachments = [](db::Connection& c,
                                      const fs::path& dir) { return repo::remove_unused_attachments(c, dir); },
      .run_auto_backup = [](db::Connection& c, const fs::path& attachments, const fs::path& backups,
                            bool force) { return repo::run_auto_backup(c, attachments, backups, force); },
  };
}

Status create_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(AppError::file(to_valid_utf8(dir.string()) + ": " + errno_reason(ec.value())));
  return {};
}

Result<fs::path> data_folder() {
  fs::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
      return fail(AppError::other("Không xác định được thư mục dữ liệu: thiếu XDG_DATA_HOME và HOME"));
    base = fs::path(home) / ".local" / "share";
  }
  return base / std::string(shell::kIdentifier);
}

namespace {
constexpr const char* kSweepWarning = "Không thể dọn attachment không còn dùng: ";
}  // namespace

Result<Backend> open_backend(const fs::path& data_dir, const std::optional<fs::path>& legacy,
                             const Maintenance& maintenance, AttachmentSweep sweep) {
  TRY_VOID(create_folder(data_dir));
  const fs::path db_path = data_dir / "orvane.db";
  const fs::path marker = data_dir / ".orvane-app-data-v1";
  const fs::path attachments = data_dir / "attachments";
  const fs::path backups = data_dir / "backups";

  TRY_VOID(db::migrate_app_data(legacy, db_path, marker));
  db::set_busy_folder(data_dir);
  repo::set_dead_swap_settling({.marked = repo::swap_marker_present, .settle = repo::settle_dead_swap});
  std::vector<std::string> warnings;
  // While another process runs a transfer, what it left in the folder is
  // its own, not an interrupted one's: nothing is settled, swept or told.
  std::optional<repo::TransferLock> clean(repo::TransferLock::clean_up(data_dir));
  const bool no_transfer = clean->free();
  db::Connection conn = TRY(db::open_database(db_path));
  // The repairs write: beside another process's restore they would wait for
  // its write lock. The next start makes them.
  if (no_transfer)
    for (auto& w : repo::repair_awards_at_open(conn)) warnings.push_back(std::move(w));
  const int64_t passwords = TRY(conn.query_int("SELECT COUNT(*) FROM app_security WHERE id = 1"));
  const bool unlocked = passwords <= 0;

  if (const int64_t days = repo::trash_retention_days(conn); days > 0) {
    if (auto r = maintenance.purge_expired_trash(conn, days); !r)
      warnings.push_back("Không thể tự dọn thùng rác: " + without_library_text(r.error()).display());
  }
  // Settled before anything reads the attachments folder.
  for (auto& w : repo::recover_interrupted_imports(conn, data_dir)) warnings.push_back(std::move(w));
  if (no_transfer) {
    for (auto& w : repo::recover_interrupted_swaps(conn, data_dir)) warnings.push_back(std::move(w));
    TRY_VOID(create_folder(attachments));
    // A restore or reset cut short may have left the only copy of some files
    // beside the folder: sweep nothing until someone has looked.
    if (auto left = repo::interrupted_leftovers(data_dir, repo::recorded_retired(conn)); !left.empty()) {
      std::string names;
      for (const auto& n : left) names += (names.empty() ? "" : ", ") + n;
      warnings.push_back("Chưa dọn attachment vì còn thư mục của lần phục hồi hoặc xóa dữ liệu bị gián đoạn: " + names);
    } else if (sweep == AttachmentSweep::during_open) {
      if (auto r = maintenance.remove_unused_attachments(conn, attachments); !r)
        warnings.push_back(kSweepWarning + without_library_text(r.error()).display());
    }
  } else if (auto held = repo::TransferLock::shared(data_dir); held) {
    // Another process's transfer: its leftovers are settled by a later
    // start, and the folder is made only while its restore or reset does
    // not swap it (its own comes into place before the hold is free).
    TRY_VOID(create_folder(attachments));
  }
  clean.reset();
  if (auto r = maintenance.run_auto_backup(conn, attachments, backups, false); !r)
    warnings.push_back("Không thể chạy sao lưu tự động: " + without_library_text(r.error()).display());

  auto state = std::make_shared<AppState>(db_path, attachments, backups, std::move(conn), unlocked);
  return Backend{std::move(state), std::move(warnings)};
}

void report_startup_warnings(AppState& state, const std::vector<std::string>& warnings) {
  if (warnings.empty()) return;
  std::string joined;
  for (const auto& w : warnings) {
    if (!joined.empty()) joined += '\n';
    joined += w;
  }
  std::fprintf(stderr, "%s\n", joined.c_str());
  Status stored = [&]() -> Status {
    auto guard = TRY(lock_db(state));
    return repo::set_setting(*guard, "startupWarning", joined);
  }();
  if (!stored) std::fprintf(stderr, "Không thể lưu cảnh báo khởi động: %s\n", stored.error().display().c_str());
}

void report_desktop_lacks(AppState& state, const DesktopLacks& lacks) {
  for (const auto* list : {&lacks.tray, &lacks.shortcut})
    for (const auto& reason : *list) std::fprintf(stderr, "%s\n", reason.c_str());
  std::string codes;
  if (!lacks.tray.empty()) codes = "tray";
  if (!lacks.shortcut.empty()) codes += codes.empty() ? "shortcut" : "\nshortcut";
  Status stored = [&]() -> Status {
    auto guard = TRY(lock_db(state));
    auto seen = TRY((*guard).query_opt_text("SELECT value FROM settings WHERE key = 'desktopNoticeSeen'"));
    if (seen.value_or("") == codes) return {};
    TRY_VOID(repo::set_setting(*guard, "desktopNoticeSeen", codes));
    return repo::set_setting(*guard, "startupNotice", codes);
  }();
  if (!stored) std::fprintf(stderr, "Không thể lưu cảnh báo khởi động: %s\n", stored.error().display().c_str());
}

void sweep_unused_attachments(AppState& state, const Maintenance& maintenance) {
  const fs::path data_dir = state.attachments_dir.parent_path();
  Status swept = [&]() -> Status {
    auto guard = TRY(lock_db(state));
    // the open already warned about an interrupted restore or reset: touch nothing
    if (!repo::interrupted_leftovers(data_dir, repo::recorded_retired(*guard)).empty()) return {};
    // After the database mutex, as the transfers take it: a transfer running
    // here or in another process (a restore's swap) holds the files back.
    const repo::TransferLock clean = repo::TransferLock::clean_up(data_dir);
    if (!clean.free()) return {};
    TRY_VOID(maintenance.remove_unused_attachments(*guard, state.attachments_dir));
    return {};
  }();
  if (swept) return;
  const std::string warning = kSweepWarning + without_library_text(swept.error()).display();
  std::fprintf(stderr, "%s\n", warning.c_str());
  Status stored = [&]() -> Status {
    auto guard = TRY(lock_db(state));
    auto earlier = TRY((*guard).query_opt_text("SELECT value FROM settings WHERE key = 'startupWarning'"));
    std::string text = earlier && !earlier->empty() ? *earlier + "\n" + warning : warning;
    return repo::set_setting(*guard, "startupWarning", text);
  }();
  if (!stored) std::fprintf(stderr, "Không thể lưu cảnh báo khởi động: %s\n", stored.error().display().c_str());
}

}  // namespace orvane::app
