// Opening the one database: pragmas, numbered migrations, default categories
// and device id. The award repairs that follow belong to the rewards
// repository (repo/open.h).
#pragma once

#include <filesystem>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::db {

// The flags of every read-write connection to a database file of the program.
inline constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// How long a statement waits for a lock another connection holds.
inline constexpr int kBusyTimeoutMs = 5000;

// Runs the whole open sequence on `db_path` (used unchanged; the caller has
// created the folder): open or create, busy timeout, WAL, foreign keys,
// synchronous NORMAL, temp store in memory, migrations, the six default
// categories when the table is empty and the device id. Every step checks whether it is needed, so it runs in full at
// every start. Answers the open connection, or the first failure (the
// connection is then closed; a created file stays behind).
Result<Connection> open_database(const std::filesystem::path& db_path);

// Inserts a new device id into sync_meta unless one exists (never replaced).
Status ensure_device_id(Connection& c);

// Inserts the six default categories, in one transaction, when the categories
// table holds no row at all (soft-deleted rows count). No change-log rows.
Status ensure_default_categories(Connection& c);

}  // namespace orvane::db
