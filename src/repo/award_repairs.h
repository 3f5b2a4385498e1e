// Inside the award repairs, and shared with the change of season length: the
// current season brought in line with its projects and tasks.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::repo {

// How bring_current_season_in_line treats the awards of the current season.
struct InLine {
  // When set, only these project and task awards may be revoked (those that
  // were filed in the current season before the call); otherwise any award of
  // the season.
  const std::set<std::string>* revocable_projects = nullptr;
  const std::set<std::string>* revocable_tasks = nullptr;
  // Only the live projects that hold an award of the season after the
  // revocations are synced; otherwise every live project.
  bool holders_only = false;
};

// Inside a transaction: removes the current season's awards whose project or
// task no longer qualifies, then syncs the live projects (at `now`) and every
// live done task at its own done time, so old work earns only in the season
// it was done in.
Status bring_current_season_in_line(db::Transaction& tx, int64_t now, const InLine& how);

}  // namespace orvane::repo
