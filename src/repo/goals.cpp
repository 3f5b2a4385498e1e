/*
 * Stores point targets per kind and works out progress each time a goal is read, so no running
 * total is kept. A read loads the goal rows, derives the current local period from the clock and
 * the row's kind, then sums project and task awards inside it. Writes accept just "week" and
 * "month", which matters because the period calculation treats any other kind as a month. Saving a
 * goal ends with the same read path, so the caller gets fresh progress back.
 */
#include "repo/goals.h"

#include "core/local_time.h"
#include "repo/common.h"

namespace orvane::repo {

namespace {

// Local midnight of a date, resolved as the season end is: a skipped midnight
// gives the first instant after the gap, a repeated one the earlier instant,
// so every zone has its periods. None only beyond the calendar.
std::optional<int64_t> midnight(const local_time::Wall& date) {
  auto r = local_time::resolve(date.year, date.month, date.day);
  if (!r) return std::nullopt;
  return r->ms;
}

struct GoalRow {
  std::string id, kind;
  int64_t target = 0, created_at = 0, updated_at = 0;
};

// Columns are read by position, so both SELECT lists that feed this must keep the order id, kind,
// target, created, updated.
Result<GoalRow> goal_row(const db::Statement& st) {
  return GoalRow{TRY(col_text(st, 0)), TRY(col_text(st, 1)), TRY(col_int(st, 2)), TRY(col_int(st, 3)),
                 TRY(col_int(st, 4))};
}

// The range is half-open: an award at exactly `end` counts for the next period alone. UNION ALL
// keeps identical rows, so two awards of 5 points in the same millisecond add 10, and COALESCE
// turns the NULL sum of no awards into 0.
Result<int64_t> points_between(db::Connection& c, int64_t start, int64_t end) {
  return c.query_int(
      "SELECT COALESCE(SUM(points), 0) FROM (SELECT points, awarded_at FROM project_awards "
      "UNION ALL SELECT points, awarded_at FROM task_awards) WHERE awarded_at >= ?1 AND awarded_at < ?2",
      start, end);
}

Result<Goal> with_progress(db::Connection& c, const GoalRow& row) {
  const GoalPeriod period = TRY(goal_period_bounds(now_ms(), row.kind));
  Goal g;
  g.id = row.id;
  g.kind = row.kind;
  g.target_points = row.target;
  g.current_points = TRY(points_between(c, period.start, period.end));
  g.period_start = period.start;
  g.period_end = period.end;
  g.achieved = g.current_points >= g.target_points;
  g.created_at = row.created_at;
  g.updated_at = row.updated_at;
  return g;
}

Status check_kind(const std::string& kind) {
  if (kind != "week" && kind != "month") return fail(AppError::invalid("Loại mục tiêu không hợp lệ: " + kind));
  return {};
}

}  // namespace

Result<GoalPeriod> goal_period_bounds(int64_t at, const std::string& kind) {
  auto wall = local_time::wall_of(at);
  if (!wall) return fail(AppError::invalid("Thời điểm không hợp lệ"));
  const int64_t day = local_time::days_from_civil(wall->year, wall->month, wall->day);
  local_time::Wall start, end;
  if (kind == "week") {
    // Day 0 gives 3, the distance back to Monday. The second modulo keeps days before 1970 in
    // range: day -4, a Sunday, gives -1, then 6.
    const int64_t from_monday = ((day + 3) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
    start = local_time::civil_from_days(day - from_monday);
    end = local_time::civil_from_days(day - from_monday + 7);
    if (!local_time::resolve(end.year, end.month, end.day)) return fail(AppError::invalid("Không tính được cuối tuần"));
  } else {
    start = local_time::Wall{wall->year, wall->month, 1, 0, 0, 0};
    end = wall->month == 12 ? local_time::Wall{wall->year + 1, 1, 1, 0, 0, 0}
                            : local_time::Wall{wall->year, wall->month + 1, 1, 0, 0, 0};
    if (!local_time::resolve(end.year, end.month, end.day))
      return fail(AppError::invalid("Không tính được cuối tháng"));
  }
  auto s = midnight(start);
  if (!s) return fail(AppError::invalid("Không tính được đầu kỳ"));
  auto e = midnight(end);
  if (!e) return fail(AppError::invalid("Không tính được cuối kỳ"));
  return GoalPeriod{*s, *e};
}

Result<std::vector<Goal>> list_goals(db::Connection& c) {
  std::vector<GoalRow> rows;
  {
    // The inner scope ends this statement before with_progress runs its own queries on the
    // connection.
    auto st = TRY(c.prepare("SELECT id, kind, target_points, created_at, updated_at FROM goals ORDER BY kind ASC"));
    while (TRY(st.step())) rows.push_back(TRY(goal_row(st)));
  }
  std::vector<Goal> out;
  for (const auto& r : rows) out.push_back(TRY(with_progress(c, r)));
  return out;
}

Result<Goal> upsert_goal(db::Connection& c, const std::string& kind, int64_t target_points) {
  TRY_VOID(check_kind(kind));
  if (target_points < 1 || target_points > 1'000'000)
    return fail(AppError::invalid("Mục tiêu điểm phải từ 1 đến 1.000.000"));
  const int64_t now = now_ms();
  // Used only when the kind has no row yet; on a conflict the stored id and created_at stay, which
  // is why the row is read back below.
  const std::string id = new_id();
  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) {
    return tx.conn().execute(
        "INSERT INTO goals (id, kind, target_points, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4) "
        "ON CONFLICT (kind) DO UPDATE SET target_points = excluded.target_points, updated_at = excluded.updated_at",
        id, kind, target_points, now);
  }));
  auto st = TRY(c.prepare("SELECT id, kind, target_points, created_at, updated_at FROM goals WHERE kind = ?1"));
  TRY_VOID(st.bind(1, kind));
  if (!TRY(st.step())) return fail(db::binding_error("Query returned no rows"));
  const GoalRow row = TRY(goal_row(st));
  return with_progress(c, row);
}

Status delete_goal(db::Connection& c, const std::string& kind) {
  TRY_VOID(check_kind(kind));
  // A valid kind without a stored goal matches no row, which SQLite does not treat as an error.
  return c.execute("DELETE FROM goals WHERE kind = ?1", kind);
}

}  // namespace orvane::repo
