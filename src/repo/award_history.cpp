// The read side of the award tables: the newest awards, one summary per
// season, one season by project. Nothing here writes.
#include "repo/award_history.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/local_time.h"
#include "repo/awards.h"
#include "repo/common.h"
#include "repo/meta.h"

namespace orvane::repo {

namespace {

// Reads the two award tables as one stream for the newest-first list, the season totals and the
// split of a season by project, and works out streaks from an index of active days. UNION ALL
// makes a milestone award and a task award count alike. season_summaries and season_detail both
// pass their totals through summary_of, with the season length and current key read once per call.
// award_streak calls ensure_award_days before it reads, since the temp table and triggers may not
// exist yet on this connection. Stored days and today's day both come from local_day_number, so
// they can be compared directly.
SeasonSummary summary_of(int64_t season, int64_t points, int64_t awards, int64_t projects, int64_t months,
                         int64_t current) {
  const RankStatus r = build_rank_status(points, season, months);
  return SeasonSummary{season, r.season_label, points, awards, projects, r.label, season == current};
}

}  // namespace

Result<std::vector<AwardItem>> recent_awards(db::Connection& c, int64_t limit) {
  // A limit of 0 or -5 becomes 1 and 1000 becomes 200. SQLite would take a negative LIMIT as no
  // limit.
  limit = std::clamp<int64_t>(limit, 1, 200);
  // The name stored with the award wins over the project's present name, and the LEFT JOIN keeps
  // awards whose project row is gone. ORDER BY 9 and 1 are column positions (awarded_at, id) that
  // sort the whole union, so adding or moving a column means changing them and the indexes read
  // below.
  auto st =
      TRY(c.prepare("SELECT a.id, a.project_id, "
                    "CASE WHEN a.project_name <> '' THEN a.project_name ELSE COALESCE(p.name, '') END, "
                    "'milestone', '', a.milestone, a.points, a.season, a.awarded_at "
                    "FROM project_awards a LEFT JOIN projects p ON p.id = a.project_id "
                    "UNION ALL "
                    "SELECT a.id, a.project_id, "
                    "CASE WHEN a.project_name <> '' THEN a.project_name ELSE COALESCE(p.name, '') END, "
                    "'task', a.task_title, NULL, a.points, a.season, a.awarded_at "
                    "FROM task_awards a LEFT JOIN projects p ON p.id = a.project_id "
                    "ORDER BY 9 DESC, 1 DESC LIMIT ?1"));
  TRY_VOID(st.bind(1, limit));
  std::vector<AwardItem> out;
  while (TRY(st.step())) {
    AwardItem a;
    a.id = TRY(col_text(st, 0));
    a.project_id = TRY(col_text(st, 1));
    a.project_name = TRY(col_text(st, 2));
    a.kind = TRY(col_text(st, 3));
    a.label = TRY(col_text(st, 4));
    // The task half selects NULL here, hence the optional read; the milestone half has an empty
    // label instead.
    a.milestone = TRY(col_opt_int(st, 5));
    a.points = TRY(col_int(st, 6));
    a.season = TRY(col_int(st, 7));
    a.awarded_at = TRY(col_int(st, 8));
    out.push_back(std::move(a));
  }
  return out;
}

Result<std::vector<SeasonSummary>> season_summaries(db::Connection& c) {
  // Projects are counted after the union, so one with both a milestone and a task award in a
  // season counts once, while each award adds to COUNT(*).
  auto st =
      TRY(c.prepare("SELECT season, COALESCE(SUM(points), 0), COUNT(*), COUNT(DISTINCT project_id) FROM ("
                    "SELECT season, points, project_id FROM project_awards "
                    "UNION ALL SELECT season, points, project_id FROM task_awards) "
                    "GROUP BY season ORDER BY season DESC"));
  struct Group {
    int64_t season, points, awards, projects;
  };
  std::vector<Group> groups;
  while (TRY(st.step()))
    groups.push_back({TRY(col_int(st, 0)), TRY(col_int(st, 1)), TRY(col_int(st, 2)), TRY(col_int(st, 3))});
  const int64_t months = season_months(c);
  const int64_t current = current_season_key(months);
  std::vector<SeasonSummary> out;
  const bool has_current =
      std::any_of(groups.begin(), groups.end(), [&](const Group& g) { return g.season == current; });
  // A current season without awards forms no group in the query, so its row is added by hand.
  if (!has_current) out.push_back(summary_of(current, 0, 0, 0, months, current));
  for (const auto& g : groups) out.push_back(summary_of(g.season, g.points, g.awards, g.projects, months, current));
  return out;
}

Result<SeasonDetail> season_detail(db::Connection& c, int64_t season) {
  struct Row {
    std::string id, project_id, stored_name;
    int64_t points, awarded_at;
  };
  // Filled completely before the grouping below takes pointers into it; growing it afterwards
  // could leave those pointers dangling.
  std::vector<Row> rows;
  {
    auto st = TRY(c.prepare(
        "SELECT id, project_id, project_name, points, awarded_at FROM project_awards WHERE season = ?1 "
        "UNION ALL SELECT id, project_id, project_name, points, awarded_at FROM task_awards WHERE season = ?1"));
    TRY_VOID(st.bind(1, season));
    while (TRY(st.step()))
      rows.push_back(
          {TRY(col_text(st, 0)), TRY(col_text(st, 1)), TRY(col_text(st, 2)), TRY(col_int(st, 3)), TRY(col_int(st, 4))});
  }
  const int64_t months = season_months(c);
  const int64_t current = current_season_key(months);

  struct Stat {
    SeasonProjectStat stat;
    // Points into rows. Set by the first row of the project, so it is not null once grouping ends.
    const Row* newest = nullptr;
    std::size_t first_seen = 0;
  };
  std::map<std::string, Stat> by_project;
  int64_t total = 0;
  for (const auto& r : rows) {
    total += r.points;
    auto [it, fresh] = by_project.try_emplace(r.project_id);
    Stat& s = it->second;
    if (fresh) {
      s.stat.project_id = r.project_id;
      // Read after the insertion, so the first project gets 1, the second 2. It keeps the order of
      // the rows, which the map, sorted by project id, loses.
      s.first_seen = by_project.size();
    }
    s.stat.points += r.points;
    s.stat.awards += 1;
    // The first award sets the time outright, so the field's initial value takes no part in the
    // maximum.
    s.stat.last_awarded_at = s.stat.awards == 1 ? r.awarded_at : std::max(s.stat.last_awarded_at, r.awarded_at);
    // Equal times go to the greater id, so the fallback name does not depend on row order.
    if (!s.newest || r.awarded_at > s.newest->awarded_at ||
        (r.awarded_at == s.newest->awarded_at && r.id > s.newest->id))
      s.newest = &r;
  }

  SeasonDetail out;
  out.summary = summary_of(season, total, static_cast<int64_t>(rows.size()), static_cast<int64_t>(by_project.size()),
                           months, current);
  std::vector<Stat> stats;
  auto name = TRY(c.prepare("SELECT name FROM projects WHERE id = ?1"));
  for (auto& [id, s] : by_project) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    TRY_VOID(name.reset());
    TRY_VOID(name.bind(1, id));
    std::string present;
    if (TRY(name.step()) && !name.is_null(0)) present = TRY(col_text(name, 0));
    // Unlike in recent_awards, the project's present name comes first; the name stored with its
    // newest award stands in when the project is gone or its name is empty.
    s.stat.project_name = !present.empty() ? present : s.newest->stored_name;
    stats.push_back(std::move(s));
  }
  TRY_VOID(name.reset());
  // Two projects with 30 points each, last awarded at 200 and 100, come out with 200 first; if the
  // times are equal too, the one met first in the rows leads.
  std::stable_sort(stats.begin(), stats.end(), [](const Stat& a, const Stat& b) {
    if (a.stat.points != b.stat.points) return a.stat.points > b.stat.points;
    if (a.stat.last_awarded_at != b.stat.last_awarded_at) return a.stat.last_awarded_at > b.stat.last_awarded_at;
    return a.first_seen < b.first_seen;
  });
  for (auto& s : stats) out.projects.push_back(std::move(s.stat));
  return out;
}

