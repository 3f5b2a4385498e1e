/*
 * Reads and writes the tasks of a project, and works out when a recurring task falls due next.
 * Each write of a single task checks its input first, then changes the row and its change log in
 * one transaction, so that neither is stored without the other. Writes that can move points also
 * read the rank beforehand and sync the award inside that transaction, then compare ranks after
 * the commit. Completing a recurring task inserts its successor in the same transaction. Imports
 * go through a batch that reuses one prepared insert inside the transaction its caller has open.
 */
#include "repo/tasks.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <ctime>
#include <set>

#include "core/local_time.h"
#include "core/text_case.h"
#include "repo/achievements.h"
#include "repo/common.h"
#include "repo/meta.h"
#include "repo/projects.h"

namespace orvane::repo {

namespace {

// The column order is a contract with task_from_row, which reads by position: a column added or
// moved here must be added or moved there too. The text ends after the table alias so that each
// caller can append its own WHERE.
constexpr const char* kTaskSelect =
    "SELECT t.id, t.project_id, t.title, t.done_at, t.due_at, t.sort_order, "
    "t.board_column, t.recurrence, t.created_at, t.updated_at FROM tasks t";

// Text that is blank after cleaning is an error here, whereas a blank recurrence simply means
// none.
Result<std::string> clean_title(const std::string& title) {
  auto t = clean_optional_text(title);
  if (!t) return fail(AppError::invalid("Tên công việc không được để trống"));
  return *t;
}

// Compares only the six calendar and clock fields. Weekday, daylight flag and zone offset are left
// out, so a local time can be matched against one built with UTC arithmetic.
bool same_wall(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

}  // namespace

// Expects a statement already stepped onto a row and selecting the columns of kTaskSelect in that
// order. Columns 3, 4 and 7 may be NULL; the first one that fails to read ends the conversion with
// its error.
Result<Task> task_from_row(const db::Statement& st) {
  Task t;
  t.id = TRY(col_text(st, 0));
  t.project_id = TRY(col_text(st, 1));
  t.title = TRY(col_text(st, 2));
  t.done_at = TRY(col_opt_int(st, 3));
  t.due_at = TRY(col_opt_int(st, 4));
  t.sort_order = TRY(col_int(st, 5));
  t.board_column = TRY(col_text(st, 6));
  t.recurrence = TRY(col_opt_text(st, 7));
  t.created_at = TRY(col_int(st, 8));
  t.updated_at = TRY(col_int(st, 9));
  return t;
}

Result<Task> get_task(db::Connection& c, const std::string& id) {
  auto st = TRY(c.prepare(std::string(kTaskSelect) + " WHERE t.id = ?1 AND t.deleted_at IS NULL"));
  TRY_VOID(st.bind(1, id));
  bool row = TRY(st.step());
  if (!row) return fail(AppError::not_found("task " + id));
  return task_from_row(st);
}

// The first sort key is 0 for open tasks and 1 for done ones, so done tasks sink below the open
// ones whatever their sort order; equal sort orders fall back to the older task first.
std::string task_list_sql() {
  return std::string(kTaskSelect) +
         " WHERE t.project_id = ?1 AND t.deleted_at IS NULL"
         " ORDER BY (t.done_at IS NOT NULL) ASC, t.sort_order ASC, t.created_at ASC";
}

Result<std::vector<Task>> list_tasks(db::Connection& c, const std::string& project_id) {
  auto st = TRY(c.prepare(task_list_sql()));
  TRY_VOID(st.bind(1, project_id));
  std::vector<Task> out;
  for (;;) {
    bool row = TRY(st.step());
    if (!row) break;
    out.push_back(TRY(task_from_row(st)));
  }
  return out;
}

// A project without tasks has no maximum, so COALESCE gives -1 and the first task gets 0; with a
// highest order of 4 the next is 5.
Result<int64_t> next_task_sort_order(db::Connection& c, const std::string& project_id) {
  // Deleted tasks count too, so no order is ever reused; ix_tasks_sort answers
  // it without reading the table.
  return c.query_int("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM tasks WHERE project_id = ?1", project_id);
}

// next_occurrence compares these lower-case words exactly, so " Weekly " has to be stored as
// "weekly". A rule accepted here also needs a branch there, or completing the task would create no
// successor.
Result<std::optional<std::string>> normalize_recurrence(const std::optional<std::string>& text) {
  auto trimmed = clean_optional_text(text);
  if (!trimmed) return std::optional<std::string>{};
  std::string rule = lower_full(*trimmed);
  if (rule == "daily" || rule == "weekly" || rule == "biweekly" || rule == "monthly")
    return std::optional<std::string>(rule);
  return fail(AppError::invalid("Chu kỳ lặp không hợp lệ: " + rule));
}

// Title and recurrence are checked before the project is looked up, so a blank title is reported
// even when the project does not exist. TaskBatch::add keeps the same order.
Result<Task> create_task(db::Connection& c, const std::string& project_id, const TaskInput& input) {
  const std::string title = TRY(clean_title(input.title));
  const auto recurrence = TRY(normalize_recurrence(input.recurrence));
  int64_t live = TRY(c.query_int("SELECT COUNT(*) FROM projects WHERE id = ?1 AND deleted_at IS NULL", project_id));
  if (live == 0) return fail(AppError::not_found("project " + project_id));
  const int64_t sort_order = TRY(next_task_sort_order(c, project_id));
  const std::string id = new_id();
  const int64_t now = now_ms();
  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    TRY_VOID(tx.conn().execute(
        "INSERT INTO tasks (id, project_id, title, due_at, sort_order, board_column, recurrence, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'todo', ?6, ?7, ?7)",
        id, project_id, title, input.due_at, sort_order, recurrence, now));
    return log_change(tx, "task", id, "insert", std::nullopt, now);
  }));
  return get_task(c, id);
}

