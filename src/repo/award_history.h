// The read side of the award tables: the newest awards, one summary per
// season, one season by project, the streak. Nothing here writes but the
// derived day index the streak reads.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// The newest awards of both tables (limit kept within 1..200), newest first,
// ties by the greater id.
Result<std::vector<AwardItem>> recent_awards(db::Connection& c, int64_t limit);
// One summary per season with awards, newest first; the current season is
// always among them (in front, with zeros, when it holds no award).
Result<std::vector<SeasonSummary>> season_summaries(db::Connection& c);
// One season: its summary and its projects, most points first.
Result<SeasonDetail> season_detail(db::Connection& c, int64_t season);
// Runs of local days with an award instant (kept activity or a present award).
Result<Streak> award_streak(db::Connection& c);

}  // namespace orvane::repo
