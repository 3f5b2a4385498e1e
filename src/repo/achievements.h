// The twelve achievements. The caller holds the database mutex.
#pragma once

#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// Records newly reached achievements, then lists all twelve in their fixed order.
Result<std::vector<AchievementProgress>> list_achievements(db::Connection& conn);

}  // namespace orvane::repo