Result<Task> update_task(db::Connection& c, const std::string& id, const TaskInput& input) {
  // Only the existence check matters here: an UPDATE that matches no row is not an error in
  // SQLite, so a missing or deleted id has to be caught first.
  TRY(get_task(c, id));
  const std::string title = TRY(clean_title(input.title));
  const auto recurrence = TRY(normalize_recurrence(input.recurrence));
  const int64_t now = now_ms();
  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    // Due time and recurrence are replaced as a pair with the title, not merged: an input without
    // a recurrence clears the stored one. Completion and board column stay as they are.
    TRY_VOID(tx.conn().execute(
        "UPDATE tasks SET title = ?2, due_at = ?3, recurrence = ?4, updated_at = ?5, rev = rev + 1, is_dirty = 1 "
        "WHERE id = ?1",
        id, title, input.due_at, recurrence, now));
    return log_change(tx, "task", id, "update", std::nullopt, now);
  }));
  return get_task(c, id);
}

// The row stays in the table with deleted_at set, which hides it from get_task and list_tasks. The
// outcome is therefore built directly, since reload_task_after_change would no longer find the
// task.
Result<std::optional<AwardOutcome>> delete_task(db::Connection& c, const std::string& id) {
  const Task task = TRY(get_task(c, id));
  const int64_t now = now_ms();
  // Has to be read before the transaction: afterwards the award has already been synced and there
  // would be nothing to compare with.
  const RankStatus before = TRY(current_rank_status(c, now));
  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    TRY_VOID(tx.conn().execute(
        "UPDATE tasks SET deleted_at = ?2, deleted_by_project_at = NULL, updated_at = ?2, rev = rev + 1, "
        "is_dirty = 1 WHERE id = ?1 AND deleted_at IS NULL",
        id, now));
    TRY_VOID(log_change(tx, "task", id, "delete", std::nullopt, now));
    return sync_task_award(tx, task.id, task.project_id, task.title, false, now);
  }));
  return build_award_outcome(c, before, MilestoneSync{}, now);
}

Result<TaskWithReward> reload_task_after_change(db::Connection& c, const std::string& id, const RankStatus& before,
                                                int64_t now) {
  TaskWithReward out;
  out.task = TRY(get_task(c, id));
  out.reward = TRY(build_award_outcome(c, before, MilestoneSync{}, now));
  return out;
}

