// The notes list and its full-text search.
//
// The search page is computed in one pass over the full-text index instead of
// the two MATCH evaluations (count, then ranked rows) of the plain form; see
// page_search() for how it keeps the plain form's results and order.
#include "repo/note_search.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "core/utf8.h"
#include "repo/common.h"
#include "repo/notes.h"

namespace orvane::repo {
namespace {

constexpr const char* kSearchOrder = "n.is_pinned DESC, notes_fts.rank ASC, n.updated_at DESC, n.rowid DESC";
constexpr const char* kPlainOrder =
    "n.is_pinned DESC, (n.note_date IS NULL) ASC, n.note_date DESC, n.updated_at DESC, n.rowid DESC";

// ------------------------------------------------------------ UTF-8 words

// Control characters (U+0000 among them, which would cut the expression
// short inside a quoted phrase) count as white space.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_term_operator(char32_t c) { return c == '"' || c == '*' || c == '(' || c == ')' || c == ':' || c == '^'; }

// Trims the ASCII spaces that stand in for operators in a word; a word holds no
// other white space, since any Unicode white space ends it.
std::string trim_operator_spaces(std::string_view w) {
  size_t b = 0, e = w.size();
  while (b < e && w[b] == ' ') ++b;
  while (e > b && w[e - 1] == ' ') --e;
  return std::string(w.substr(b, e - b));
}

// ------------------------------------------------------------ statements

Status bind_values(db::Statement& st, const std::vector<SqlValue>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    int pos = static_cast<int>(i) + 1;
    if (const auto* s = std::get_if<std::string>(&values[i])) {
      TRY_VOID(st.bind(pos, *s));
    } else {
      TRY_VOID(st.bind(pos, std::get<int64_t>(values[i])));
    }
  }
  return {};
}

std::string where_text(const NoteFilterSql& q) { return join_conditions(q.clauses); }

Result<int64_t> query_notes_filter_count(db::Statement& st, const std::vector<SqlValue>& values) {
  TRY_VOID(bind_values(st, values));
  bool row = TRY(st.step());
  if (!row) return fail(db::binding_error("Query returned no rows"));
  return st.int64(0);
}

NoteFilter filter_or_default(const std::optional<NoteFilter>& f) { return f ? *f : NoteFilter{}; }

// ------------------------------------------------------------ fast search
//
// The plain page runs the MATCH twice (count, then the ranked rows) and asks
// FTS5 for bm25 on every hit, which costs one docsize lookup per hit. Here a
// small auxiliary function, called on the first hit only, walks each phrase's
// rows inside the index (FTS5's own phrase queries, without a statement step
// per row) and collects their rowids and instance counts; the rows holding
// every phrase are the hits. The hits are then filtered by one of two plans,
// whichever costs less for their number: few hits are looked up in notes by
// rowid, one by one; many are checked against one (index-covered) scan of the
// notes that pass the filter. The bm25 score is computed in memory with
// FTS5's own formula and constants, from the row lengths in the index's
// docsize table, so rank, ties and order come out exactly as the plain
// query's. Only the window's rows are read in full.
//
// The hits and the scores worked out so far stay on the connection for the
// next call while the database is unchanged: the Notes tab's page and the top
// bar's count ask for the same text at each keystroke, and the index is read
// once for both.

constexpr const char* kHitsPointerType = "orvane-note-hits";
constexpr const char* kHitsFunction = "orvane_note_hits";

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

int collect_phrase_row(const Fts5ExtensionApi* api, Fts5Context* fts, void* user) {
  auto* rows = static_cast<PhraseRows*>(user);
  Fts5PhraseIter it;
  int col = 0, off = 0, n = 0;
  int rc = api->xPhraseFirst(fts, 0, &it, &col, &off);
  if (rc != SQLITE_OK) return rc;
  for (; col >= 0; api->xPhraseNext(fts, &it, &col, &off)) ++n;
  rows->rowids.push_back(api->xRowid(fts));
  rows->counts.push_back(n);
  return SQLITE_OK;
}

void note_hits_fn(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int n_val,
                  sqlite3_value** vals) {
  auto* h = n_val > 0 ? static_cast<Hits*>(sqlite3_value_pointer(vals[0], kHitsPointerType)) : nullptr;
  if (!h) {
    sqlite3_result_error(ctx, "orvane_note_hits: no collector", -1);
    return;
  }
  sqlite3_result_null(ctx);
  if (h->collected) return;
  h->collected = true;
  // The statistics bm25 reads once per query, gathered the same way.
  h->phrases = api->xPhraseCount(fts);
  int rc = api->xRowCount(fts, &h->row_count);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &h->token_total);
  if (h->per_phrase.size() < static_cast<size_t>(h->phrases)) h->per_phrase.resize(h->phrases);
  h->empty_phrase.assign(h->phrases, 0);
  for (int i = 0; rc == SQLITE_OK && i < h->phrases; ++i) {
    if (api->xPhraseSize(fts, i) == 0) {
      h->empty_phrase[i] = 1;
      continue;
    }
    rc = api->xQueryPhrase(fts, i, &h->per_phrase[i], collect_phrase_row);
  }
  if (rc != SQLITE_OK) sqlite3_result_error_code(ctx, rc);
}

