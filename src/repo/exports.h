// Exports of the live notes as Markdown files. The caller holds the database mutex.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::repo {

// Answers how many notes were written.
Result<int64_t> export_notes_to_zip(db::Connection& conn, const std::string& target);
Result<int64_t> export_notes_to_folder(db::Connection& conn, const std::string& target);

}  // namespace orvane::repo
