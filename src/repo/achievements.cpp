/*
 * Measures a fixed table of goals against counts in the database and records when each is first
 * reached. A refresh reads which goals already have a row, measures the others and inserts those
 * at their target; a listing refreshes first, then reports every goal with its progress and unlock
 * time. Rows are only added here, so an unlock outlasts the projects or notes that earned it.
 */
#include "repo/achievements.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>

#include "repo/award_history.h"
#include "repo/awards.h"
#include "repo/common.h"

namespace orvane::repo {

namespace {

struct Achievement {
  // Also the id of the stored row: a renamed one would lose its unlock and have to be earned
  // again.
  std::string_view id;
  int64_t target;
  const char* sql;  // null: the longest streak
};

constexpr const char* kLiveProjects = "SELECT COUNT(*) FROM projects WHERE deleted_at IS NULL";
// SUM over an empty table is NULL, and NULL plus a number is NULL, hence a COALESCE for each sum:
// 40 and no task awards make 40.
constexpr const char* kPoints =
    "SELECT COALESCE((SELECT SUM(points) FROM project_awards), 0) + COALESCE((SELECT SUM(points) FROM task_awards), 0)";
constexpr const char* kLiveNotes = "SELECT COUNT(*) FROM notes WHERE deleted_at IS NULL";

// Fixed, in the order of refreshing and listing.
constexpr Achievement kAchievements[] = {
    {"first_project", 1, kLiveProjects},
    {"projects_10", 10, kLiveProjects},
    {"first_release", 1,
     "SELECT COUNT(*) FROM projects WHERE deleted_at IS NULL AND (completed_at IS NOT NULL OR status = 'released')"},
    {"first_milestone", 1, "SELECT COUNT(*) FROM project_awards"},
    {"points_500", 500, kPoints},
    {"points_2000", 2000, kPoints},
    {"streak_7", 7, nullptr},
    {"streak_30", 30, nullptr},
    {"notes_10", 10, kLiveNotes},
    {"notes_100", 100, kLiveNotes},
    {"tasks_50", 50, "SELECT COUNT(*) FROM tasks WHERE done_at IS NOT NULL AND deleted_at IS NULL"},
    {"journal_7", 7, "SELECT COUNT(*) FROM notes WHERE is_journal = 1 AND deleted_at IS NULL"},
};

Result<std::map<std::string, int64_t>> unlocked(db::Connection& c) {
  auto st = TRY(c.prepare_cached("SELECT id, unlocked_at FROM achievements"));
  std::map<std::string, int64_t> out;
  while (TRY(st.step())) out.emplace(TRY(col_text(st, 0)), TRY(col_int(st, 1)));
  return out;
}

}  // namespace

// The value is not capped at the target, and an unknown id answers 0, not an error.
Result<int64_t> achievement_progress(db::Connection& c, std::string_view id) {
  for (const auto& a : kAchievements) {
    if (a.id != id) continue;
    if (!a.sql) return TRY(award_streak(c)).longest;
    auto st = TRY(c.prepare_cached(a.sql));
    if (!TRY(st.step())) return fail(db::binding_error("Query returned no rows"));
    return col_int(st, 0);
  }
  return int64_t{0};
}

Status refresh_achievements(db::Connection& c) {
  const int64_t now = now_ms();
  // An unlocked achievement stays unlocked with its first time, so only the
  // locked ones need their value (the streak is the costly one).
  const auto done = TRY(unlocked(c));
  std::optional<int64_t> longest;  // the two streak achievements share one reading
  for (const auto& a : kAchievements) {
    if (done.contains(std::string(a.id))) continue;
    int64_t value = 0;
    if (a.sql) {
      value = TRY(achievement_progress(c, a.id));
    } else {
      if (!longest) longest = TRY(award_streak(c)).longest;
      value = *longest;
    }
    // OR IGNORE keeps the earlier time if another connection added the row after `done` was read.
    if (value >= a.target)
      TRY_VOID(c.execute_cached("INSERT OR IGNORE INTO achievements (id, unlocked_at) VALUES (?1, ?2)", a.id, now));
  }
  return {};
}

// A failure ends here as a line on stderr; what it left locked is measured again at the next
// refresh.
void refresh_achievements_after(db::Connection& c, std::string_view entity) {
  if (auto r = refresh_achievements(c); !r)
    std::fprintf(stderr, "Không refresh được achievement sau %.*s mutation: %s\n", static_cast<int>(entity.size()),
                 entity.data(), r.error().display().c_str());
}

Result<std::vector<AchievementProgress>> list_achievements(db::Connection& c) {
  TRY_VOID(refresh_achievements(c));
  const auto done = TRY(unlocked(c));
  std::vector<AchievementProgress> out;
  for (const auto& a : kAchievements) {
    const int64_t value = TRY(achievement_progress(c, a.id));
    AchievementProgress p;
    p.id = std::string(a.id);
    if (auto it = done.find(p.id); it != done.end()) p.unlocked_at = it->second;
    // For projects_10, 12 live projects show as 10; with 8 left after deletions it shows 8, though
    // unlocked_at stays set.
    p.progress = std::min(value, a.target);
    p.target = a.target;
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace orvane::repo
