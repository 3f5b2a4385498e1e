// Opening the one database: pragmas, numbered migrations, default categories,
// device id and the award backfills.
#pragma once

#include <filesystem>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::db {

// Runs the whole open sequence on `db_path` (used unchanged; the caller has
// created the folder). Answers the open connection or the failure.
Result<Connection> open_database(const std::filesystem::path& db_path);

}  // namespace orvane::db
