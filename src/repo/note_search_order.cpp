// The order of a search's page, and the scores it needs.
#include "repo/note_search_order.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace orvane::repo {
namespace {

// pinned first, then rank; updated_at and rowid settle exact ties.
bool before_without_time(const Candidate& a, const Candidate& b) {
  if (a.pinned != b.pinned) return a.pinned;
  return a.rank < b.rank;
}
bool before(const Candidate& a, const Candidate& b) {
  if (a.pinned != b.pinned) return a.pinned;
  if (a.rank != b.rank) return a.rank < b.rank;
  if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
  return a.rowid > b.rowid;
}

// SQLite's variable-length integer: 7-bit groups, high group first, the
// ninth byte (if reached) taking all 8 bits. Stops at the end of the buffer.
uint64_t read_varint(const unsigned char* p, int n, int& i) {
  uint64_t v = 0;
  for (int k = 0; i < n; ++k) {
    unsigned char b = p[i++];
    if (k == 8) return (v << 8) | b;
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return v;
}

// A row's tokens from its docsize record: one varint per column, in column order.
int32_t blob_tokens(const unsigned char* p, int n) {
  int64_t total = 0;
  for (int i = 0; i < n;) total += static_cast<int64_t>(read_varint(p, n, i));
  return static_cast<int32_t>(total);
}

// Total token count of each row, by rowid, from the index's own docsize table.
struct LengthCollector final : Collector {
  std::vector<int32_t>& len;
  explicit LengthCollector(std::vector<int32_t>& out) : len(out) {}
  void row(sqlite3_value** args) override {
    int64_t id = sqlite3_value_int64(args[0]);
    const auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(args[1]));
    int n = sqlite3_value_bytes(args[1]);
    if (id >= 0 && static_cast<uint64_t>(id) < len.size()) len[static_cast<size_t>(id)] = blob_tokens(p, n);
  }
};

Status row_lengths(db::Connection& c, int64_t max_rowid, std::vector<int32_t>& len) {
  len.assign(static_cast<size_t>(max_rowid) + 1, 0);
  auto st = TRY(prepare_collect(c, "SELECT count(orvane_collect(?2, id, sz)) FROM notes_fts_docsize WHERE id <= ?1"));
  TRY_VOID(st.bind(1, max_rowid));
  LengthCollector collector(len);
  return run_collect(st, 2, collector);
}

// The lengths of the candidates given: one lookup each when they are few (or
// no scan bound is known), else one scan of the docsize table up to
// `scan_to` into `by_rowid`.
Status candidate_lengths(db::Connection& c, std::optional<int64_t> scan_to, std::vector<Candidate*>& cands,
                         std::vector<int32_t>& by_rowid) {
  if (!scan_to || cands.size() * 16 < static_cast<size_t>(*scan_to)) {
    auto st = TRY(c.prepare_cached("SELECT sz FROM notes_fts_docsize WHERE id = ?1"));
    for (Candidate* cand : cands) {
      TRY_VOID(st.reset());
      TRY_VOID(st.bind(1, cand->rowid));
      if (!TRY(st.step())) continue;
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st.raw(), 0));
      cand->length = blob_tokens(p, sqlite3_column_bytes(st.raw(), 0));
    }
    return {};
  }
  TRY_VOID(row_lengths(c, *scan_to, by_rowid));
  for (Candidate* cand : cands) cand->length = by_rowid[static_cast<size_t>(cand->rowid)];
  return {};
}

// Gives every candidate its rank: those scored before keep theirs, the others
// are scored now and kept in the state.
Status score(db::Connection& c, SearchState& s, std::vector<Candidate>& cands, std::optional<int64_t> scan_to,
             std::vector<int32_t>& by_rowid) {
  std::vector<Candidate*> unscored;
  for (auto& cand : cands)
    if (std::isnan(s.rank[cand.hit])) unscored.push_back(&cand);
  if (!unscored.empty()) {
    TRY_VOID(candidate_lengths(c, scan_to, unscored, by_rowid));
    const int phrases = s.hits.phrases;
    const double k1 = 1.2;
    const double b = 0.75;
    for (Candidate* cand : unscored) {
      double D = (double)cand->length;
      double sc = 0.0;
      for (int i = 0; i < phrases; ++i) {
        double freq = (double)s.hits.freq[cand->hit * phrases + i];
        sc += s.idf[i] * ((freq * (k1 + 1.0)) / (freq + k1 * (1 - b + b * D / s.avgdl)));
      }
      s.rank[cand->hit] = -1.0 * sc;
    }
  }
  for (auto& cand : cands) cand.rank = s.rank[cand.hit];
  return {};
}

}  // namespace

Result<Window> order_window(db::Connection& c, SearchState& s, std::vector<Candidate>& cands, int64_t offset,
                            int64_t limit, std::optional<int64_t> scan_to) {
  // Pinned hits come first whatever their score, so only the group the
  // window falls in needs scoring (both when it straddles them).
  const int64_t total = static_cast<int64_t>(cands.size());
  size_t start = static_cast<size_t>(offset);
  size_t end = static_cast<size_t>(std::min<int64_t>(offset + limit, total));
  const size_t pinned_hits =
      static_cast<size_t>(std::count_if(cands.begin(), cands.end(), [](const Candidate& x) { return x.pinned; }));
  if (end <= pinned_hits) {
    std::erase_if(cands, [](const Candidate& x) { return !x.pinned; });
  } else if (start >= pinned_hits) {
    std::erase_if(cands, [](const Candidate& x) { return x.pinned; });
    start -= pinned_hits;
    end -= pinned_hits;
  }
  TRY_VOID(score(c, s, cands, scan_to, search_scratch().lengths));

  // Everything that can fall inside the window: the first `end` by pin and
  // rank, plus whatever ties with the last of them (updated_at decides those).
  std::nth_element(cands.begin(), cands.begin() + (end - 1), cands.end(), before_without_time);
  Candidate edge = cands[end - 1];
  auto keep_end =
      std::partition(cands.begin(), cands.end(), [&](const Candidate& x) { return !before_without_time(edge, x); });
  cands.erase(keep_end, cands.end());

  if (std::any_of(cands.begin(), cands.end(), [](const Candidate& x) { return !x.updated_at; })) {
    auto st = TRY(c.prepare_cached("SELECT updated_at FROM notes WHERE rowid = ?1"));
    for (auto& cand : cands) {
      if (cand.updated_at) continue;
      TRY_VOID(st.reset());
      TRY_VOID(st.bind(1, cand.rowid));
      cand.updated_at = TRY(st.step()) ? st.int64(0) : 0;
    }
  }
  std::sort(cands.begin(), cands.end(), before);
  return Window{start, end};
}

}  // namespace orvane::repo
