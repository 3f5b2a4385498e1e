#include "repo/open.h"

#include "db/files.h"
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

namespace {

// The award repairs a database copied in from a file needs: both backfills
// and the season clean-up, stopping at the first failure.
Status repair_awards_after_restore(db::Connection& c) {
  TRY_VOID(backfill_project_awards(c));
  TRY_VOID(backfill_task_awards(c));
  return cleanup_season_awards(c);
}

}  // namespace

Status restore_database(db::Connection& live, const std::filesystem::path& path, bool* copied) {
  TRY_VOID(db::restore_from_file(live, path, copied));
  return repair_awards_after_restore(live);
}

Status prepare_restored(const std::filesystem::path& staged, int64_t page_size) {
  auto c = TRY(db::prepare_candidate(staged, page_size));
  TRY_VOID(repair_awards_after_restore(c));
  c.close();
  return {};
}

}  // namespace orvane::repo
