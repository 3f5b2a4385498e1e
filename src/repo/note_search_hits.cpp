// The hits of a search, collected inside the full-text index, and the state a
// connection keeps of them.
#include "repo/note_search_hits.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::repo {
namespace {

// The bind in run_hits and the read in note_hits_fn must use the same type string: SQLite hands
// back a null pointer when they differ, and the query then fails with "no collector".
constexpr const char* kHitsPointerType = "orvane-note-hits";
constexpr const char* kHitsFunction = "orvane_note_hits";

// xQueryPhrase calls this for each row holding the phrase. The context it passes holds that phrase
// alone, hence phrase number 0 below. Both vectors grow together, so one index reads a row's id
// and its count.
int collect_phrase_row(const Fts5ExtensionApi* api, Fts5Context* fts, void* user) {
  auto* rows = static_cast<PhraseRows*>(user);
  Fts5PhraseIter it;
  int col = 0, off = 0, n = 0;
  int rc = api->xPhraseFirst(fts, 0, &it, &col, &off);
  if (rc != SQLITE_OK) return rc;
  // The iterator sets the column negative once the instances run out, so a row's count spans its
  // columns.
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
  // Only ever grown, so the lists keep their buffers between searches. It may be longer than this
  // expression needs: loop to `phrases`, not to its size.
  if (h->per_phrase.size() < static_cast<size_t>(h->phrases)) h->per_phrase.resize(h->phrases);
  h->empty_phrase.assign(h->phrases, 0);
  for (int i = 0; rc == SQLITE_OK && i < h->phrases; ++i) {
    if (api->xPhraseSize(fts, i) == 0) {
      h->empty_phrase[i] = 1;
      continue;
    }
    rc = api->xQueryPhrase(fts, i, &h->per_phrase[i], collect_phrase_row);
  }
  // The error replaces the null result and fails the statement, so run_hits returns before it
  // intersects half-filled lists.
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
  // Cursors are indexed by phrase number and only move forward, which relies on ascending rowids.
  // With a lead of {3, 9} and another list {1, 3, 5, 9}, the cursor stops at 1 for row 3, then at
  // 3 for row 9.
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
    // Phrases without a token keep the zero written here. Phrase i of hit r sits at r * n + i:
    // with 3 phrases, hit 2 starts at 6.
    h.freq.resize(base + n, 0);
    h.freq[base + live[0]] = lead.counts[r];
    for (size_t k = 1; k < live.size(); ++k) h.freq[base + live[k]] = h.per_phrase[live[k]].counts[pos[live[k]]];
  }
}

Status run_hits(db::Connection& c, const std::string& expr, Hits& hits) {
  auto st = TRY(prepare_hits(c));
  TRY_VOID(st.bind(1, expr));
  if (sqlite3_bind_pointer(st.raw(), 2, &hits, kHitsPointerType, nullptr) != SQLITE_OK)
    return fail(db::error_from(c.raw(), SQLITE_ERROR));
  TRY_VOID(st.run());
  // Without a matching row the function never ran: `phrases` is still 0 and the hits stay empty.
  keep_rows_with_every_phrase(hits);
  return {};
}

}  // namespace

SearchState& connection_search_state(db::Connection& c) { return c.kept<SearchState>(); }

// bm25 exactly as FTS5 computes it (fts5_aux.c), below: the idf of each phrase
// and the mean row length, once per query.
Result<bool> find_hits(db::Connection& c, SearchState& s, const std::string& expr, bool may_keep) {
  unsigned version = 0;
  may_keep = may_keep && sqlite3_file_control(c.raw(), "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
  if (may_keep && s.valid && s.expr == expr && s.data_version == version) return true;
  // Cleared before the hits are touched, so a failure below can't leave partial results that the
  // next call would accept.
  s.valid = false;
  s.hits.clear();
  TRY_VOID(run_hits(c, expr, s.hits));
  const Hits& h = s.hits;
  s.idf.assign(h.phrases, 0);
  for (int i = 0; i < h.phrases; ++i) {
    int64_t n_hit = static_cast<int64_t>(h.per_phrase[i].rowids.size());
    // With 100 rows, a phrase in 9 of them gets log(91.5 / 9.5), about 2.27; one in 60 gets a
    // negative log, raised to 1e-6 so that a match still counts.
    double v = log((h.row_count - n_hit + 0.5) / (n_hit + 0.5));
    if (v <= 0.0) v = 1e-6;
    s.idf[i] = v;
  }
  s.avgdl = h.row_count > 0 ? (double)h.token_total / (double)h.row_count : 0;
  // NaN marks a hit as unscored; score() fills in only those.
  s.rank.assign(h.rowids.size(), std::numeric_limits<double>::quiet_NaN());
  s.facts.clear();
  s.updated_at.clear();
  s.expr = expr;
  s.data_version = version;
  s.valid = may_keep;
  return false;
}

}  // namespace orvane::repo
