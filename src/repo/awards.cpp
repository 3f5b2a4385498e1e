#include "repo/awards.h"

namespace orvane::repo {

// Not built yet: the award rules land with the rewards work. Answering
// success keeps opening and restoring working meanwhile.
Status backfill_project_awards(db::Connection&) { return {}; }
Status backfill_task_awards(db::Connection&) { return {}; }
Status rescore_awards(db::Connection&) { return {}; }
Status cleanup_season_awards(db::Connection&) { return {}; }

// The reward hooks of the project and task writes: no awards yet.
Result<RankStatus> current_rank_status(db::Connection&) {
  RankStatus r;
  r.tier = "Đồng";
  r.label = "Đồng 1";
  return r;
}
Result<MilestoneSync> sync_project_awards(db::Transaction&, const std::string&, int64_t, int64_t, int64_t) {
  return MilestoneSync{};
}
Status sync_task_award(db::Transaction&, const std::string&, const std::string&, const std::string&, bool, int64_t) {
  return {};
}
Result<std::vector<int64_t>> project_milestones_of(db::Connection&, const std::string&) {
  return std::vector<int64_t>{};
}
Status refresh_achievements(db::Connection&) { return {}; }

}  // namespace orvane::repo
