// The works of the record imports (tasks from CSV, a Trello board, Notion
// rows), each run inside the rollback frame of repo/importers.h by its driver.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// Tasks of `project_id` from CSV rows; a header in Vietnamese or English
// names the title, due-date and done columns.
Result<ImportResult> import_tasks_from_csv(db::Connection& conn, const std::string& project_id, std::string_view text);
// One project named after the board, one task per named card.
Result<ImportResult> import_trello_board(db::Connection& conn, std::string_view text);
// One note per data row: the title column as title, the other filled cells
// as "- **Column**: value" lines.
Result<ImportResult> import_notion_csv_rows(db::Connection& conn, std::string_view text);

}  // namespace orvane::repo
