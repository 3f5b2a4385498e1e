/*
 * Turns project progress and finished tasks into award rows, and the points of one season's rows
 * into a rank. A write takes current_rank_status first, runs one of the syncs in its transaction,
 * then hands the earlier status to build_award_outcome, which reads the rank again and reports the
 * difference. All three steps need the same instant, since it picks the season. The syncs never
 * touch the totals themselves: temp triggers on both award tables carry each row change into the
 * sum that the next rank read looks up.
 */
#include "repo/awards.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "core/local_time.h"
#include "repo/common.h"
#include "repo/meta.h"

namespace orvane::repo {

namespace {

// Eight tiers of three divisions make up the kRankCount ranks; the code below indexes this array
// with rank / 3, so a change to one needs the other.
constexpr std::array<const char*, 8> kTierNames = {"Đồng",      "Bạc",     "Vàng",       "Bạch Kim",
                                                   "Kim Cương", "Cao Thủ", "Chiến Thần", "Chúa Tể"};

// How many points rank `index` spans: tier t's three ranks are 60 * (t + 1) wide.
constexpr int64_t rank_width(int64_t index) { return 60 * (index / 3 + 1); }

// Lower thresholds of the 24 ranks.
constexpr std::array<int64_t, kRankCount> kThresholds = [] {
  // Each entry is the sum of the widths before it: 0, 60, 120, then 180, 300, 420, then 540, up to
  // 6000 for the last rank. The strict rise is what lets build_rank_status stop at the first match
  // from the top.
  std::array<int64_t, kRankCount> t{};
  int64_t at = 0;
  for (int64_t i = 0; i < kRankCount; ++i) {
    t[i] = at;
    at += rank_width(i);
  }
  return t;
}();

// May with 3-month seasons gives (5 - 1) / 3 + 1 = 2, so 2026 yields the key 202602. With 9
// months, October to December form a short second season. Keys of different season lengths are not
// comparable.
int64_t key_of_wall(const local_time::Wall& w, int64_t months) {
  const int64_t len = normalize_season_months(months);
  return w.year * 100 + (w.month - 1) / len + 1;
}

// A single-row look-up of an award's id: none only for "no row"; every other
// failure is returned, so it rolls the caller's transaction back instead of
// counting as a missing award.
template <class... A>
Result<std::optional<std::string>> award_id(db::Connection& c, std::string_view sql, const A&... args) {
  auto st = TRY(c.prepare_cached(sql));
  TRY_VOID(st.bind_all(args...));
  const bool row = TRY(st.step());
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>(st.text(0));
}

}  // namespace

// ------------------------------------------------------------ seasons, ladder

int64_t normalize_season_months(int64_t months) {
  // Also keeps zero and negative lengths out of the division in key_of_wall.
  return months == 3 || months == 4 || months == 6 || months == 9 ? months : 12;
}

// The bonus is added after the doubling, so priority 1 gives 35 points, and 65 at milestone 100;
// priority 2 gives 25 and 45, others 17 and 29.
int64_t milestone_points(int64_t priority, int64_t milestone) {
  const int64_t base = priority == 1 ? 30 : priority == 2 ? 20 : 12;
  return (milestone == 100 ? base * 2 : base) + kMilestoneBonusPoints;
}

int64_t rank_threshold(int64_t index) {
  return kThresholds[static_cast<std::size_t>(std::clamp<int64_t>(index, 0, 23))];
}

std::string rank_label(int64_t index) {
  // Index 4 is tier 4 / 3 = 1, division 4 % 3 + 1 = 2: "Bạc 2".
  index = std::clamp<int64_t>(index, 0, 23);
  return std::string(kTierNames[static_cast<std::size_t>(index / 3)]) + " " + std::to_string(index % 3 + 1);
}

int64_t current_season_key(int64_t months) {
  // The clock of the machine (or the pinned one) always converts; the epoch
  // stands in should the zone refuse it.
  auto w = local_time::wall_of(now_ms());
  return key_of_wall(w.value_or(local_time::Wall{}), months);
}

int64_t season_key_of(int64_t at, int64_t months) {
  auto w = local_time::wall_of(at);
  if (!w) return current_season_key(months);
  return key_of_wall(*w, months);
}

std::optional<int64_t> season_end_of(int64_t season, int64_t months) {
  const int64_t len = normalize_season_months(months);
  const int64_t year = season / 100;
  const int64_t n = season % 100;
  // The remainder takes the sign of the key, so a negative key shows up here as a negative season
  // number.
  if (n < 0) return std::nullopt;
  // The last month of the season, counted from January. Key 202602 at 3 months gives 6, so the end
  // is 1 July 2026; 202604 gives 12 and moves on to 1 January 2027. The second 9-month season
  // gives 18 and also ends at the new year.
  const int64_t last = n * len;  // n <= 99, so no overflow
  std::optional<local_time::Resolved> end =
      last < 12 ? local_time::resolve(year, static_cast<int>(last) + 1, 1) : local_time::resolve(year + 1, 1, 1);
  if (!end) return std::nullopt;
  return end->ms;
}

std::string season_label(int64_t season, int64_t months) {
  const int64_t len = normalize_season_months(months);
  const int64_t year = season / 100;
  if (len == 12) return std::to_string(year);
  const int64_t n = season % 100;
  const int64_t first = (n - 1) * len + 1;
  // Cuts the short second season of the 9-month length at December: T10 to T12, not T18.
  const int64_t last = std::min<int64_t>(n * len, 12);
  return std::to_string(year) + " \u00b7 kỳ " + std::to_string(n) + " (T" + std::to_string(first) + "\u2013T" +
         std::to_string(last) + ")";
}

// For 350 points the scan stops at threshold 300, index 4: 50 points into a rank 120 wide, 70 to
// the next. Rank 0 is never tested but is the starting value, so totals below 60, negative ones
// included, land there.
RankStatus build_rank_status(int64_t points, int64_t season, int64_t months, int64_t now) {
  RankStatus r;
  int64_t index = 0;
  for (int64_t i = kRankCount - 1; i > 0; --i)
    if (points >= kThresholds[static_cast<std::size_t>(i)]) {
      index = i;
      break;
    }
  // A negative total is shown as 0, which also keeps points_into_rank from going below zero.
  r.points = std::max<int64_t>(points, 0);
  r.index = index;
  r.tier_index = index / 3;
  r.division = index % 3 + 1;
  r.tier = kTierNames[static_cast<std::size_t>(r.tier_index)];
  r.label = rank_label(index);
  r.is_max = index == kRankCount - 1;
  // The top rank has no upper bound: progress within it is 0, and step, points_to_next and
  // next_label are left unset.
  r.points_into_rank = r.is_max ? 0 : r.points - kThresholds[static_cast<std::size_t>(index)];
  if (!r.is_max) {
    r.step = rank_width(index);
    r.points_to_next = std::max<int64_t>(*r.step - r.points_into_rank, 0);
    r.next_label = rank_label(index + 1);
  }

  r.season = season;
  r.season_months = normalize_season_months(months);
  r.season_label = season_label(season, months);
  r.season_end = season_end_of(season, months);
  if (r.season_end) {
    // Whole days between the two local wall readings, truncated toward zero.
    auto end = local_time::wall_of(*r.season_end);
    auto at = local_time::wall_of(now);
    // Subtracting wall readings rather than instants makes a 23 or 25 hour day at a clock change
    // count as one day.
    if (end && at) r.days_left = (local_time::wall_seconds(*end) - local_time::wall_seconds(*at)) / 86400;
  }
  // With less than a day to go days_left is 0, which still counts as ending soon.
  r.ending_soon = r.days_left >= 0 && r.days_left <= 15;
  return r;
}

RankStatus build_rank_status(int64_t points, int64_t season, int64_t months) {
  return build_rank_status(points, season, months, now_ms());
}

// ------------------------------------------------------------ status, outcome

namespace {

// Season totals of both award tables, kept in the connection's temp schema by
// triggers, so that reading the rank before and after every write costs a
// key look-up instead of a sum over the season's awards. Made on first use and
// again after another connection's commit; the temp schema (and so its
// triggers) lives and dies with the connection, and its changes commit and
// roll back with the write that caused them.
constexpr const char* kTotalsObjects[] = {"award_season_points", "award_points_pa_ins", "award_points_pa_del",
                                          "award_points_pa_upd", "award_points_ta_ins", "award_points_ta_del",
                                          "award_points_ta_upd"};

// The triggers of one award table `@table`, named award_points_@tag_...
constexpr std::string_view kTotalsTriggers = R"(
CREATE TEMP TRIGGER award_points_@tag_ins AFTER INSERT ON main.@table BEGIN
  INSERT INTO award_season_points (season, points) VALUES (NEW.season, NEW.points)
    ON CONFLICT (season) DO UPDATE SET points = points + excluded.points;
END;
CREATE TEMP TRIGGER award_points_@tag_del AFTER DELETE ON main.@table BEGIN
  UPDATE award_season_points SET points = points - OLD.points WHERE season = OLD.season;
END;
CREATE TEMP TRIGGER award_points_@tag_upd AFTER UPDATE OF points, season ON main.@table BEGIN
  UPDATE award_season_points SET points = points - OLD.points WHERE season = OLD.season;
  INSERT INTO award_season_points (season, points) VALUES (NEW.season, NEW.points)
    ON CONFLICT (season) DO UPDATE SET points = points + excluded.points;
END;)";

// Fills in both placeholders in one pass, so inserted text is not scanned again. The resulting
// names, such as award_points_pa_ins, must match kTotalsObjects, by which ensure_season_totals
// looks for them.
std::string totals_triggers(std::string_view table, std::string_view tag) {
  std::string out;
  for (std::size_t at = 0; at < kTotalsTriggers.size();) {
    if (kTotalsTriggers.compare(at, 6, "@table") == 0) {
      out += table;
      at += 6;
    } else if (kTotalsTriggers.compare(at, 4, "@tag") == 0) {
      out += tag;
      at += 4;
    } else {
      out += kTotalsTriggers[at++];
    }
  }
  return out;
}

// The closing INSERT seeds the totals from rows that existed before the triggers. UNION ALL
// matters: a plain UNION would fold equal pairs, so two 5-point tasks of one season would count as
// 5 instead of 10.
const std::string& totals_schema() {
  static const std::string sql =
      "\nCREATE TEMP TABLE award_season_points (season INTEGER PRIMARY KEY, points INTEGER NOT NULL);" +
      totals_triggers("project_awards", "pa") + totals_triggers("task_awards", "ta") + R"(
INSERT INTO award_season_points (season, points)
  SELECT season, SUM(points) FROM (SELECT season, points FROM main.project_awards
                                   UNION ALL SELECT season, points FROM main.task_awards)
  GROUP BY season;
)";
  return sql;
}