Status register_note_hits(db::Connection& c) {
  fts5_api* api = nullptr;
  auto st = TRY(c.prepare("SELECT fts5(?1)"));
  if (sqlite3_bind_pointer(st.raw(), 1, &api, "fts5_api_ptr", nullptr) != SQLITE_OK)
    return fail(db::error_from(c.raw(), SQLITE_ERROR));
  TRY_VOID(st.run());
  if (!api) return fail(db::binding_error("FTS5 is not available"));
  int rc = api->xCreateFunction(api, kHitsFunction, nullptr, note_hits_fn, nullptr);
  if (rc != SQLITE_OK) return fail(db::error_from(c.raw(), rc));
  return {};
}

using PrepareFn = Result<db::Statement> (db::Connection::*)(std::string_view);

// Prepares `sql` with `prepare`. A failure means the function it calls is not
// registered on this connection yet (its first use there): `add` registers
// it and `sql` is prepared again.
template <class Add>
Result<db::Statement> prepare_calling(db::Connection& c, std::string_view sql, PrepareFn prepare, Add&& add) {
  auto st = (c.*prepare)(sql);
  if (st) return st;
  TRY_VOID(add());
  return (c.*prepare)(sql);
}

// The answer of sqlite3_create_function_v2.
Status function_created(db::Connection& c, int rc) {
  if (rc != SQLITE_OK) return fail(db::error_from(c.raw(), rc));
  return {};
}

Result<db::Statement> prepare_hits(db::Connection& c) {
  // The function does all its work on the first hit; no hit, nothing to collect.
  return prepare_calling(c, "SELECT orvane_note_hits(notes_fts, ?2) FROM notes_fts WHERE notes_fts MATCH ?1 LIMIT 1",
                         &db::Connection::prepare_cached, [&] { return register_note_hits(c); });
}

