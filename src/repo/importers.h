// Imports of notes, tasks and projects, each behind a rollback copy.
// The caller holds the database mutex.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// The whole file as UTF-8 text, at most 20 MiB. Touches no database.
Result<std::string> read_import_text(const std::string& path);
Result<ImportResult> import_markdown_files(db::Connection& conn, const std::vector<std::filesystem::path>& paths);
Result<ImportResult> import_markdown_zip(db::Connection& conn, const std::string& path);
Result<ImportResult> import_tasks_csv_with_rollback(db::Connection& conn, const std::string& project_id,
                                                    const std::string& csv_text);
Result<ImportResult> import_trello_with_rollback(db::Connection& conn, const std::string& json_text);
Result<ImportResult> import_notion_with_rollback(db::Connection& conn, const std::string& csv_text);

}  // namespace orvane::repo