// The cache counts as present only when all the listed objects exist; a partial set is treated as
// missing. A name added to kTotalsObjects without a matching object in totals_schema would keep
// the count short for good.
Status ensure_season_totals(db::Connection& c) {
  static const std::string count = [] {
    std::string names;
    for (const char* name : kTotalsObjects) names += std::string(names.empty() ? "'" : ", '") + name + "'";
    return "SELECT COUNT(*) FROM temp.sqlite_master WHERE name IN (" + names + ")";
  }();
  const int64_t present = TRY(c.query_int_cached(count));
  return keep_temp_cache(c, "award_totals", present == static_cast<int64_t>(std::size(kTotalsObjects)), [&] {
    return remake_temp_objects(c, "award_totals", "award_season_points", kTotalsObjects, totals_schema());
  });
}

}  // namespace

Result<RankStatus> current_rank_status(db::Connection& c, int64_t now) {
  const int64_t months = season_months(c);
  const int64_t season = season_key_of(now, months);
  // Must come before the query, which names a temp table that a new connection does not have yet.
  TRY_VOID(ensure_season_totals(c));
  // A season without awards may have no totals row; the inner SELECT is then NULL and COALESCE
  // makes it 0.
  const int64_t points = TRY(c.query_int_cached(
      "SELECT COALESCE((SELECT points FROM temp.award_season_points WHERE season = ?1), 0)", season));
  return build_rank_status(points, season, months, now);
}