// The rows holding every phrase (a phrase without a token adds no
// condition), with each phrase's count in them.
void keep_rows_with_every_phrase(Hits& h) {
  const int n = h.phrases;
  std::vector<int> live;
  for (int i = 0; i < n; ++i)
    if (!h.empty_phrase[i]) live.push_back(i);
  if (live.empty()) return;
  // Walk the shortest list; the others follow with their own cursors.
  std::sort(live.begin(), live.end(),
            [&](int a, int b) { return h.per_phrase[a].rowids.size() < h.per_phrase[b].rowids.size(); });
  const PhraseRows& lead = h.per_phrase[live[0]];
  std::vector<size_t> pos(n, 0);
  h.rowids.reserve(lead.rowids.size());
  h.freq.reserve(lead.rowids.size() * static_cast<size_t>(n));
  for (size_t r = 0; r < lead.rowids.size(); ++r) {
    const int64_t id = lead.rowids[r];
    bool all = true;
    for (size_t k = 1; k < live.size() && all; ++k) {
      const auto& ids = h.per_phrase[live[k]].rowids;
      size_t& p = pos[live[k]];
      while (p < ids.size() && ids[p] < id) ++p;
      all = p < ids.size() && ids[p] == id;
    }
    if (!all) continue;
    h.rowids.push_back(id);
    size_t base = h.freq.size();
    h.freq.resize(base + n, 0);
    h.freq[base + live[0]] = lead.counts[r];
    for (size_t k = 1; k < live.size(); ++k) h.freq[base + live[k]] = h.per_phrase[live[k]].counts[pos[live[k]]];
  }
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

// Rows of a scan handed to C++ by a function called in the statement itself
// ("SELECT count(orvane_collect(?, ...)) FROM ..."): one step for the whole
// scan instead of one per row.
constexpr const char* kCollectPointerType = "orvane-collector";

struct Collector {
  virtual ~Collector() = default;
  virtual void row(sqlite3_value** args) = 0;
};

void collect_fn(sqlite3_context* ctx, int n_val, sqlite3_value** vals) {
  auto* c = n_val > 0 ? static_cast<Collector*>(sqlite3_value_pointer(vals[0], kCollectPointerType)) : nullptr;
  if (!c) {
    sqlite3_result_error(ctx, "orvane_collect: no collector", -1);
    return;
  }
  c->row(vals + 1);
  sqlite3_result_null(ctx);
}

// Prepares a collecting scan; the pointer goes to parameter `pointer_param`.
Result<db::Statement> prepare_collect(db::Connection& c, const std::string& sql) {
  // Only statements of our own may call it.
  auto add = [&] {
    const int rc = sqlite3_create_function_v2(c.raw(), "orvane_collect", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                              collect_fn, nullptr, nullptr, nullptr);
    return function_created(c, rc);
  };
  return prepare_calling(c, sql, &db::Connection::prepare, add);
}

Status run_collect(db::Statement& st, int pointer_param, Collector& collector) {
  if (sqlite3_bind_pointer(st.raw(), pointer_param, &collector, kCollectPointerType, nullptr) != SQLITE_OK)
    return fail(db::binding_error("cannot bind the collector"));
  return st.run();
}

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

Status run_hits(db::Connection& c, const std::string& expr, Hits& hits) {
  auto st = TRY(prepare_hits(c));
  TRY_VOID(st.bind(1, expr));
  if (sqlite3_bind_pointer(st.raw(), 2, &hits, kHitsPointerType, nullptr) != SQLITE_OK)
    return fail(db::error_from(c.raw(), SQLITE_ERROR));
  TRY_VOID(st.run());
  keep_rows_with_every_phrase(hits);
  return {};
}

template <class T>
size_t capacity_bytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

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
  // By hit, once looked up (few hits only): its note's state (kRead and the
  // rest of the bits below) and updated_at.
  std::vector<uint8_t> facts;
  std::vector<int64_t> updated_at;

  size_t bytes() const {
    size_t n = capacity_bytes(hits.rowids) + capacity_bytes(hits.freq) + capacity_bytes(rank) + capacity_bytes(facts) +
               capacity_bytes(updated_at);
    for (const auto& p : hits.per_phrase) n += capacity_bytes(p.rowids) + capacity_bytes(p.counts);
    return n;
  }
};

// One state per connection, as the user data of a function registered on it:
// it goes when the connection closes.
constexpr const char* kStatePointerType = "orvane-search-state";

void search_state_fn(sqlite3_context* ctx, int n_val, sqlite3_value** vals) {
  auto* out = n_val > 0 ? static_cast<SearchState**>(sqlite3_value_pointer(vals[0], kStatePointerType)) : nullptr;
  if (out) *out = static_cast<SearchState*>(sqlite3_user_data(ctx));
  sqlite3_result_null(ctx);
}

