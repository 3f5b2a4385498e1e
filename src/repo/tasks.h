// Tasks of a project, board columns and completion. The caller holds the
// database mutex.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

Result<std::vector<Task>> list_tasks(db::Connection& conn, const std::string& project_id);
Result<Task> create_task(db::Connection& conn, const std::string& project_id, const TaskInput& input);
Result<Task> update_task(db::Connection& conn, const std::string& id, const TaskInput& input);
Result<TaskWithReward> set_task_done(db::Connection& conn, const std::string& id, bool done);
Result<TaskWithReward> set_task_column(db::Connection& conn, const std::string& id, const std::string& column);
// None when the points stayed the same.
Result<std::optional<AwardOutcome>> delete_task(db::Connection& conn, const std::string& id);

}  // namespace orvane::repo