Result<RankStatus> current_rank_status(db::Connection& c) { return current_rank_status(c, now_ms()); }

// `now` must be the instant `before` was read with; across a season boundary the difference would
// compare two unrelated totals.
Result<std::optional<AwardOutcome>> build_award_outcome(db::Connection& c, const RankStatus& before,
                                                        const MilestoneSync& sync, int64_t now) {
  RankStatus after = TRY(current_rank_status(c, now));
  // The lists are tested besides the points, so a sync that granted or revoked something is
  // reported even at an equal total.
  if (after.points == before.points && sync.granted.empty() && sync.revoked.empty())
    return std::optional<AwardOutcome>{};
  AwardOutcome o;
  o.points = after.points - before.points;
  o.milestones = sync.granted;
  o.revoked = sync.revoked;
  // Compares ranks, not tiers, so a step from division 1 to 2 of one tier is a promotion too.
  if (after.index > before.index) o.promoted_from = before.label;
  if (after.index < before.index) o.demoted_from = before.label;
  // Moved last, after the points and index of `after` have been read.
  o.rank = std::move(after);
  return std::optional<AwardOutcome>(std::move(o));
}

// ------------------------------------------------------------ the two syncs

Result<MilestoneSync> sync_project_awards(db::Transaction& tx, const std::string& project_id, int64_t progress,
                                          int64_t priority, int64_t now) {
  db::Connection& c = tx.conn();
  const int64_t season = season_key_of(now, season_months(c));
  MilestoneSync out;

  struct Held {
    std::string id;
    int64_t milestone;
  };
  // The rows are collected before any is deleted, because SQLite does not define what a running
  // SELECT returns once its table changes. If progress falls from 85 to 55, milestones 60 and 80
  // land here while 20 and 40 stay. With progress -1 every held milestone does, and the loop
  // further down stops at once.
  std::vector<Held> above;
  {
    auto st = TRY(c.prepare_cached(
        "SELECT id, milestone FROM project_awards WHERE project_id = ?1 AND milestone > ?2 AND season = ?3"));
    TRY_VOID(st.bind_all(project_id, progress, season));
    while (TRY(st.step())) above.push_back({st.text(0), st.int64(1)});
  }
  for (const auto& a : above) {
    TRY_VOID(c.execute_cached("DELETE FROM project_awards WHERE id = ?1", a.id));
    TRY_VOID(log_change(tx, "award", a.id, "delete", std::nullopt, now));
    out.revoked.push_back(a.milestone);
  }

  for (int64_t m : kMilestones) {
    // Relies on kMilestones being in ascending order.
    if (m > progress) break;
    const int64_t points = milestone_points(priority, m);
    auto st = TRY(c.prepare_cached(
        "SELECT id, points FROM project_awards WHERE project_id = ?1 AND milestone = ?2 AND season = ?3"));
    TRY_VOID(st.bind_all(project_id, m, season));
    if (TRY(st.step())) {
      // An award already at the right price is neither written, logged nor listed, so repeating a
      // sync changes nothing. A move from priority 3 to 4 ends here too, as both give the same
      // points.
      if (st.int64(1) == points) continue;
      // The id is copied out before the reset, after which the row can no longer be read.
      const std::string id = st.text(0);
      TRY_VOID(st.reset());
      TRY_VOID(c.execute_cached(
          "UPDATE project_awards SET points = ?2, priority = ?3, rev = rev + 1, is_dirty = 1 WHERE id = ?1", id, points,
          priority));
      TRY_VOID(log_change(tx, "award", id, "update", std::nullopt, now));
    } else {
      const std::string id = new_id();
      TRY_VOID(c.execute_cached(
          "INSERT INTO project_awards (id, project_id, project_name, milestone, points, priority, season, "
          "awarded_at) VALUES (?1, ?2, COALESCE((SELECT name FROM projects WHERE id = ?2), ''), ?3, ?4, ?5, ?6, ?7)",
          id, project_id, m, points, priority, season, now));
      // A jump from 0 to 60 grants three milestones with the same `now`; OR IGNORE lets the
      // repeated instant pass instead of failing the write.
      TRY_VOID(c.execute_cached("INSERT OR IGNORE INTO award_activity (awarded_at) VALUES (?1)", now));
      TRY_VOID(log_change(tx, "award", id, "insert", std::nullopt, now));
    }
    // Reached by new and re-priced awards alike.
    out.granted.push_back(m);
  }
  return out;
}

