// Commands of tasks: their bodies and their table entries.
#include <optional>
#include <string>
#include <vector>

#include "commands/call.h"
#include "repo/records.h"
#include "repo/tasks.h"

namespace orvane::commands {
namespace {

using namespace orvane::repo;

// Each body checks the lock, holds the database mutex around one repository
// call (a write's inside its write transaction: with_write) and hands back its
// result or error unchanged.

Result<std::vector<Task>> tasks_list(AppState& state, const std::string& project_id) {
  return with_db(state, [&](db::Connection& c) { return repo::list_tasks(c, project_id); });
}

Result<Task> task_create(AppState& state, const std::string& project_id, const TaskInput& input) {
  return with_write(state, [&](db::Connection& c) { return repo::create_task(c, project_id, input); });
}

Result<Task> task_update(AppState& state, const std::string& id, const TaskInput& input) {
  return with_write(state, [&](db::Connection& c) { return repo::update_task(c, id, input); });
}

Result<TaskWithReward> task_set_done(AppState& state, const std::string& id, bool done) {
  return with_write(state, [&](db::Connection& c) { return repo::set_task_done(c, id, done); });
}

Result<TaskWithReward> task_set_column(AppState& state, const std::string& id, const std::string& column) {
  return with_write(state, [&](db::Connection& c) { return repo::set_task_column(c, id, column); });
}

Result<std::optional<AwardOutcome>> task_delete(AppState& state, const std::string& id) {
  return with_write(state, [&](db::Connection& c) { return repo::delete_task(c, id); });
}

}  // namespace

std::vector<Command> task_commands() {
  return {
      {"tasks_list", [](Call& c) { c.run(tasks_list, text{"projectId"}); }},
      {"task_create", [](Call& c) { c.run(task_create, text{"projectId"}, record<TaskInput>{"input"}); }},
      {"task_update", [](Call& c) { c.run(task_update, text{"id"}, record<TaskInput>{"input"}); }},
      {"task_set_done", [](Call& c) { c.run(task_set_done, text{"id"}, boolean{"done"}); }},
      {"task_set_column", [](Call& c) { c.run(task_set_column, text{"id"}, text{"column"}); }},
      {"task_delete", [](Call& c) { c.run(task_delete, text{"id"}); }},
  };
}

}  // namespace orvane::commands
