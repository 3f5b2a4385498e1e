// Opening the database for the program, and replacing it from a file: the
// storage layer's sequences followed by the award repairs, which belong to
// the rewards repository and so cannot run inside the storage layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::repo {

// The award repairs after an open: the project backfill, the task backfill
// and the rescoring, in that order. A failed repair is rolled back (its flag
// stays unset, so the next start runs it again) and becomes a warning; the
// next repair still runs. Answers the warnings.
std::vector<std::string> repair_awards_at_open(db::Connection& c);

// db::restore_from_file, then both backfills and the season clean-up. The
// first failure is the restore's. `copied` as for db::restore_from_file. The
// caller holds the database mutex.
Status restore_database(db::Connection& live, const std::filesystem::path& path, bool* copied = nullptr);

// db::prepare_candidate, then both backfills and the season clean-up, all
// on the staged copy: once it is copied in, the live database needs nothing.
Status prepare_restored(const std::filesystem::path& staged, int64_t page_size);

}  // namespace orvane::repo
