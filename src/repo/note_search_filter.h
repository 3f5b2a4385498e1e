// The notes list's filter turned into SQL, and the search text into the
// full-text expression it matches: the pieces both the plain list and the
// search build on. The caller holds the database mutex.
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

// The clauses joined with " AND ", and `values` bound to ?1, ?2, ... of `st`.
std::string where_text(const NoteFilterSql& q);
Status bind_values(db::Statement& st, const std::vector<SqlValue>& values);

// How a search filters its hits: each looked up in notes by rowid (few
// hits), or checked against one scan of the notes passing the filter (many).
// page_notes chooses per call; the tests and the benchmark may force either
// (note_search.h).
enum class SearchPlan { Chosen, Lookup, Scan };

}  // namespace orvane::repo
