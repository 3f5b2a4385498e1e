// The twelve achievements. The caller holds the database mutex.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// The current value of an achievement (0 for an unknown id).
Result<int64_t> achievement_progress(db::Connection& conn, std::string_view id);

// Records newly reached achievements; runs after a write's commit.
Status refresh_achievements(db::Connection& conn);

// After a committed write of `entity` ("project", "task", "note"): records
// newly reached achievements. A failure is only logged: the write stands.
void refresh_achievements_after(db::Connection& conn, std::string_view entity);

// Records newly reached achievements, then lists all twelve in their fixed order.
Result<std::vector<AchievementProgress>> list_achievements(db::Connection& conn);

}  // namespace orvane::repo
