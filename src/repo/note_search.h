// The notes list and its full-text search (one note, the journal and the
// backlinks: repo/notes.h). The caller holds the database mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// At most 500 matching live notes.
Result<std::vector<NoteListItem>> list_notes(db::Connection& conn, const std::optional<NoteFilter>& filter);
// offset: none or negative -> 0; limit: none -> 60, else held to 1..200.
Result<Page<NoteListItem>> page_notes(db::Connection& conn, const std::optional<NoteFilter>& filter,
                                      std::optional<int64_t> offset, std::optional<int64_t> limit);

// ------------------------------------------------------------ search pieces

// The quoted prefix terms made from the words of `text`, in order: each word
// (split at Unicode white space, control characters counting as space) with
// every `"`, `*`, `(`, `)`, `:` and `^` turned into a space, trimmed, and
// written as "word"*. Words left empty are dropped.
std::vector<std::string> fts_prefix_terms(const std::string& text);

// The terms a search uses: fts_prefix_terms() of `text` when it makes at
// most kMaxSearchTerms of them; otherwise its first kMaxSearchTerms distinct
// terms, in order, so that a pasted paragraph cannot hold the database long.
inline constexpr size_t kMaxSearchTerms = 32;
std::vector<std::string> bounded_search_terms(const std::string& text);

// The FTS5 MATCH expression of a search text (its bounded terms joined by one
// space, all required), or none when the text yields no term. Always bound,
// never spliced.
std::optional<std::string> normalize_search_text(const std::optional<std::string>& query);

// Bytes the calling thread keeps for its next search; a search that needed
// more than a few MiB gives its buffers back when it ends.
size_t notes_search_buffer_bytes();

// How a search filters its hits: each looked up in notes by rowid (few
// hits), or checked against one scan of the notes passing the filter (many).
// page_notes chooses per call; the tests and the benchmark may force either
// on the calling thread, and read which one its last search used.
enum class SearchPlan { Chosen, Lookup, Scan };
void force_search_plan(SearchPlan plan);
SearchPlan last_search_plan();

// A search keeps its hits on the connection (up to 32 MiB of them): the next
// search of the same text takes them as long as the database has not changed,
// so the Notes tab's page and the top bar's count of one keystroke read the
// index once. True when the calling thread's last search did.
bool last_search_reused_hits();

using SqlValue = std::variant<std::string, int64_t>;

// What a search keeps of each hit it looked up (its note live, unarchived,
// pinned) and that can stand for a clause of the filter; None: only the SQL
// clause decides.
enum class KeptFact : uint8_t { None, Live, Unarchived, Pinned };

// A filter turned into SQL pieces; the clauses refer to `values` as ?1, ?2, ...
struct NoteFilterSql {
  std::string from;                  // "FROM notes n" or the join with notes_fts
  std::vector<std::string> clauses;  // joined with " AND "
  std::vector<KeptFact> facts;       // by clause: the fact that answers it
  std::vector<SqlValue> values;
  bool search = false;  // a MATCH clause is among the clauses
};
NoteFilterSql note_filter_sql(const NoteFilter& filter);

// The page computed by one plain SQL count and one ordered rows query, each
// evaluating the MATCH on its own. page_notes answers exactly the same rows in
// the same order; this form is kept as the reference it is checked against.
Result<Page<NoteListItem>> page_notes_reference(db::Connection& conn, const std::optional<NoteFilter>& filter,
                                                std::optional<int64_t> offset, std::optional<int64_t> limit);

}  // namespace orvane::repo
