// The hits of a search and what a connection keeps of them: the rows of the
// full-text index holding every phrase of the expression, with each phrase's
// count in them (read by an auxiliary function inside the index, without a
// statement step per row), what bm25 needs of them, and what the search worked
// out of them so far, for the next call of the same text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/note_search_collect.h"

namespace orvane::repo {

// The rows of the index holding one phrase, ascending, with its instance count.
struct PhraseRows {
  std::vector<int64_t> rowids;
  std::vector<int32_t> counts;
};

struct Hits {
  bool collected = false;
  int phrases = 0;                     // phrases of the expression
  sqlite3_int64 row_count = 0;         // rows in the index (bm25's N)
  sqlite3_int64 token_total = 0;       // tokens of all rows, both columns
  std::vector<PhraseRows> per_phrase;  // by phrase; a phrase without a token has none
  std::vector<uint8_t> empty_phrase;   // by phrase: holds no token (adds no condition)
  std::vector<int64_t> rowids;         // hits: rows holding every phrase, ascending
  std::vector<int32_t> freq;           // phrase counts per hit, hit-major

  void clear() {
    collected = false;
    phrases = 0;
    row_count = token_total = 0;
    for (auto& p : per_phrase) {
      p.rowids.clear();
      p.counts.clear();
    }
    empty_phrase.clear();
    rowids.clear();
    freq.clear();
  }
};

// What a search leaves on its connection: the last expression's hits, what
// bm25 needs of them, and the scores worked out so far (NaN until then). It
// holds for the same expression while the database is unchanged: the data
// version, read inside the search's read transaction, changes with every
// commit of this connection or another, and with a restore copied in.
struct SearchState {
  bool valid = false;
  std::string expr;
  unsigned data_version = 0;
  Hits hits;
  std::vector<double> idf;  // by phrase
  double avgdl = 0;
  std::vector<double> rank;  // by hit: FTS5's rank, minus the bm25 score
  // By hit, once looked up (few hits only): its note's state (the bits of
  // note_search_plans.cpp, kRead once read) and updated_at.
  std::vector<uint8_t> facts;
  std::vector<int64_t> updated_at;

  size_t bytes() const {
    size_t n = capacity_bytes(hits.rowids) + capacity_bytes(hits.freq) + capacity_bytes(rank) + capacity_bytes(facts) +
               capacity_bytes(updated_at);
    for (const auto& p : hits.per_phrase) n += capacity_bytes(p.rowids) + capacity_bytes(p.counts);
    return n;
  }
};

// The state kept for the next call is dropped above this size.
inline constexpr size_t kKeepStateBytes = 32u << 20;

// The connection's state, made at its first search: it lives as long as the
// connection stays open.
SearchState& connection_search_state(db::Connection& c);

// Finds the hits of `expr` into `s`, with the statistics bm25 needs, or keeps
// those the last call left when they still hold (true: kept). Called inside
// the search's read transaction, after its first read; with `may_keep` false
// (inside a caller's transaction) nothing found holds for the next call.
Result<bool> find_hits(db::Connection& c, SearchState& s, const std::string& expr, bool may_keep);

}  // namespace orvane::repo
