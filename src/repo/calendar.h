// The calendar: projects and tasks falling due and notes dated within a span,
// as one list ordered by time. Reads only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// Every live project (by due_at), live task (by due_at) and live note (by
// note_date) with from <= at < to, archived and done ones included, sorted by
// `at`; equal times keep projects before tasks before notes. from >= to gives
// an empty list. Any database failure fails the whole call (Db); the caller
// holds the database mutex.
Result<std::vector<CalendarItem>> list_calendar_items(db::Connection& conn, int64_t from, int64_t to);

}  // namespace orvane::repo
