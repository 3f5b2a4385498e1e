// Points for project milestones and finished tasks: the award tables.
//
// For now only what the open sequence and the restore call; the award rules
// themselves land with the rewards work, and until then these answer success
// without touching the database (so no backfill flag is set before the real
// backfill has run).
#pragma once

#include "core/error.h"
#include "db/sqlite.h"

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

}  // namespace orvane::repo
