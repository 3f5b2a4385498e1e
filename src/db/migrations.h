// The schema: thirteen numbered scripts applied in order under SQLite's
// user_version. No other code creates or alters a table.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::db {

// The schema version this program writes and the newest it can open.
inline constexpr int64_t kSchemaVersion = 13;

// The text of script `n` (1 to kSchemaVersion).
std::string_view migration_script(int n);

// Applies the scripts the database still lacks, each in its own transaction
// with its user_version. A failing script is rolled back (the version stays at
// the previous script) and its Db error returned; later scripts are not tried.
// A version above kSchemaVersion runs nothing and is no error.
Status run_migrations(Connection& c);

}  // namespace orvane::db
