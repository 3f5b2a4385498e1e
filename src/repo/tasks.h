// Tasks of a project, board columns and completion. The caller holds the
// database mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/awards.h"
#include "repo/records.h"

namespace orvane::repo {

Result<std::vector<Task>> list_tasks(db::Connection& conn, const std::string& project_id);
// The statement list_tasks runs: the live tasks of the project bound to ?1, in
// list order, with every column task_from_row() reads.
std::string task_list_sql();
Result<Task> create_task(db::Connection& conn, const std::string& project_id, const TaskInput& input);
Result<Task> update_task(db::Connection& conn, const std::string& id, const TaskInput& input);
Result<TaskWithReward> set_task_done(db::Connection& conn, const std::string& id, bool done);
Result<TaskWithReward> set_task_column(db::Connection& conn, const std::string& id, const std::string& column);
// None when the points stayed the same.
Result<std::optional<AwardOutcome>> delete_task(db::Connection& conn, const std::string& id);

Result<Task> task_from_row(const db::Statement& st);
// The live task; NotFound "task <id>".
Result<Task> get_task(db::Connection& conn, const std::string& id);
// One past the highest sort order of the project, deleted and done rows included.
Result<int64_t> next_task_sort_order(db::Connection& conn, const std::string& project_id);
// Trimmed and lower-cased; none for blank; Invalid for anything but the four rules.
Result<std::optional<std::string>> normalize_recurrence(const std::optional<std::string>& text);
// After a committed task write: the task with its reward, read with the
// write's own instant `now`.
Result<TaskWithReward> reload_task_after_change(db::Connection& conn, const std::string& id, const RankStatus& before,
                                                int64_t now);

// The tasks of an import, written into one project inside the caller's open
// transaction: each row as create_task, then set_task_done(id, true) for a
// done one, would leave it (rows, change log, award, award activity), without
// reading each task back or reading the rank around it. The achievements are
// the caller's to refresh once, when any row was done. The project is looked
// up at the first row, so a work without rows fails as it would without it.
class TaskBatch {
 public:
  TaskBatch(db::Connection& conn, std::string project_id) : c_(conn), project_id_(std::move(project_id)) {}
  // The errors of create_task for that title and project.
  Status add(std::string_view title, std::optional<int64_t> due_at, bool done);
  int64_t done_count() const { return done_; }

 private:
  Status start();

  db::Connection& c_;
  std::string project_id_;
  bool started_ = false;
  std::string project_name_;
  int64_t next_sort_ = 0;
  int64_t season_months_ = 12;
  int64_t done_ = 0;
  db::Statement insert_;
};

// The next due time of a recurring task, stepped in local wall-clock time from
// `due` (or `now` when there is none). None for an unknown rule, a result out
// of range, or a local time that a clock change skips or repeats.
std::optional<int64_t> next_occurrence(std::optional<int64_t> due, const std::string& rule, int64_t now);

}  // namespace orvane::repo