Result<TaskWithReward> set_task_done(db::Connection& c, const std::string& id, bool done) {
  const Task task = TRY(get_task(c, id));
  // Asking for the state the task already has writes nothing, so the completion time is kept and a
  // recurring task does not get a second successor.
  if (done == task.done_at.has_value()) return TaskWithReward{task, std::nullopt};
  const int64_t now = now_ms();
  const RankStatus before = TRY(current_rank_status(c, now));
  const std::optional<int64_t> done_at = done ? std::optional<int64_t>(now) : std::nullopt;
  const std::string column = done ? "done" : (task.board_column == "done" ? "todo" : task.board_column);
  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    TRY_VOID(tx.conn().execute(
        "UPDATE tasks SET done_at = ?2, board_column = ?3, updated_at = ?4, rev = rev + 1, is_dirty = 1 "
        "WHERE id = ?1",
        id, done_at, column, now));
    TRY_VOID(log_change(tx, "task", id, "update", std::nullopt, now));
    TRY_VOID(sync_task_award(tx, task.id, task.project_id, task.title, done, now));
    if (done && task.recurrence) {
      // No next time, for example because a clock change skips that local hour, still lets the
      // task be completed; it just gets no successor.
      if (auto next = next_occurrence(task.due_at, *task.recurrence, now)) {
        // Read through the open transaction, and counting the completed task too, so the successor
        // goes behind every existing task of the project.
        const int64_t sort_order = TRY(next_task_sort_order(tx.conn(), task.project_id));
        const std::string next_id = new_id();
        TRY_VOID(tx.conn().execute(
            "INSERT INTO tasks (id, project_id, title, due_at, sort_order, board_column, recurrence, created_at, "
            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'todo', ?6, ?7, ?7)",
            next_id, task.project_id, task.title, *next, sort_order, task.recurrence, now));
        TRY_VOID(log_change(tx, "task", next_id, "insert", std::nullopt, now));
      }
    }
    return {};
  }));
  refresh_achievements_after(c, "task");
  return reload_task_after_change(c, id, before, now);
}

Result<TaskWithReward> set_task_column(db::Connection& c, const std::string& id, const std::string& column) {
  if (column != "todo" && column != "doing" && column != "done")
    return fail(AppError::invalid("Cột Kanban không hợp lệ: " + column));
  const Task task = TRY(get_task(c, id));
  const bool to_done = column == "done";
  // Handed over whole, so that dragging a task to the done column awards points and creates the
  // successor just as ticking it does.
  if (to_done && !task.done_at) return set_task_done(c, id, true);
  // Already done: moving it to "done" again changes nothing. Writing would let
  // a task done in an earlier season earn a second award now.
  if (to_done) return TaskWithReward{task, std::nullopt};
  const int64_t now = now_ms();
  const RankStatus before = TRY(current_rank_status(c, now));
  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    TRY_VOID(tx.conn().execute(
        "UPDATE tasks SET board_column = ?2, done_at = ?3, updated_at = ?4, rev = rev + 1, is_dirty = 1 "
        "WHERE id = ?1",
        id, column, std::optional<int64_t>{}, now));
    TRY_VOID(log_change(tx, "task", id, "update", std::nullopt, now));
    return sync_task_award(tx, task.id, task.project_id, task.title, false, now);
  }));
  // Off the done column the task is no longer done, as through set_task_done.
  if (task.done_at) refresh_achievements_after(c, "task");
  return reload_task_after_change(c, id, before, now);
}

