// Commands of categories and projects: their bodies and their table entries.
#include <optional>
#include <string>
#include <vector>

#include "commands/call.h"
#include "repo/categories.h"
#include "repo/projects.h"
#include "repo/records.h"

namespace orvane::commands {
namespace {

using namespace orvane::repo;

// ------------------------------------------------------------------ bodies
// Each body checks the lock first, then holds the database mutex around one
// repository call (a write's inside its write transaction: with_write) and
// hands back its result or error unchanged:
//   return with_db(state, [&](db::Connection& c) { return list_categories(c, scope); });

Result<std::vector<Category>> categories_list(AppState& state, const std::string& scope) {
  // The scope goes to the repository as received; no value is checked or replaced here.
  return with_db(state, [&](db::Connection& c) { return repo::list_categories(c, scope); });
}

// The insert and whatever else the repository does for it share one write transaction, so the new
// category is returned from the same call that stored it.
Result<Category> category_create(AppState& state, const CategoryInput& input) {
  return with_write(state, [&](db::Connection& c) { return repo::create_category(c, input); });
}

// The id selects the category and stays separate from the input, which carries the fields.
Result<Category> category_update(AppState& state, const std::string& id, const CategoryInput& input) {
  return with_write(state, [&](db::Connection& c) { return repo::update_category(c, id, input); });
}

// Success carries no value; the caller learns only whether the deletion went through.
Status category_delete(AppState& state, const std::string& id) {
  return with_write(state, [&](db::Connection& c) { return repo::delete_category(c, id); });
}

// An absent filter stays an empty optional down to the repository, which decides what that means.
Result<std::vector<Project>> projects_list(AppState& state, const std::optional<ProjectFilter>& filter) {
  return with_db(state, [&](db::Connection& c) { return repo::list_projects(c, filter); });
}

// Offset and limit are forwarded even when empty or out of range, so defaults and bounds have to
// come from the repository.
Result<Page<Project>> projects_page(AppState& state, const std::optional<ProjectFilter>& filter,
                                    std::optional<int64_t> offset, std::optional<int64_t> limit) {
  return with_db(state, [&](db::Connection& c) { return repo::page_projects(c, filter, offset, limit); });
}

Result<Project> project_get(AppState& state, const std::string& id) {
  return with_db(state, [&](db::Connection& c) { return repo::get_project(c, id); });
}

// Returns ProjectWithReward rather than a plain Project, as do the update, progress and completion
// bodies; duplicating and archiving return only the Project.
Result<ProjectWithReward> project_create(AppState& state, const ProjectInput& input) {
  return with_write(state, [&](db::Connection& c) { return repo::create_project(c, input); });
}

// Takes the source project's id and the name for the copy. Both are strings, so the compiler does
// not notice if they are swapped.
Result<Project> project_duplicate(AppState& state, const std::string& id, const std::string& name) {
  return with_write(state, [&](db::Connection& c) { return repo::duplicate_project(c, id, name); });
}

Result<ProjectWithReward> project_update(AppState& state, const std::string& id, const ProjectInput& input) {
  return with_write(state, [&](db::Connection& c) { return repo::update_project(c, id, input); });
}

// Sets the given state instead of toggling it, so a repeated call asks for the same state again.
Result<Project> project_set_archived(AppState& state, const std::string& id, bool archived) {
  return with_write(state, [&](db::Connection& c) { return repo::set_project_archived(c, id, archived); });
}

// No range check happens at this level; any int64_t reaches the repository.
Result<ProjectWithReward> project_set_progress(AppState& state, const std::string& id, int64_t progress) {
  return with_write(state, [&](db::Connection& c) { return repo::set_project_progress(c, id, progress); });
}

Result<ProjectWithReward> project_set_completed(AppState& state, const std::string& id, bool completed) {
  return with_write(state, [&](db::Connection& c) { return repo::set_project_completed(c, id, completed); });
}

// The repo:: qualifier is required: a bare project_milestones would find this function first,
// which expects an AppState instead of a connection.
Result<std::vector<int64_t>> project_milestones(AppState& state, const std::string& id) {
  return with_db(state, [&](db::Connection& c) { return repo::project_milestones(c, id); });
}

// Three outcomes are possible: an error, a success with an AwardOutcome, and a success with an
// empty optional.
Result<std::optional<AwardOutcome>> project_delete(AppState& state, const std::string& id) {
  return with_write(state, [&](db::Connection& c) { return repo::delete_project(c, id); });
}

// Releases the mutex once the project is read; the repository is read without it.
Result<std::optional<GitStatus>> project_git_status(AppState& state, const std::string& id) {
  // TRY leaves here on a lock refusal or a database error, before any repository is read. The
  // folder is held in a local, so it outlives the connection's hold.
  auto folder = TRY(with_db(state, [&](db::Connection& c) { return project_repo_folder(c, id); }));
  // A project without a folder is a success with an empty optional, not an error.
  if (!folder) return std::optional<GitStatus>{};
  return read_git_status(*folder);
}

}  // namespace

// Binds each command name to its body. The readers after the body name the request arguments and
// fill its parameters after the state by position, so their order must follow the signature: in
// project_duplicate, "id" comes before "name", and swapping these two text readers would still
// compile. A new command needs both a body and an entry here.
std::vector<Command> project_commands() {
  return {
      {"categories_list", [](Call& c) { c.run(categories_list, text{"scope"}); }},
      {"category_create", [](Call& c) { c.run(category_create, record<CategoryInput>{"input"}); }},
      {"category_update", [](Call& c) { c.run(category_update, text{"id"}, record<CategoryInput>{"input"}); }},
      {"category_delete", [](Call& c) { c.run(category_delete, text{"id"}); }},
      {"projects_list", [](Call& c) { c.run(projects_list, opt_record<ProjectFilter>{"filter"}); }},
      {"projects_page",
       [](Call& c) {
         // Offset and limit have the same type, so only their order here keeps them apart.
         c.run(projects_page, opt_record<ProjectFilter>{"filter"}, opt_integer{"offset"}, opt_integer{"limit"});
       }},
      {"project_get", [](Call& c) { c.run(project_get, text{"id"}); }},
      {"project_create", [](Call& c) { c.run(project_create, record<ProjectInput>{"input"}); }},
      {"project_duplicate", [](Call& c) { c.run(project_duplicate, text{"id"}, text{"name"}); }},
      {"project_update", [](Call& c) { c.run(project_update, text{"id"}, record<ProjectInput>{"input"}); }},
      {"project_set_archived", [](Call& c) { c.run(project_set_archived, text{"id"}, boolean{"archived"}); }},
      {"project_set_progress", [](Call& c) { c.run(project_set_progress, text{"id"}, integer{"progress"}); }},
      {"project_set_completed", [](Call& c) { c.run(project_set_completed, text{"id"}, boolean{"completed"}); }},
      {"project_milestones", [](Call& c) { c.run(project_milestones, text{"id"}); }},
      {"project_delete", [](Call& c) { c.run(project_delete, text{"id"}); }},
      {"project_git_status", [](Call& c) { c.run(project_git_status, text{"id"}); }},
  };
}

}  // namespace orvane::commands
