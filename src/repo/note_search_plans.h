// The two plans that filter a search's hits: few hits looked up in notes one
// by one (or answered by the facts kept of them), many checked against one
// scan of the notes that pass the filter; and which of them a search takes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/note_search_collect.h"
#include "repo/note_search_filter.h"
#include "repo/note_search_hits.h"

namespace orvane::repo {

// A hit that passes the filter, on its way to the window.
struct Candidate {
  int64_t rowid;
  size_t hit;  // position in Hits::rowids
  bool pinned;
  double rank = 0;  // FTS5's rank: minus the bm25 score, lower is better
  std::optional<int64_t> updated_at;
  int32_t length = 0;  // tokens of the row, both columns
};

// The buffers of the calling thread's searches.
struct SearchScratch {
  std::vector<int64_t> ids;
  std::vector<uint8_t> pass;     // by rowid: 0 filtered out, 1 passes, 2 passes and pinned
  std::vector<int32_t> lengths;  // by rowid: tokens of the row
  std::vector<Candidate> cands;

  size_t bytes() const {
    return capacity_bytes(ids) + capacity_bytes(pass) + capacity_bytes(lengths) + capacity_bytes(cands);
  }
};

SearchScratch& search_scratch();

// Lookup when the hits are few for the rows of the index, else Scan; `forced`
// unless Chosen.
SearchPlan plan_for(const Hits& h, SearchPlan forced);

// The hits of `s` that pass `rest` (note_filter_sql of the filter without its
// search), with their pin, into `cands`.
// Few hits: each looked up in notes by rowid, or answered by the facts kept of
// them when each clause of `rest` names one.
Status candidates_by_lookup(db::Connection& c, SearchState& s, const NoteFilterSql& rest,
                            std::vector<Candidate>& cands);
// Many hits: one scan of the notes passing `rest`; `max_rowid` gets the
// largest rowid it met. False when their rowids are too sparse to index a
// table by (a copied-in database): then nothing is answered.
Result<bool> candidates_by_scan(db::Connection& c, const NoteFilterSql& rest, const Hits& hits,
                                std::vector<Candidate>& cands, int64_t& max_rowid);

}  // namespace orvane::repo
