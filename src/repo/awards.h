// Points for project milestones and finished tasks: the award tables, the
// rank ladder and the seasons.
//
// Every point is a row of project_awards (milestones 20..100 of a project) or
// task_awards (5 per finished task), filed under the season key of its grant
// (local year * 100 + season number). award_activity keeps every grant
// instant, also after the award is revoked. Award rows change only inside the
// transaction of the write that caused them, each with its change-log row.
// Ordinary writes touch only the season of their own time; the repairs at
// open and after a restore (repo/award_repairs.h) may touch any season.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// ---- seasons and the ladder (pure; local time follows TZ)

inline constexpr int64_t kTaskAwardPoints = 5;
// Added to every milestone award's base (see milestone_points).
inline constexpr int64_t kMilestoneBonusPoints = 5;
inline constexpr int64_t kMilestones[] = {20, 40, 60, 80, 100};
inline constexpr int64_t kRankCount = 24;

// 3, 4, 6 and 9 as they are; anything else is 12.
int64_t normalize_season_months(int64_t months);

// Points of one milestone award: base 30 / 20 / 12 by priority (1, 2, other),
// doubled at 100, plus kMilestoneBonusPoints.
int64_t milestone_points(int64_t priority, int64_t milestone);

// Lower threshold of rank `index` (0..23).
int64_t rank_threshold(int64_t index);
// "Đồng 1" .. "Chúa Tể 3".
std::string rank_label(int64_t index);

// Season key of the local date of `at`; the season of `now_ms` when the
// calendar cannot place `at`.
int64_t season_key_of(int64_t at, int64_t months);
// Season key of the present moment.
int64_t current_season_key(int64_t months);

// First instant of the season after `season`: local midnight of the first day
// of the next season's first month. A skipped midnight gives the first instant
// after the gap, a repeated one the earlier of the two; none for a key the
// calendar cannot hold (negative season number, year far out).
std::optional<int64_t> season_end_of(int64_t season, int64_t months);
// "2026 · kỳ 2 (T4–T6)", or the year alone for 12-month seasons.
std::string season_label(int64_t season, int64_t months);

// The rank and season state of `points` in `season`; daysLeft counts from `now`.
RankStatus build_rank_status(int64_t points, int64_t season, int64_t months, int64_t now);
RankStatus build_rank_status(int64_t points, int64_t season, int64_t months);

// ---- what the writes of projects and tasks call

// What sync_project_awards did in the season of its time.
struct MilestoneSync {
  std::vector<int64_t> granted;  // milestones inserted or re-priced, ascending
  std::vector<int64_t> revoked;  // milestones whose award was deleted
};

// The rank of the season of `now` (the current season when read with the
// write's own instant); writes nothing.
Result<RankStatus> current_rank_status(db::Connection& c, int64_t now);
Result<RankStatus> current_rank_status(db::Connection& c);

// Inside the caller's transaction: brings the project's milestone awards of
// the season of `now` in line with `progress` and `priority` (-1 withdraws
// all of them). Every other season stays as it is.
Result<MilestoneSync> sync_project_awards(db::Transaction& tx, const std::string& project_id, int64_t progress,
                                          int64_t priority, int64_t now);
// Inside the caller's transaction: grants (done) or withdraws the task's award
// of the season of `at`.
Status sync_task_award(db::Transaction& tx, const std::string& task_id, const std::string& project_id,
                       const std::string& title, bool done, int64_t at);
// The same with the award instant `at` apart from the change-log time
// `logged_at`: a restore re-grants a done task at its done time.
Status sync_task_award(db::Transaction& tx, const std::string& task_id, const std::string& project_id,
                       const std::string& title, bool done, int64_t at, int64_t logged_at);
// Inside the caller's transaction: grants a task that holds no award in the
// season of `at` (seasons of `season_months`) its award there, logged at
// `logged_at`. Without `project_name` the project's own name is stored.
Status grant_task_award(db::Connection& c, std::string_view task_id, std::string_view project_id,
                        std::optional<std::string_view> project_name, std::string_view title, int64_t season_months,
                        int64_t at, int64_t logged_at);

// The outcome of a write from the status read before it (with `now`, the
// write's instant) and its milestone lists: none when the points are equal
// and both lists are empty.
Result<std::optional<AwardOutcome>> build_award_outcome(db::Connection& c, const RankStatus& before,
                                                        const MilestoneSync& sync, int64_t now);

// ---- the read side

// Milestones the project holds in the current season, ascending.
Result<std::vector<int64_t>> project_milestones_of(db::Connection& c, const std::string& project_id);

}  // namespace orvane::repo
