// The repairs of the award tables (repo/awards.h): at open, after a restore or
// an import, and when the season length changes. They may touch any season.
#pragma once

#include <cstdint>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// Each runs its own transaction; the caller holds none.

// Brings the current season's milestone awards of the live projects in line
// with their progress and priority; once per database for all projects (flag
// sync_meta awards_backfilled), then at every open for the projects that hold
// an award of the current season. A failure rolls back and leaves the flag.
Status backfill_project_awards(db::Connection& c);

// Gives every live done task its award for the season of its done time, once
// per database (flag sync_meta task_awards_backfilled).
Status backfill_task_awards(db::Connection& c);

// Sets every award whose points differ from the point rule to the right
// value (rev + 1, is_dirty = 1, a change-log row each); answers how many.
Result<int64_t> rescore_awards(db::Connection& c);

// After a restore: removes the current season's awards that no longer
// qualify, brings the live projects' and done tasks' awards in line, then
// runs rescore_awards.
Status cleanup_season_awards(db::Connection& c);

// Stores the season length (normalised) and re-files every award under the
// season of its grant time in that length: of awards that then share a key
// the earliest stays. Then the current season is brought in line without
// minting points for old work: only awards filed in the current season before
// the change may be revoked, only projects holding an award of the new current
// season are synced, and done tasks are synced at their own done time. One
// transaction; answers the rank afterwards.
Result<RankStatus> set_season_months(db::Connection& c, int64_t months);

}  // namespace orvane::repo
