// The plans that filter a search's hits.
#include "repo/note_search_plans.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace orvane::repo {
namespace {

struct RowidCollector final : Collector {
  std::vector<int64_t>& ids;
  int64_t min_rowid = 0, max_rowid = 0;
  explicit RowidCollector(std::vector<int64_t>& out) : ids(out) {}
  void row(sqlite3_value** args) override {
    int64_t id = sqlite3_value_int64(args[0]);
    ids.push_back(id);
    min_rowid = std::min(min_rowid, id);
    max_rowid = std::max(max_rowid, id);
  }
};

// A hit looked up (its row in notes, its length in docsize) costs some twenty
// times a row of the scan, which reads the next entry of a covering index: the
// scan wins from about one hit in this many rows.
constexpr int64_t kLookupCost = 20;

thread_local SearchScratch scratch;

constexpr uint8_t kRead = 1, kLive = 2, kUnarchived = 4, kPinned = 8;

// The filter as conditions on those bits, when a kept fact answers each of its
// clauses (the Notes tab's page and the top bar's count): the facts of one
// look-up then answer every such filter of the same hits. Read off the clauses
// note_filter_sql made, so a clause it adds counts against the facts until it
// names the fact that answers it.
std::optional<uint8_t> facts_wanted(const NoteFilterSql& rest) {
  uint8_t want = 0;
  for (KeptFact fact : rest.facts) {
    switch (fact) {
      case KeptFact::None:
        return std::nullopt;
      case KeptFact::Live:
        want |= kLive;
        break;
      case KeptFact::Unarchived:
        want |= kUnarchived;
        break;
      case KeptFact::Pinned:
        want |= kPinned;
        break;
    }
  }
  return want;
}

Status candidates_by_facts(db::Connection& c, SearchState& s, uint8_t want, std::vector<Candidate>& cands) {
  const Hits& hits = s.hits;
  if (s.facts.size() != hits.rowids.size()) {
    s.facts.assign(hits.rowids.size(), 0);
    s.updated_at.assign(hits.rowids.size(), 0);
  }
  std::optional<db::Statement> st;
  for (size_t i = 0; i < hits.rowids.size(); ++i) {
    if (!s.facts[i]) {
      if (!st)
        st.emplace(TRY(c.prepare_cached(
            "SELECT n.deleted_at IS NULL, n.archived_at IS NULL, n.is_pinned = 1, n.updated_at FROM notes n "
            "WHERE n.rowid = ?1")));
      TRY_VOID(st->reset());
      TRY_VOID(st->bind(1, hits.rowids[i]));
      uint8_t f = kRead;
      if (TRY(st->step())) {
        if (st->int64(0)) f |= kLive;
        if (st->int64(1)) f |= kUnarchived;
        if (st->int64(2)) f |= kPinned;
        s.updated_at[i] = st->int64(3);
      }
      s.facts[i] = f;
    }
    if ((s.facts[i] & want) != want) continue;
    cands.push_back({hits.rowids[i], i, (s.facts[i] & kPinned) != 0, 0, s.updated_at[i]});
  }
  return {};
}

}  // namespace

Status candidates_by_lookup(db::Connection& c, SearchState& s, const NoteFilterSql& rest,
                            std::vector<Candidate>& cands) {
  if (auto want = facts_wanted(rest)) return candidates_by_facts(c, s, *want, cands);
  const Hits& hits = s.hits;
  const int rowid_param = static_cast<int>(rest.values.size()) + 1;
  auto st = TRY(c.prepare_cached("SELECT n.is_pinned = 1, n.updated_at FROM notes n WHERE n.rowid = ?" +
                                 std::to_string(rowid_param) + " AND " + where_text(rest)));
  TRY_VOID(bind_values(st, rest.values));
  for (size_t i = 0; i < hits.rowids.size(); ++i) {
    // A bare reset keeps the filter's values bound.
    sqlite3_reset(st.raw());
    TRY_VOID(st.bind(rowid_param, hits.rowids[i]));
    if (!TRY(st.step())) continue;
    cands.push_back({hits.rowids[i], i, st.int64(0) != 0, 0, st.int64(1)});
  }
  return {};
}

// The rows passing every condition but the MATCH, with their pin.
Result<bool> candidates_by_scan(db::Connection& c, const NoteFilterSql& rest, const Hits& hits,
                                std::vector<Candidate>& cands, int64_t& max_rowid) {
  auto& ids = search_scratch().ids;
  auto& pass = search_scratch().pass;
  int64_t min_rowid = 0;
  {
    const int pointer = static_cast<int>(rest.values.size()) + 1;
    auto st = TRY(prepare_collect(c, "SELECT count(orvane_collect(?" + std::to_string(pointer) +
                                         ", n.rowid)) FROM notes n WHERE " + where_text(rest)));
    TRY_VOID(bind_values(st, rest.values));
    ids.clear();
    RowidCollector collector(ids);
    TRY_VOID(run_collect(st, pointer, collector));
    min_rowid = collector.min_rowid;
    max_rowid = collector.max_rowid;
    // The tables below are indexed by rowid.
    if (!dense_rowids(min_rowid, max_rowid, ids.size())) return false;
    pass.assign(static_cast<size_t>(max_rowid) + 1, 0);
    for (int64_t id : ids)
      if (id >= 0) pass[static_cast<size_t>(id)] = 1;
  }
  {
    // The pinned live rows, from the pin's own index; the rest of the filter
    // is already in `pass`.
    auto st = TRY(c.prepare("SELECT n.rowid FROM notes n WHERE n.deleted_at IS NULL AND n.is_pinned = 1"));
    while (TRY(st.step())) {
      int64_t id = st.int64(0);
      if (id >= 0 && id <= max_rowid && pass[static_cast<size_t>(id)] == 1) pass[static_cast<size_t>(id)] = 2;
    }
  }
  for (size_t i = 0; i < hits.rowids.size(); ++i) {
    int64_t id = hits.rowids[i];
    if (id < 0 || id > max_rowid || pass[static_cast<size_t>(id)] == 0) continue;
    cands.push_back({id, i, pass[static_cast<size_t>(id)] == 2});
  }
  return true;
}

SearchScratch& search_scratch() { return scratch; }

SearchPlan plan_for(const Hits& h, SearchPlan forced) {
  if (forced != SearchPlan::Chosen) return forced;
  return static_cast<int64_t>(h.rowids.size()) * kLookupCost < h.row_count ? SearchPlan::Lookup : SearchPlan::Scan;
}

}  // namespace orvane::repo
