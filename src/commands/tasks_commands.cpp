// Commands of tasks: their bodies and their table entries.
#include <optional>
#include <string>
#include <vector>

#include "commands/call.h"
#include "repo/records.h"

namespace orvane::commands {
namespace {

using namespace orvane::repo;

// Each body: return with_db(state, [&](db::Connection& c) { return list_tasks(c, project_id); });
// Until the repository lands, a body answers not_built(state).

Result<std::vector<Task>> tasks_list(AppState& state, const std::string& /*project_id*/) {
  return not_built(state);
}

Result<Task> task_create(AppState& state, const std::string& /*project_id*/, const TaskInput& /*input*/) {
  return not_built(state);
}

Result<Task> task_update(AppState& state, const std::string& /*id*/, const TaskInput& /*input*/) {
  return not_built(state);
}

Result<TaskWithReward> task_set_done(AppState& state, const std::string& /*id*/, bool /*done*/) {
  return not_built(state);
}

Result<TaskWithReward> task_set_column(AppState& state, const std::string& /*id*/, const std::string& /*column*/) {
  return not_built(state);
}

Result<std::optional<AwardOutcome>> task_delete(AppState& state, const std::string& /*id*/) {
  return not_built(state);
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
