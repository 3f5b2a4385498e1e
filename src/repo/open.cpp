#include "repo/open.h"

#include "db/files.h"
#include "db/open.h"
#include "repo/award_repairs.h"

namespace orvane::repo {

std::vector<std::string> repair_awards_at_open(db::Connection& c) {
  std::vector<std::string> warnings;
  auto note = [&](const Status& r) {
    if (!r) warnings.push_back("Không thể cập nhật điểm thưởng khi mở dữ liệu: " + r.error().display());
  };
  note(backfill_project_awards(c));
  note(backfill_task_awards(c));
  auto rescored = rescore_awards(c);
  note(rescored ? Status{} : Status{fail(rescored.error())});
  return warnings;
}

Result<db::Connection> open_app_database(const std::filesystem::path& db_path, std::vector<std::string>& warnings) {
  auto c = TRY(db::open_database(db_path));
  for (auto& w : repair_awards_at_open(c)) warnings.push_back(std::move(w));
  return c;
}

Status restore_database(db::Connection& live, const std::filesystem::path& path, bool* copied) {
  TRY_VOID(db::restore_from_file(live, path, copied));
  TRY_VOID(backfill_project_awards(live));
  TRY_VOID(backfill_task_awards(live));
  return cleanup_season_awards(live);
}

Status prepare_restored(const std::filesystem::path& staged, int64_t page_size) {
  TRY_VOID(db::prepare_candidate(staged, page_size));
  auto c = TRY(db::Connection::open(staged, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  TRY_VOID(c.exec("PRAGMA foreign_keys = ON;"));
  TRY_VOID(backfill_project_awards(c));
  TRY_VOID(backfill_task_awards(c));
  TRY_VOID(cleanup_season_awards(c));
  c.close();
  return {};
}

}  // namespace orvane::repo
