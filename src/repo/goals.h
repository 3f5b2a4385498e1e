// Weekly and monthly point goals. The caller holds the database mutex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

struct GoalPeriod {
  int64_t start = 0;  // ms of local midnight opening the period
  int64_t end = 0;    // ms of local midnight opening the next one
};

// The local week (from Monday) or month ("week", anything else a month) that
// holds `at`. A skipped local midnight bounds the period at the first instant
// after the gap, a repeated one at the earlier of its two instants.
Result<GoalPeriod> goal_period_bounds(int64_t at, const std::string& kind);

// Both goals ("month" before "week"), each with the points of its period.
Result<std::vector<Goal>> list_goals(db::Connection& conn);
Result<Goal> upsert_goal(db::Connection& conn, const std::string& kind, int64_t target_points);
Status delete_goal(db::Connection& conn, const std::string& kind);

}  // namespace orvane::repo
