// The notes list and its full-text search.
//
// The search page is computed in one pass over the full-text index instead of
// the two MATCH evaluations (count, then ranked rows) of the plain form; see
// page_search() for how it keeps the plain form's results and order.
#include "repo/note_search.h"

#include <algorithm>
#include <optional>

#include "repo/common.h"
#include "repo/note_search_collect.h"
#include "repo/note_search_hits.h"
#include "repo/note_search_order.h"
#include "repo/note_search_plans.h"
#include "repo/notes.h"

namespace orvane::repo {
namespace {

constexpr const char* kSearchOrder = "n.is_pinned DESC, notes_fts.rank ASC, n.updated_at DESC, n.rowid DESC";
constexpr const char* kPlainOrder =
    "n.is_pinned DESC, (n.note_date IS NULL) ASC, n.note_date DESC, n.updated_at DESC, n.rowid DESC";

Result<int64_t> query_notes_filter_count(db::Statement& st, const std::vector<SqlValue>& values) {
  TRY_VOID(bind_values(st, values));
  bool row = TRY(st.step());
  if (!row) return fail(db::binding_error("Query returned no rows"));
  return st.int64(0);
}

NoteFilter filter_or_default(const std::optional<NoteFilter>& f) { return f ? *f : NoteFilter{}; }

// ------------------------------------------------------------ search
//
// The plain page runs the MATCH twice (count, then the ranked rows) and asks
// FTS5 for bm25 on every hit, which costs one docsize lookup per hit. Here a
// small auxiliary function, called on the first hit only, walks each phrase's
// rows inside the index (FTS5's own phrase queries, without a statement step
// per row) and collects their rowids and instance counts; the rows holding
// every phrase are the hits (note_search_hits). The hits are then filtered by
// one of two plans (note_search_plans),
// whichever costs less for their number: few hits are looked up in notes by
// rowid, one by one; many are checked against one (index-covered) scan of the
// notes that pass the filter. The bm25 score (note_search_order) is computed in memory with
// FTS5's own formula and constants, from the row lengths in the index's
// docsize table, so rank, ties and order come out exactly as the plain
// query's. Only the window's rows are read in full.
//
// The hits and the scores worked out so far stay on the connection for the
// next call while the database is unchanged: the Notes tab's page and the top
// bar's count ask for the same text at each keystroke, and the index is read
// once for both.

thread_local SearchPlan forced_plan = SearchPlan::Chosen;
thread_local SearchPlan used_plan = SearchPlan::Chosen;
thread_local bool reused_hits = false;

Result<Page<NoteListItem>> search_in_snapshot(db::Connection& c, SearchState& state, bool may_keep, const NoteFilter& f,
                                              int64_t limit, int64_t offset) {
  SearchScratch& scratch = search_scratch();
  ReleaseWhenLarge<SearchScratch> release{scratch};
  auto& cands = scratch.cands;
  const std::string expr = *normalize_search_text(f.query);
  reused_hits = false;
  reused_hits = TRY(find_hits(c, state, expr, may_keep));
  const Hits& hits = state.hits;

  NoteFilter without_search = f;
  without_search.query.reset();
  const NoteFilterSql rest = note_filter_sql(without_search);
  Page<NoteListItem> page;
  cands.clear();
  std::optional<int64_t> scan_to;
  used_plan = plan_for(hits, forced_plan);
  if (used_plan == SearchPlan::Lookup) {
    TRY_VOID(candidates_by_lookup(c, state, rest, cands));
  } else {
    int64_t max_rowid = 0;
    if (!TRY(candidates_by_scan(c, rest, hits, cands, max_rowid))) return page_notes_reference(c, f, offset, limit);
    scan_to = max_rowid;
  }
  page.total = static_cast<int64_t>(cands.size());
  if (cands.empty() || offset >= page.total) return page;
  const Window window = TRY(order_window(c, state, cands, offset, limit, scan_to));

  auto st = TRY(c.prepare_cached(std::string("SELECT ") + kNoteListColumns + " FROM notes n WHERE n.rowid = ?1"));
  for (size_t i = window.start; i < window.end; ++i) {
    TRY_VOID(st.reset());
    TRY_VOID(st.bind(1, cands[i].rowid));
    if (TRY(st.step())) page.items.push_back(note_list_item_from_row(st));
  }
  return page;
}

// The search in one read transaction of its own, so that the hits, the filter
// and the rows come from one snapshot. Inside a caller's transaction (which
// may yet roll back its writes) nothing is kept for the next call.
Result<Page<NoteListItem>> page_search(db::Connection& c, const NoteFilter& f, int64_t limit, int64_t offset) {
  const bool own = !c.in_transaction();
  std::optional<db::Transaction> tx;
  if (own) tx.emplace(TRY(db::Transaction::begin(c, db::Transaction::Mode::Deferred)));
  // A first read starts the read transaction, so that the data version the
  // hits are kept by is that of the rows searched.
  TRY_VOID(c.query_int_cached("SELECT ifnull(max(rowid), 0) FROM notes"));
  SearchState& state = connection_search_state(c);
  auto page = search_in_snapshot(c, state, own, f, limit, offset);
  if (!page || !state.valid || state.bytes() > kKeepStateBytes) state = SearchState{};
  if (!page) return page;
  if (tx) TRY_VOID(tx->commit());
  return page;
}

// Plain ordered page: the sort keys of every matching row come from one
// (index-covered, for the default filter) scan, the pins from a second small
// query; the rows are ordered in memory and only the window is read in full,
// so the snippet is never built for rows outside it.
struct PlainRow {
  int64_t rowid;
  std::optional<int64_t> note_date;
  int64_t updated_at;
  bool pinned = false;
};

bool plain_before(const PlainRow& a, const PlainRow& b) {
  if (a.pinned != b.pinned) return a.pinned;
  if (a.note_date.has_value() != b.note_date.has_value()) return a.note_date.has_value();
  if (a.note_date != b.note_date) return *a.note_date > *b.note_date;
  if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
  return a.rowid > b.rowid;
}

struct PlainScratch {
  std::vector<PlainRow> rows;
  std::vector<uint8_t> pinned;  // by rowid
  size_t bytes() const { return capacity_bytes(rows) + capacity_bytes(pinned); }
};

Result<Page<NoteListItem>> page_plain(db::Connection& c, const NoteFilter& f, int64_t limit, int64_t offset) {
  thread_local PlainScratch scratch;
  ReleaseWhenLarge<PlainScratch> release{scratch};
  auto& [rows, pinned] = scratch;
  NoteFilterSql q = note_filter_sql(f);
  std::string where = where_text(q);
  rows.clear();
  int64_t min_rowid = 0, max_rowid = 0;
  {
    auto st = TRY(c.prepare("SELECT n.rowid, n.note_date, n.updated_at FROM notes n WHERE " + where));
    TRY_VOID(bind_values(st, q.values));
    while (TRY(st.step())) {
      rows.push_back({st.int64(0), st.opt_int64(1), st.int64(2)});
      min_rowid = std::min(min_rowid, rows.back().rowid);
      max_rowid = std::max(max_rowid, rows.back().rowid);
    }
  }
  if (!dense_rowids(min_rowid, max_rowid, rows.size())) return page_notes_reference(c, f, offset, limit);
  pinned.assign(static_cast<size_t>(max_rowid) + 1, 0);
  {
    // Every pinned live row, from the pin's own index: only those in `rows` are read.
    auto st = TRY(c.prepare("SELECT n.rowid FROM notes n WHERE n.deleted_at IS NULL AND n.is_pinned = 1"));
    while (TRY(st.step())) {
      int64_t id = st.int64(0);
      if (id >= 0 && id <= max_rowid) pinned[static_cast<size_t>(id)] = 1;
    }
  }
  for (auto& r : rows)
    if (r.rowid >= 0) r.pinned = pinned[static_cast<size_t>(r.rowid)] != 0;

  Page<NoteListItem> page;
  page.total = static_cast<int64_t>(rows.size());
  if (offset >= page.total) return page;
  size_t end = static_cast<size_t>(std::min<int64_t>(offset + limit, page.total));
  std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(end), rows.end(), plain_before);
  auto st = TRY(c.prepare(std::string("SELECT ") + kNoteListColumns + " FROM notes n WHERE n.rowid = ?1"));
  for (size_t i = static_cast<size_t>(offset); i < end; ++i) {
    TRY_VOID(st.reset());
    TRY_VOID(st.bind(1, rows[i].rowid));
    if (TRY(st.step())) page.items.push_back(note_list_item_from_row(st));
  }
  return page;
}

}  // namespace