// Runs once, from the first add whose title is valid. The flag is set last, so a start that failed
// is tried again by the next add.
Status TaskBatch::start() {
  auto name = TRY(c_.query_opt_text("SELECT name FROM projects WHERE id = ?1 AND deleted_at IS NULL", project_id_));
  if (!name) return fail(AppError::not_found("project " + project_id_));
  project_name_ = std::move(*name);
  // Nothing else writes to the project during the import: one read, then one up per row.
  next_sort_ = TRY(next_task_sort_order(c_, project_id_));
  season_months_ = season_months(c_);
  // A done row goes in as set_task_done leaves it: done at its own instant,
  // in the done column, one revision up.
  insert_ = TRY(c_.prepare(
      "INSERT INTO tasks (id, project_id, title, done_at, due_at, sort_order, board_column, created_at, updated_at, "
      "rev) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
  started_ = true;
  return {};
}

Status TaskBatch::add(std::string_view title_text, std::optional<int64_t> due_at, bool done) {
  const std::string title = TRY(clean_title(std::string(title_text)));
  if (!started_) TRY_VOID(start());
  // Ids and instants in the order the two writes take them.
  const std::string id = new_id();
  const int64_t created = now_ms();
  // Also bound as updated_at: for an open row it equals the creation time, while done_at itself is
  // bound as NULL.
  const int64_t done_at = done ? now_ms() : created;
  // SQLite refuses new bindings on a statement that has been stepped and not reset.
  TRY_VOID(insert_.reset());
  TRY_VOID(insert_.bind_all(id, project_id_, title, done ? std::optional<int64_t>(done_at) : std::nullopt, due_at,
                            next_sort_, std::string_view(done ? "done" : "todo"), created, done_at,
                            int64_t{done ? 2 : 1}));
  TRY_VOID(insert_.run());
  // Advanced only after the insert succeeded, so a rejected row leaves no gap in the order.
  ++next_sort_;
  TRY_VOID(log_change(c_, "task", id, "insert", std::nullopt, created));
  if (!done) return {};
  TRY_VOID(log_change(c_, "task", id, "update", std::nullopt, done_at));
  // A new task holds no award yet.
  TRY_VOID(grant_task_award(c_, id, project_id_, project_name_, title, season_months_, done_at, done_at));
  ++done_;
  return {};
}

std::optional<int64_t> next_occurrence(std::optional<int64_t> due, const std::string& rule, int64_t now) {
  int days = 0;
  bool monthly = false;
  if (rule == "daily") days = 1;
  else if (rule == "weekly") days = 7;
  else if (rule == "biweekly") days = 14;
  else if (rule == "monthly") monthly = true;
  else return std::nullopt;

  const int64_t base = due.value_or(now);
  // Floor division keeps instants before 1970 on the right second.
  int64_t secs = base / 1000;
  int64_t ms = base % 1000;
  // C++ division rounds toward zero: -1 ms gives 0 seconds and -1 ms, corrected here to -1 second
  // and 999 ms.
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm local{};
  if (!localtime_r(&t, &local)) return std::nullopt;

  // Step the wall-clock date; the time of day stays as it was.
  std::tm wall = local;
  if (monthly) {
    // tm_mon counts from 0, so this is the next month before wrapping: December (11) gives 12,
    // which adds one year and leaves 0, January.
    int64_t month = static_cast<int64_t>(wall.tm_mon) + 1;
    int64_t year = static_cast<int64_t>(wall.tm_year) + 1900 + month / 12;
    month %= 12;
    if (year - 1900 > INT_MAX || year - 1900 < INT_MIN) return std::nullopt;
    wall.tm_year = static_cast<int>(year - 1900);
    wall.tm_mon = static_cast<int>(month);
    // A day the new month lacks is cut to its last one: 31 January becomes 28 or 29 February. The
    // following step starts from that shorter day and does not return to the 31st.
    wall.tm_mday = std::min(wall.tm_mday, local_time::days_in_month(year, wall.tm_mon + 1));
  } else {
    // May run past the end of the month: 28 January plus 7 is day 35, which timegm below turns
    // into 4 February.
    wall.tm_mday += days;
  }
  wall.tm_isdst = 0;
  wall.tm_wday = 0;
  wall.tm_yday = 0;
  // Normalise the calendar date on UTC arithmetic (no zone involved).
  std::tm probe = wall;
  std::time_t as_utc = timegm(&probe);
  // timegm returns -1 both for failure and for the valid second before 1970, so the value is
  // converted back and accepted only if it gives the same wall time.
  if (as_utc == static_cast<std::time_t>(-1)) {
    std::tm back{};
    if (!gmtime_r(&as_utc, &back) || !same_wall(back, probe)) return std::nullopt;
  }
  wall = probe;

  // The zone's offsets around that wall time give the candidate instants; the
  // ones that read back as the same wall time are where that local time occurs.
  std::set<long> offsets;
  // as_utc treats the wall time as if it were UTC, so it is off by the zone's offset. Sampling two
  // days to either side catches the offsets before and after a nearby clock change.
  for (std::time_t around : {as_utc - 172800, as_utc - 86400, as_utc, as_utc + 86400, as_utc + 172800}) {
    std::tm lt{};
    if (localtime_r(&around, &lt)) offsets.insert(lt.tm_gmtoff);
  }
  std::set<std::time_t> hits;
  for (long off : offsets) {
    std::time_t cand = as_utc - off;
    std::tm lt{};
    if (localtime_r(&cand, &lt) && same_wall(lt, wall)) hits.insert(cand);
  }
  // With clocks going from UTC+1 to UTC+2 at 02:00, 02:30 does not exist: the candidates read back
  // as 03:30 and 01:30, so there is no hit. When they go back, 02:30 occurs twice and gives two
  // hits. Neither case is settled by picking one.
  if (hits.size() != 1) return std::nullopt;
  const int64_t result_s = static_cast<int64_t>(*hits.begin());
  // Leaves room for the multiplication by 1000 and the added milliseconds, which would otherwise
  // overflow a signed integer.
  if (result_s > INT64_MAX / 1000 - 1 || result_s < INT64_MIN / 1000 + 1) return std::nullopt;
  return result_s * 1000 + ms;
}

}  // namespace orvane::repo
