// Notes, the daily journal and backlinks (the list and its search:
// repo/note_search.h; attachments: repo/attachments.h).
// The caller holds the database mutex unless said otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

Result<Note> get_note(db::Connection& conn, const std::string& id);
// The note's day is stored as local noon of the day it falls on (today's
// when none is given), whichever way the note comes in.
Result<Note> create_note(db::Connection& conn, const NoteInput& input);
// A stale `expected_rev` is refused as a conflict. Values equal to the stored
// ones (the day compared as its day) write nothing and answer the note as it is.
Result<Note> update_note(db::Connection& conn, const std::string& id, const NoteInput& input);
Result<Note> set_note_pinned(db::Connection& conn, const std::string& id, bool pinned);
Result<Note> set_note_archived(db::Connection& conn, const std::string& id, bool archived);
Status delete_note(db::Connection& conn, const std::string& id);
// Today's journal note, created empty when missing; a failed look-up is returned and creates nothing.
Result<Note> daily_note(db::Connection& conn);
Result<std::vector<NoteListItem>> note_backlinks(db::Connection& conn, const std::string& id);

// The nine list columns of notes `n`, in the order note_list_item_from_row()
// reads them: the list, the search and the backlinks answer these rows.
inline constexpr const char* kNoteListColumns =
    "n.id, n.category_id, n.project_id, n.title, "
    "substr(replace(replace(n.body, char(13), ' '), char(10), ' '), 1, 200), "
    "n.is_pinned, n.note_date, n.archived_at, n.updated_at";

// One summary from a row of the nine list columns, read by position.
NoteListItem note_list_item_from_row(const db::Statement& row);
// Every remaining row of `st` as a summary.
Result<std::vector<NoteListItem>> note_list_items(db::Statement& st);

// note_backlinks by reading every live body instead of the link index: the
// reference that form is checked against. Rows of equal updated_at may come
// in another order.
Result<std::vector<NoteListItem>> note_backlinks_scan(db::Connection& conn, const std::string& id);

// The current local day of the journal, epoch ms: [start, end) from its local
// midnight to the next day's (a skipped midnight is the first instant after
// the gap, a repeated one the earlier), and noon, the journal note's date.
struct JournalDay {
  int64_t start, end, noon;
};
JournalDay journal_day(int64_t now);

}  // namespace orvane::repo