Status sync_task_award(db::Transaction& tx, const std::string& task_id, const std::string& project_id,
                       const std::string& title, bool done, int64_t at) {
  return sync_task_award(tx, task_id, project_id, title, done, at, at);
}

Status sync_task_award(db::Transaction& tx, const std::string& task_id, const std::string& project_id,
                       const std::string& title, bool done, int64_t at, int64_t logged_at) {
  db::Connection& c = tx.conn();
  const int64_t months = season_months(c);
  const int64_t season = season_key_of(at, months);
  // Looks only in the season of `at`: a task finished in one season and reopened in the next keeps
  // the earlier award.
  const auto held = TRY(award_id(c, "SELECT id FROM task_awards WHERE task_id = ?1 AND season = ?2", task_id, season));
  // Hands over the same `months` and `at` as the look-up, so the award lands in the season just
  // found empty.
  if (done && !held) return grant_task_award(c, task_id, project_id, std::nullopt, title, months, at, logged_at);
  if (!done && held) {
    TRY_VOID(c.execute_cached("DELETE FROM task_awards WHERE id = ?1", *held));
    return log_change(tx, "task_award", *held, "delete", std::nullopt, logged_at);
  }
  // The award already matches the task's state, so nothing is written or logged.
  return {};
}

// Inserts without looking for an existing award; the caller must have ruled one out, as
// sync_task_award does. Project name and task title are stored in the row itself, so reading an
// award does not depend on the project or task row.
Status grant_task_award(db::Connection& c, std::string_view task_id, std::string_view project_id,
                        std::optional<std::string_view> project_name, std::string_view title, int64_t season_months,
                        int64_t at, int64_t logged_at) {
  const std::string id = new_id();
  // COALESCE reads the project only when no name is given.
  TRY_VOID(c.execute_cached(
      "INSERT INTO task_awards (id, task_id, project_id, project_name, task_title, points, season, awarded_at) "
      "VALUES (?1, ?2, ?3, COALESCE(?4, (SELECT name FROM projects WHERE id = ?3), ''), ?5, ?6, ?7, ?8)",
      id, task_id, project_id, project_name, title, kTaskAwardPoints, season_key_of(at, season_months), at));
  // Records the grant instant, not `logged_at`: a task re-granted by a restore counts as activity
  // at the time it was done.
  TRY_VOID(c.execute_cached("INSERT OR IGNORE INTO award_activity (awarded_at) VALUES (?1)", at));
  return log_change(c, "task_award", id, "insert", std::nullopt, logged_at);
}

Result<std::vector<int64_t>> project_milestones_of(db::Connection& c, const std::string& project_id) {
  // Uses the clock at the time of the call, so right after a season change the list is empty until
  // something is granted in the new season.
  const int64_t season = current_season_key(season_months(c));
  auto st =
      TRY(c.prepare("SELECT milestone FROM project_awards WHERE project_id = ?1 AND season = ?2 ORDER BY milestone"));
  TRY_VOID(st.bind_all(project_id, season));
  std::vector<int64_t> out;
  while (TRY(st.step())) out.push_back(st.int64(0));
  return out;
}

}  // namespace orvane::repo
