// Due dates of projects and tasks and days of notes in a time window.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// Items with their time in [from, to) (ms since epoch). Reads only.
Result<std::vector<CalendarItem>> list_calendar_items(db::Connection& conn, int64_t from, int64_t to);

}  // namespace orvane::repo
