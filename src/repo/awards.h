// Points for project milestones and finished tasks: the award tables.
//
// For now only what the open sequence and the restore call; the award rules
// themselves land with the rewards work, and until then these answer success
// without touching the database (so no backfill flag is set before the real
// backfill has run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// Brings the current season's milestone awards of the live projects in line
// with their progress and priority; once per database for all projects (flag
// sync_meta awards_backfilled), then at every open for the projects that hold
// an award of the current season. One transaction; a failure rolls back.
Status backfill_project_awards(db::Connection& c);

// Gives every live done task its award for the season of its done time, once
// per database (flag sync_meta task_awards_backfilled). One transaction.
Status backfill_task_awards(db::Connection& c);

// Sets every award whose points differ from the point rule to the right
// value (rev + 1, is_dirty = 1, a change-log row each). One transaction.
Status rescore_awards(db::Connection& c);

// After a restore: removes the current season's awards that no longer
// qualify, brings the live projects' and done tasks' awards in line, then
// runs rescore_awards.
Status cleanup_season_awards(db::Connection& c);

// ---- what the writes of projects and tasks call, at their places
// Until the award rules land these change nothing: the rank reads as the
// bottom of the ladder with 0 points, so every reward is null.

// What sync_project_awards did in the season of its time.
struct MilestoneSync {
  std::vector<int64_t> granted;  // milestones inserted or re-priced, ascending
  std::vector<int64_t> revoked;  // milestones whose award was deleted
};

// The rank of the current season; writes nothing.
Result<RankStatus> current_rank_status(db::Connection& c);
// Inside the caller's transaction: brings the project's milestone awards of
// the season of `now` in line with `progress` (-1 withdraws all of them).
Result<MilestoneSync> sync_project_awards(db::Transaction& tx, const std::string& project_id, int64_t progress,
                                          int64_t priority, int64_t now);
// Inside the caller's transaction: grants (done) or withdraws the task's award
// of the season of `now`.
Status sync_task_award(db::Transaction& tx, const std::string& task_id, const std::string& project_id,
                       const std::string& title, bool done, int64_t now);
// Milestones the project holds in the current season, ascending.
Result<std::vector<int64_t>> project_milestones_of(db::Connection& c, const std::string& project_id);
// Records newly reached achievements; runs after a write's commit.
Status refresh_achievements(db::Connection& c);

}  // namespace orvane::repo