namespace {

// Consecutive local dates get consecutive numbers.
std::optional<int64_t> local_day_number(int64_t ms) {
  auto w = local_time::wall_of(ms);
  if (!w) return std::nullopt;
  // With the time of day cleared, 00:05 and 23:55 of one date give the same day number.
  w->hour = w->minute = w->second = 0;
  return local_time::wall_seconds(*w) / 86400;
}

// Answers NULL for a value that is not an integer or has no local time. The triggers and the first
// fill leave such instants out of the counts.
void local_day_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::optional<int64_t> d;
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) d = local_day_number(sqlite3_value_int64(argv[0]));
  if (d) sqlite3_result_int64(ctx, *d);
  else sqlite3_result_null(ctx);
}

// The local days that hold an award instant (kept activity or a present
// award), each with the number of instants on it, kept in the connection's
// temp schema by triggers: the streak, and the achievements after every write,
// then read a few thousand days instead of every instant. The local day is
// that of the process's zone, which does not change while it runs.
constexpr const char* kDayObjects[] = {
    "award_days",        "award_days_act_ins", "award_days_act_del", "award_days_act_upd", "award_days_pa_ins",
    "award_days_pa_del", "award_days_pa_upd",  "award_days_ta_ins",  "award_days_ta_del",  "award_days_ta_upd"};

