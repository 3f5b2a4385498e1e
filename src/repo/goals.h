// Weekly and monthly point goals. The caller holds the database mutex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

Result<std::vector<Goal>> list_goals(db::Connection& conn);
Result<Goal> upsert_goal(db::Connection& conn, const std::string& kind, int64_t target_points);
Status delete_goal(db::Connection& conn, const std::string& kind);

}  // namespace orvane::repo