// ================================================================ lists

Result<std::vector<NoteListItem>> list_notes(db::Connection& conn, const std::optional<NoteFilter>& filter) {
  NoteFilterSql q = note_filter_sql(filter_or_default(filter));
  std::string sql = std::string("SELECT ") + kNoteListColumns + " " + q.from + " WHERE " + where_text(q) +
                    " ORDER BY " + (q.search ? kSearchOrder : kPlainOrder) + " LIMIT 500";
  auto st = TRY(conn.prepare(sql));
  TRY_VOID(bind_values(st, q.values));
  return note_list_items(st);
}

Result<Page<NoteListItem>> page_notes_reference(db::Connection& conn, const std::optional<NoteFilter>& filter,
                                                std::optional<int64_t> offset, std::optional<int64_t> limit) {
  NoteFilterSql q = note_filter_sql(filter_or_default(filter));
  std::string where = where_text(q);
  Page<NoteListItem> page;
  auto count = TRY(conn.prepare("SELECT COUNT(*) " + q.from + " WHERE " + where));
  page.total = TRY(query_notes_filter_count(count, q.values));
  const size_t n = q.values.size();
  std::string sql = std::string("SELECT ") + kNoteListColumns + " " + q.from + " WHERE " + where + " ORDER BY " +
                    (q.search ? kSearchOrder : kPlainOrder) + " LIMIT ?" + std::to_string(n + 1) + " OFFSET ?" +
                    std::to_string(n + 2);
  auto st = TRY(conn.prepare(sql));
  TRY_VOID(bind_values(st, q.values));
  TRY_VOID(st.bind(static_cast<int>(n) + 1, page_size(limit)));
  TRY_VOID(st.bind(static_cast<int>(n) + 2, page_start(offset)));
  page.items = TRY(note_list_items(st));
  return page;
}

Result<Page<NoteListItem>> page_notes(db::Connection& conn, const std::optional<NoteFilter>& filter,
                                      std::optional<int64_t> offset, std::optional<int64_t> limit) {
  NoteFilter f = filter_or_default(filter);
  int64_t size = page_size(limit), start = page_start(offset);
  if (note_filter_sql(f).search) return page_search(conn, f, size, start);
  return page_plain(conn, f, size, start);
}

size_t notes_search_buffer_bytes() { return search_scratch().bytes(); }

void force_search_plan(SearchPlan plan) { forced_plan = plan; }
SearchPlan last_search_plan() { return used_plan; }
bool last_search_reused_hits() { return reused_hits; }

}  // namespace orvane::repo