std::string day_triggers(const char* suffix, const char* table) {
  // The inner SELECT works out the day once. The WHERE clause drops NULL days and also keeps
  // SQLite from reading ON CONFLICT as a join condition.
  const std::string add =
      "INSERT INTO award_days (day, n) SELECT d, 1 FROM (SELECT orvane_local_day(NEW.awarded_at) AS d) "
      "WHERE d IS NOT NULL ON CONFLICT (day) DO UPDATE SET n = n + 1;";
  // A day that falls to 0 keeps its row, so readers must filter on n > 0. A NULL day equals
  // nothing, so removing an uncounted instant changes no row.
  const std::string drop = "UPDATE award_days SET n = n - 1 WHERE day = orvane_local_day(OLD.awarded_at);";
  const std::string on = std::string(" ON main.") + table + " BEGIN ";
  // An award moved from day 100 to day 101 takes one from n of day 100 and adds one to day 101.
  // The names built here must match those in kDayObjects.
  return std::string("CREATE TEMP TRIGGER award_days_") + suffix + "_ins AFTER INSERT" + on + add + " END;" +
         "CREATE TEMP TRIGGER award_days_" + suffix + "_del AFTER DELETE" + on + drop + " END;" +
         "CREATE TEMP TRIGGER award_days_" + suffix + "_upd AFTER UPDATE OF awarded_at" + on + drop + add + " END;";
}

Status ensure_award_days(db::Connection& c) {
  const int64_t present = TRY(c.query_int_cached(
      "SELECT COUNT(*) FROM temp.sqlite_master WHERE name IN ('award_days', 'award_days_act_ins', "
      "'award_days_act_del', 'award_days_act_upd', 'award_days_pa_ins', 'award_days_pa_del', 'award_days_pa_upd', "
      "'award_days_ta_ins', 'award_days_ta_del', 'award_days_ta_upd')"));
  // The names in the query above and in kDayObjects must stay the same set: a name missing from
  // the query would make the count fall short on every call.
  const bool made = present == static_cast<int64_t>(std::size(kDayObjects));
  return keep_temp_cache(c, "award_days", made, [&]() -> Status {
    // The triggers call this function, so it is registered with them; only
    // when first made, since registering a function recompiles every prepared
    // statement.
    if (!made && sqlite3_create_function(c.raw(), "orvane_local_day", 1, SQLITE_UTF8, nullptr, local_day_fn, nullptr,
                                         nullptr) != SQLITE_OK)
      return fail(db::error_from(c.raw(), sqlite3_errcode(c.raw())));
    // The table comes before the triggers that write to it, and the last statement counts the
    // instants already stored. That fill writes to award_days alone, so it fires none of these
    // triggers.
    return remake_temp_objects(c, "award_days", "award_days", kDayObjects,
                               "CREATE TEMP TABLE award_days (day INTEGER PRIMARY KEY, n INTEGER NOT NULL);" +
                                   day_triggers("act", "award_activity") + day_triggers("pa", "project_awards") +
                                   day_triggers("ta", "task_awards") +
                                   "INSERT INTO award_days (day, n) SELECT d, COUNT(*) FROM ("
                                   "SELECT orvane_local_day(awarded_at) AS d FROM main.award_activity "
                                   "UNION ALL SELECT orvane_local_day(awarded_at) FROM main.project_awards "
                                   "UNION ALL SELECT orvane_local_day(awarded_at) FROM main.task_awards) "
                                   "WHERE d IS NOT NULL GROUP BY d");
  });
}

}  // namespace

Result<Streak> award_streak(db::Connection& c) {
  TRY_VOID(ensure_award_days(c));
  std::vector<int64_t> days;
  {
    // Ascending order is needed twice: by the comparison of neighbours and by the binary search.
    auto st = TRY(c.prepare_cached("SELECT day FROM temp.award_days WHERE n > 0 ORDER BY day"));
    while (TRY(st.step())) days.push_back(TRY(col_int(st, 0)));
  }
  Streak out;
  if (days.empty()) return out;
  int64_t run = 1;
  out.longest = 1;
  for (std::size_t i = 1; i < days.size(); ++i) {
    // Days 10, 11, 12, 20 give runs of 1, 2, 3, 1 and a longest of 3.
    run = days[i] == days[i - 1] + 1 ? run + 1 : 1;
    out.longest = std::max(out.longest, run);
  }
  const auto today = local_day_number(now_ms());
  // Without a local date for today, the longest run is still returned.
  if (!today) return out;
  auto active = [&](int64_t d) { return std::binary_search(days.begin(), days.end(), d); };
  out.today_active = active(*today);
  // A day without an award so far does not end the streak: with days 10, 11, 12 and today 13,
  // counting starts at 12 and gives 3. With today 14 it starts at 13 and gives 0.
  for (int64_t d = out.today_active ? *today : *today - 1; active(d); --d) ++out.current;
  return out;
}

}  // namespace orvane::repo
