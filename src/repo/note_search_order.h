// The order of a search's page: pinned hits first, then FTS5's rank (minus
// the bm25 score, computed in memory with FTS5's own formula and constants
// from the row lengths in the index's docsize table), then updated_at and
// rowid, exactly as the plain query orders them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/note_search_plans.h"

namespace orvane::repo {

// The window [start, end) of `cands` in page order, for `offset` and `limit`
// (offset below cands.size(), limit at least 1): only the candidates that can
// fall inside it are kept, scored (their scores kept in `s` for the next
// call) and ordered; `scan_to` is the largest rowid of a scan that found them,
// if one did, so that their lengths may come from one scan of docsize too.
struct Window {
  size_t start = 0, end = 0;
};
Result<Window> order_window(db::Connection& c, SearchState& s, std::vector<Candidate>& cands, int64_t offset,
                            int64_t limit, std::optional<int64_t> scan_to);

}  // namespace orvane::repo
