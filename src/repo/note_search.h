// The notes list and its full-text search (one note, the journal and the
// backlinks: repo/notes.h; the filter and the search text as SQL:
// repo/note_search_filter.h). The caller holds the database mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/note_search_filter.h"
#include "repo/records.h"

namespace orvane::repo {

// At most 500 matching live notes.
Result<std::vector<NoteListItem>> list_notes(db::Connection& conn, const std::optional<NoteFilter>& filter);
// offset: none or negative -> 0; limit: none -> 60, else held to 1..200.
Result<Page<NoteListItem>> page_notes(db::Connection& conn, const std::optional<NoteFilter>& filter,
                                      std::optional<int64_t> offset, std::optional<int64_t> limit);

// Bytes the calling thread keeps for its next search; a search that needed
// more than a few MiB gives its buffers back when it ends.
size_t notes_search_buffer_bytes();

// The plan a search takes (note_search_filter.h): page_notes chooses per call;
// the tests and the benchmark may force either on the calling thread, and
// read which one its last search used.
void force_search_plan(SearchPlan plan);
SearchPlan last_search_plan();

// A search keeps its hits on the connection (up to 32 MiB of them): the next
// search of the same text takes them as long as the database has not changed,
// so the Notes tab's page and the top bar's count of one keystroke read the
// index once. True when the calling thread's last search did.
bool last_search_reused_hits();

// The page computed by one plain SQL count and one ordered rows query, each
// evaluating the MATCH on its own. page_notes answers exactly the same rows in
// the same order; this form is kept as the reference it is checked against.
Result<Page<NoteListItem>> page_notes_reference(db::Connection& conn, const std::optional<NoteFilter>& filter,
                                                std::optional<int64_t> offset, std::optional<int64_t> limit);

}  // namespace orvane::repo
