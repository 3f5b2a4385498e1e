// The one-time move of an older installation's database into the data
// folder, before the database is opened at start-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::db {

// The older installation's database file: the build setting
// ORVANE_LEGACY_DB_PATH, or none when it is empty.
std::optional<std::filesystem::path> legacy_db_path();

// The largest updated_at of categories, projects, tasks, notes and settings
// and created_at of change_log (each 0 when empty); 0 when the query fails.
int64_t latest_change_time(Connection& c);

// Unless `marker` exists: when `legacy` is an existing regular file other than
// `live`, validates it (opened read-only; it is never changed), and when there
// is no valid live file at least as recent, copies it beside the live file,
// runs the open sequence on that copy, validates a second copy of it and puts
// that in the live file's place, keeping the replaced live file's content in
// "<live>.before-app-data-migration". Writes the marker ("app-data-v1") on
// every success. The live name is never left empty: the old file is renamed
// aside and renamed back when the new one cannot take its place. A failure
// removes the working files and is returned (file errors as "Lỗi tệp: ...").
Status migrate_app_data(const std::optional<std::filesystem::path>& legacy, const std::filesystem::path& live,
                        const std::filesystem::path& marker);

// Tests only: replaces the rename used to put files in place (nullptr restores it).
using RenameFn = void (*)(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);
void set_rename_for_tests(RenameFn fn);

}  // namespace orvane::db
