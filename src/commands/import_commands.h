// Bodies of the import commands; their table entries sit with the other data
// commands.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "db/app_state.h"
#include "repo/records.h"

namespace orvane::commands {

Result<repo::ImportResult> import_markdown(AppState& state, const std::vector<std::string>& paths);
Result<repo::ImportResult> import_zip(AppState& state, const std::string& path);
Result<repo::ImportResult> import_tasks_csv(AppState& state, const std::string& project_id, const std::string& path);
Result<repo::ImportResult> import_trello(AppState& state, const std::string& path);
Result<repo::ImportResult> import_notion_csv(AppState& state, const std::string& path);

}  // namespace orvane::commands
