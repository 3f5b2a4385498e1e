// Tasks of a project, board columns and completion. The caller holds the
// database mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/awards.h"
#include "repo/records.h"

namespace orvane::repo {

Result<std::vector<Task>> list_tasks(db::Connection& conn, const std::string& project_id);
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
Result<TaskWithReward> reload_task_after_change(db::Connection& conn, const std::string& id,
                                                const RankStatus& before, int64_t now);

// The next due time of a recurring task, stepped in local wall-clock time from
// `due` (or `now` when there is none). None for an unknown rule, a result out
// of range, or a local time that a clock change skips or repeats.
std::optional<int64_t> next_occurrence(std::optional<int64_t> due, const std::string& rule, int64_t now);

}  // namespace orvane::repo
