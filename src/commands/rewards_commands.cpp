// Commands of ranks, seasons, goals and achievements: bodies and table entries.
#include <optional>
#include <string>
#include <vector>

#include "commands/call.h"
#include "repo/achievements.h"
#include "repo/award_history.h"
#include "repo/award_repairs.h"
#include "repo/awards.h"
#include "repo/goals.h"
#include "repo/records.h"

namespace orvane::commands {
namespace {

using namespace orvane::repo;

// Reading bodies like this one go through with_db; those that may change rows go through
// with_write, which puts the repository call inside a write transaction.
Result<RankStatus> rank_status(AppState& state) {
  return with_db(state, [&](db::Connection& c) { return repo::current_rank_status(c); });
}

Result<Streak> rank_streak(AppState& state) {
  return with_db(state, [&](db::Connection& c) { return repo::award_streak(c); });
}

// An absent or null limit asks for 20; a given one goes on unchanged (the
// repository clamps it).
Result<std::vector<AwardItem>> awards_recent(AppState& state, std::optional<int64_t> limit) {
  return with_db(state, [&](db::Connection& c) { return repo::recent_awards(c, limit.value_or(20)); });
}

Result<std::vector<SeasonSummary>> rank_seasons(AppState& state) {
  return with_db(state, [&](db::Connection& c) { return repo::season_summaries(c); });
}

// The season number goes on unchecked, so what an unknown one gives is settled in season_detail.
Result<SeasonDetail> rank_season_detail(AppState& state, int64_t season) {
  return with_db(state, [&](db::Connection& c) { return repo::season_detail(c, season); });
}

// Answers with a RankStatus, the same type rank_status gives, so the caller gets a status from the
// write itself.
Result<RankStatus> rank_set_season_months(AppState& state, int64_t months) {
  return with_write(state, [&](db::Connection& c) { return repo::set_season_months(c, months); });
}

Result<std::vector<Goal>> goals_list(AppState& state) {
  return with_db(state, [&](db::Connection& c) { return repo::list_goals(c); });
}

// Neither the kind nor the points are checked here; an error from upsert_goal reaches the caller
// unchanged.
Result<Goal> goal_upsert(AppState& state, const std::string& kind, int64_t target_points) {
  return with_write(state, [&](db::Connection& c) { return repo::upsert_goal(c, kind, target_points); });
}

// A Status carries no value, so success tells only that delete_goal returned no error.
Status goal_delete(AppState& state, const std::string& kind) {
  return with_write(state, [&](db::Connection& c) { return repo::delete_goal(c, kind); });
}

// Unlike the other listing bodies this one runs under with_write, so list_achievements has a write
// transaction around it; with_db alone would not open one.
Result<std::vector<AchievementProgress>> achievements_list(AppState& state) {
  return with_write(state, [&](db::Connection& c) { return repo::list_achievements(c); });
}

}  // namespace

// Pairs each command name with its body. The descriptors after a body match its parameters after
// state by position, and their quoted keys are the argument names in the request: "targetPoints"
// feeds target_points. Reordering a body's parameters means reordering its descriptors too.
std::vector<Command> reward_commands() {
  return {
      {"rank_status", [](Call& c) { c.run(rank_status); }},
      {"rank_streak", [](Call& c) { c.run(rank_streak); }},
      {"awards_recent", [](Call& c) { c.run(awards_recent, opt_integer{"limit"}); }},
      {"rank_seasons", [](Call& c) { c.run(rank_seasons); }},
      {"rank_season_detail", [](Call& c) { c.run(rank_season_detail, integer{"season"}); }},
      {"rank_set_season_months", [](Call& c) { c.run(rank_set_season_months, integer{"months"}); }},
      {"goals_list", [](Call& c) { c.run(goals_list); }},
      {"goal_upsert", [](Call& c) { c.run(goal_upsert, text{"kind"}, integer{"targetPoints"}); }},
      {"goal_delete", [](Call& c) { c.run(goal_delete, text{"kind"}); }},
      {"achievements_list", [](Call& c) { c.run(achievements_list); }},
  };
}

}  // namespace orvane::commands
