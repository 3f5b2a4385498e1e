// Projects, their milestones and the git status of a project folder.
// The caller holds the database mutex unless said otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/awards.h"
#include "repo/records.h"

namespace orvane::repo {

// Every matching live project, no limit; an absent filter matches all live ones.
Result<std::vector<Project>> list_projects(db::Connection& conn, const std::optional<ProjectFilter>& filter);
// offset: none or negative -> 0; limit: none -> 60, else held to 1..200.
Result<Page<Project>> page_projects(db::Connection& conn, const std::optional<ProjectFilter>& filter,
                                    std::optional<int64_t> offset, std::optional<int64_t> limit);
Result<Project> get_project(db::Connection& conn, const std::string& id);
Result<ProjectWithReward> create_project(db::Connection& conn, const ProjectInput& input);
Result<Project> duplicate_project(db::Connection& conn, const std::string& id, const std::string& name);
Result<ProjectWithReward> update_project(db::Connection& conn, const std::string& id, const ProjectInput& input);
Result<Project> set_project_archived(db::Connection& conn, const std::string& id, bool archived);
Result<ProjectWithReward> set_project_progress(db::Connection& conn, const std::string& id, int64_t progress);
Result<ProjectWithReward> set_project_completed(db::Connection& conn, const std::string& id, bool completed);
// Milestones held in the current season, ascending.
Result<std::vector<int64_t>> project_milestones(db::Connection& conn, const std::string& id);
// None when the points stayed the same and no milestone moved.
Result<std::optional<AwardOutcome>> delete_project(db::Connection& conn, const std::string& id);

// The local folder named by the live project's repository field, or none when
// the field is empty or not a local path.
Result<std::optional<std::filesystem::path>> project_repo_folder(db::Connection& conn, const std::string& id);
// Reads the repository enclosing `folder` (no database, no mutex needed);
// none when the folder or a repository is missing.
Result<std::optional<GitStatus>> read_git_status(const std::filesystem::path& folder);

// ---- building blocks shared with the tasks, categories and the trash

// Conditions (joined with " AND ") and the text values bound to ?1, ?2, ...
struct ProjectFilterSql {
  std::vector<std::string> conditions;
  std::vector<std::string> values;
  std::string where() const;
};
Result<ProjectFilterSql> project_filter_sql(const ProjectFilter& filter);
// The ordered page of the rows matching `where` (a filter's conditions), with
// every column project_from_row() reads; the window's limit and offset are
// bound to ?limit_param and the parameter after it.
std::string project_page_sql(const std::string& where, int limit_param);
Result<Project> project_from_row(const db::Statement& st);

// The cleaned and defaulted values of a project input.
struct NormalizedProject {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> category_id;
  std::string status;
  int64_t priority = 2;
  int64_t progress = 0;
  std::optional<std::string> repo_url;
  std::optional<std::string> store_url;
  std::optional<int64_t> started_at;
  std::optional<int64_t> due_at;
};
Result<NormalizedProject> normalize_project_input(const ProjectInput& input);

// After a committed write: refresh achievements, reload, build the reward
// with the write's own instant `now`.
Result<ProjectWithReward> finish_project_change(db::Connection& conn, const std::string& id, const RankStatus& before,
                                                const MilestoneSync& sync, int64_t now);

}  // namespace orvane::repo