// The connection's state. Its statement reads notes, so that a read
// transaction begun just before has started and the data version read after
// it is current.
Result<SearchState*> search_state(db::Connection& c) {
  auto add = [&] {
    const int rc = sqlite3_create_function_v2(c.raw(), "orvane_search_state", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                              new SearchState, search_state_fn, nullptr, nullptr,
                                              [](void* p) { delete static_cast<SearchState*>(p); });
    return function_created(c, rc);
  };
  auto st = TRY(prepare_calling(c, "SELECT orvane_search_state(?1), (SELECT max(rowid) FROM notes)",
                                &db::Connection::prepare_cached, add));
  SearchState* state = nullptr;
  if (sqlite3_bind_pointer(st.raw(), 1, &state, kStatePointerType, nullptr) != SQLITE_OK)
    return fail(db::binding_error("cannot bind the search state"));
  TRY_VOID(st.run());
  if (!state) return fail(db::binding_error("no search state"));
  return state;
}

// The state kept for the next call is dropped above this size.
constexpr size_t kKeepStateBytes = 32u << 20;

thread_local SearchPlan forced_plan = SearchPlan::Chosen;
thread_local SearchPlan used_plan = SearchPlan::Chosen;
thread_local bool reused_hits = false;

// Finds the hits of `expr`, or takes those the last call left when they still hold.
Status find_hits(db::Connection& c, SearchState& s, const std::string& expr, bool may_keep) {
  unsigned version = 0;
  may_keep = may_keep && sqlite3_file_control(c.raw(), "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
  reused_hits = may_keep && s.valid && s.expr == expr && s.data_version == version;
  if (reused_hits) return {};
  s.valid = false;
  s.hits.clear();
  TRY_VOID(run_hits(c, expr, s.hits));
  // bm25 exactly as FTS5 computes it (fts5_aux.c): the idf of each phrase and
  // the mean row length, once per query.
  const Hits& h = s.hits;
  s.idf.assign(h.phrases, 0);
  for (int i = 0; i < h.phrases; ++i) {
    int64_t n_hit = static_cast<int64_t>(h.per_phrase[i].rowids.size());
    double v = log((h.row_count - n_hit + 0.5) / (n_hit + 0.5));
    if (v <= 0.0) v = 1e-6;
    s.idf[i] = v;
  }
  s.avgdl = h.row_count > 0 ? (double)h.token_total / (double)h.row_count : 0;
  s.rank.assign(h.rowids.size(), std::numeric_limits<double>::quiet_NaN());
  s.facts.clear();
  s.updated_at.clear();
  s.expr = expr;
  s.data_version = version;
  s.valid = may_keep;
  return {};
}

// A hit looked up (its row in notes, its length in docsize) costs some twenty
// times a row of the scan, which reads the next entry of a covering index: the
// scan wins from about one hit in this many rows.
constexpr int64_t kLookupCost = 20;

SearchPlan plan_for(const Hits& h) {
  if (forced_plan != SearchPlan::Chosen) return forced_plan;
  return static_cast<int64_t>(h.rowids.size()) * kLookupCost < h.row_count ? SearchPlan::Lookup : SearchPlan::Scan;
}

struct Candidate {
  int64_t rowid;
  size_t hit;  // position in Hits::rowids
  bool pinned;
  double rank = 0;  // FTS5's rank: minus the bm25 score, lower is better
  std::optional<int64_t> updated_at;
  int32_t length = 0;  // tokens of the row, both columns
};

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

// Rowids below 0 (possible in a copied-in database) do not index the tables either.
bool dense_rowids(int64_t min_rowid, int64_t max_rowid, size_t rows) {
  return min_rowid >= 0 && max_rowid <= 8 * static_cast<int64_t>(rows) + 1'000'000;
}

// Buffers kept between searches of one thread: on these machines touching
// fresh pages costs more than the work done in them. Kept only up to
// kKeepScratchBytes, so a large search does not leave its memory behind on
// every worker thread.
constexpr size_t kKeepScratchBytes = 16u << 20;

struct SearchScratch {
  std::vector<int64_t> ids;
  std::vector<uint8_t> pass;     // by rowid: 0 filtered out, 1 passes, 2 passes and pinned
  std::vector<int32_t> lengths;  // by rowid: tokens of the row
  std::vector<Candidate> cands;

  size_t bytes() const {
    return capacity_bytes(ids) + capacity_bytes(pass) + capacity_bytes(lengths) + capacity_bytes(cands);
  }
};

// Drops a thread's buffers on the way out when they have grown too large.
template <class Scratch>
struct ReleaseWhenLarge {
  Scratch& s;
  ~ReleaseWhenLarge() {
    if (s.bytes() > kKeepScratchBytes) s = Scratch{};
  }
};

thread_local SearchScratch search_scratch;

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

// Few hits: each looked up in notes by rowid, with the rest of the filter
// (note_filter_sql of the filter without its search).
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

// Many hits: the rows passing every condition but the MATCH, with their pin,
// from one scan of notes. False when their rowids are too sparse to index a
// table by (a copied-in database).
Result<bool> candidates_by_scan(db::Connection& c, const NoteFilterSql& rest, const Hits& hits,
                                std::vector<Candidate>& cands, int64_t& max_rowid) {
  auto& ids = search_scratch.ids;
  auto& pass = search_scratch.pass;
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

Result<Page<NoteListItem>> search_in_snapshot(db::Connection& c, SearchState& state, bool may_keep, const NoteFilter& f,
                                              int64_t limit, int64_t offset) {
  ReleaseWhenLarge<SearchScratch> release{search_scratch};
  auto& cands = search_scratch.cands;
  const std::string expr = *normalize_search_text(f.query);
  TRY_VOID(find_hits(c, state, expr, may_keep));
  const Hits& hits = state.hits;

  NoteFilter without_search = f;
  without_search.query.reset();
  const NoteFilterSql rest = note_filter_sql(without_search);
  Page<NoteListItem> page;
  cands.clear();
  std::optional<int64_t> scan_to;
  used_plan = plan_for(hits);
  if (used_plan == SearchPlan::Lookup) {
    TRY_VOID(candidates_by_lookup(c, state, rest, cands));
  } else {
    int64_t max_rowid = 0;
    if (!TRY(candidates_by_scan(c, rest, hits, cands, max_rowid))) return page_notes_reference(c, f, offset, limit);
    scan_to = max_rowid;
  }
  page.total = static_cast<int64_t>(cands.size());
  if (cands.empty() || offset >= page.total) return page;

  // Pinned hits come first whatever their score, so only the group the
  // window falls in needs scoring (both when it straddles them).
  size_t start = static_cast<size_t>(offset);
  size_t end = static_cast<size_t>(std::min<int64_t>(offset + limit, page.total));
  const size_t pinned_hits =
      static_cast<size_t>(std::count_if(cands.begin(), cands.end(), [](const Candidate& x) { return x.pinned; }));
  if (end <= pinned_hits) {
    std::erase_if(cands, [](const Candidate& x) { return !x.pinned; });
  } else if (start >= pinned_hits) {
    std::erase_if(cands, [](const Candidate& x) { return x.pinned; });
    start -= pinned_hits;
    end -= pinned_hits;
  }
  TRY_VOID(score(c, state, cands, scan_to, search_scratch.lengths));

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

  auto st = TRY(c.prepare_cached(std::string("SELECT ") + kNoteListColumns + " FROM notes n WHERE n.rowid = ?1"));
  for (size_t i = start; i < end; ++i) {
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
  SearchState& state = *TRY(search_state(c));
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

// ================================================================ search text

std::vector<std::string> fts_prefix_terms(const std::string& text) {
  std::vector<std::string> terms;
  std::string word;
  auto flush = [&] {
    std::string w = trim_operator_spaces(word);
    word.clear();
    if (w.empty()) return;
    terms.push_back("\"" + w + "\"*");
  };
  std::string_view s(text);
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const Utf8Step step = decode_utf8_at(s, i);
    const char32_t cp = step.cp;
    i += step.size;
    if (is_unicode_white_space(cp) || is_control(cp)) {
      flush();
      continue;
    }
    if (is_term_operator(cp)) {
      word += ' ';
      continue;
    }
    if (!step.valid) {
      word += "\xEF\xBF\xBD";  // a stray byte: keep the expression valid UTF-8
      continue;
    }
    word.append(s.substr(start, i - start));
  }
  flush();
  return terms;
}

std::vector<std::string> bounded_search_terms(const std::string& text) {
  auto terms = fts_prefix_terms(text);
  if (terms.size() <= kMaxSearchTerms) return terms;
  // A pasted paragraph: its first distinct words, so one search stays short.
  std::vector<std::string> kept;
  for (auto& t : terms) {
    if (std::find(kept.begin(), kept.end(), t) != kept.end()) continue;
    kept.push_back(std::move(t));
    if (kept.size() == kMaxSearchTerms) break;
  }
  return kept;
}

std::optional<std::string> normalize_search_text(const std::optional<std::string>& query) {
  auto cleaned = clean_optional_text(query);
  if (!cleaned) return std::nullopt;
  auto terms = bounded_search_terms(*cleaned);
  if (terms.empty()) return std::nullopt;
  std::string expr;
  for (const auto& t : terms) {
    if (!expr.empty()) expr += ' ';
    expr += t;
  }
  return expr;
}

NoteFilterSql note_filter_sql(const NoteFilter& f) {
  NoteFilterSql q;
  // A clause no kept fact answers unless one is named.
  auto clause = [&](std::string text, KeptFact fact = KeptFact::None) {
    q.clauses.push_back(std::move(text));
    q.facts.push_back(fact);
  };
  auto add = [&](const std::string& prefix, SqlValue v) {
    q.values.push_back(std::move(v));
    clause(prefix + std::to_string(q.values.size()));
  };
  clause("n.deleted_at IS NULL", KeptFact::Live);
  if (auto expr = normalize_search_text(f.query)) {
    q.search = true;
    add("notes_fts MATCH ?", *expr);
  }
  if (!f.include_archived) clause("n.archived_at IS NULL", KeptFact::Unarchived);
  if (f.uncategorized_only) {
    clause("n.category_id IS NULL");
  } else if (auto cat = clean_optional_text(f.category_id)) {
    add("n.category_id = ?", *cat);
  }
  if (auto project = clean_optional_text(f.project_id)) add("n.project_id = ?", *project);
  if (f.from_date) add("n.note_date >= ?", *f.from_date);
  if (f.to_date) add("n.note_date < ?", *f.to_date);
  if (f.pinned_only) clause("n.is_pinned = 1", KeptFact::Pinned);
  q.from = q.search ? "FROM notes n JOIN notes_fts ON notes_fts.rowid = n.rowid" : "FROM notes n";
  return q;
}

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
  auto values = q.values;
  values.push_back(page_size(limit));
  values.push_back(page_start(offset));
  size_t n = q.values.size();
  std::string sql = std::string("SELECT ") + kNoteListColumns + " " + q.from + " WHERE " + where + " ORDER BY " +
                    (q.search ? kSearchOrder : kPlainOrder) + " LIMIT ?" + std::to_string(n + 1) + " OFFSET ?" +
                    std::to_string(n + 2);
  auto st = TRY(conn.prepare(sql));
  TRY_VOID(bind_values(st, values));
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

size_t notes_search_buffer_bytes() { return search_scratch.bytes(); }

void force_search_plan(SearchPlan plan) { forced_plan = plan; }
SearchPlan last_search_plan() { return used_plan; }
bool last_search_reused_hits() { return reused_hits; }

}  // namespace orvane::repo
