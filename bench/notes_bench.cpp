// Search as the user types it, over realistic notes (bench/notes_seed.h):
// for each keystroke of "ghi ch" the median time of notes_page through the
// real command table, for the Notes tab's page (limit 60) and the top bar's
// count (limit 1, archived included), beside the plain two-statement query on
// the same data. First on the index as an earlier build made it, then after
// the open sequence has given it its prefix entries, with the index's size in
// bytes before and after. Also checks that both forms answer the same rows in
// the same order with the same total.
//
// Then backlinks at 1,000, 10,000 and 100,000 notes (up to the count asked
// for), on fresh databases whose bodies mention other notes: note_backlinks
// through the command table beside note_get of the same notes, and beside
// the scan of every body it replaced, which must answer the same.
//
//   notes_bench [note count] [rounds]   (default 100000 and 7; the database lives in a temp folder)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "core/app_handle.h"
#include "core/ids.h"
#include "db/app_state.h"
#include "db/migrations.h"
#include "db/open.h"
#include "notes_seed.h"
#include "repo/note_search.h"
#include "repo/notes.h"

#include "bench_common.h"

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The index as script 1 creates it, without prefix entries.
constexpr const char* kEarlierIndex =
    "DROP TABLE notes_fts;"
    "CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, content = 'notes', content_rowid = 'rowid', "
    "tokenize = 'unicode61 remove_diacritics 2');";

// Bytes of the index's own tables (the text lives in notes).
int64_t index_bytes(db::Connection& c) {
  auto n = c.query_int("SELECT COALESCE(SUM(pgsize), 0) FROM dbstat WHERE name LIKE 'notes_fts%'");
  return n ? *n : -1;
}

std::string summary(const repo::Page<repo::NoteListItem>& p) {
  std::string s = std::to_string(p.total) + ":";
  for (const auto& it : p.items) s += it.id + ",";
  return s;
}
std::string summary(const std::string& json_text) {
  auto j = nlohmann::json::parse(json_text);
  std::string s = std::to_string(j["total"].get<int64_t>()) + ":";
  for (const auto& it : j["items"]) s += it["id"].get<std::string>() + ",";
  return s;
}

struct Measure {
  double table_ms = 0, plain_ms = 0;
  int64_t total = 0;
  bool same = true;
};

// notes_page through the command table and the plain query, `rounds` times each.
std::optional<Measure> measure(AppState& state, AppHandle& app, const std::string& query, bool top_bar, int64_t limit,
                               int rounds) {
  nlohmann::json filter = {{"query", query}};
  if (top_bar) filter["includeArchived"] = true;
  std::string args = nlohmann::json{{"filter", filter}, {"offset", 0}, {"limit", limit}}.dump();
  repo::NoteFilter f;
  f.query = query;
  f.include_archived = top_bar;
  std::string answer, error;
  commands::Responder r{[&](std::string json) { answer = std::move(json); },
                        [&](std::string text) { error = std::move(text); }};
  std::vector<double> table, plain;
  Measure m;
  for (int round = 0; round < rounds; ++round) {
    auto a = Clock::now();
    commands::invoke_handler(state, app, "notes_page", args, r);
    table.push_back(ms_since(a));
    if (!error.empty()) {
      std::fprintf(stderr, "notes_page \"%s\": %s\n", query.c_str(), error.c_str());
      return std::nullopt;
    }
    auto guard = lock_db(state);
    auto b = Clock::now();
    auto ref = repo::page_notes_reference(**guard, f, 0, limit);
    plain.push_back(ms_since(b));
    if (!ref) {
      std::fprintf(stderr, "plain \"%s\": %s\n", query.c_str(), ref.error().display().c_str());
      return std::nullopt;
    }
    m.total = ref->total;
    if (summary(answer) != summary(*ref)) m.same = false;
  }
  m.table_ms = median(table);
  m.plain_ms = median(plain);
  return m;
}

bool run_keystrokes(AppState& state, AppHandle& app, int rounds, bool& all_same) {
  std::printf("%-10s %8s %12s %12s %10s %12s %12s %6s\n", "keystroke", "hits", "page (60)", "plain page", "tab hits",
              "count (1)", "plain count", "same");
  for (const char* q : {"g", "gh", "ghi", "ghi c", "ghi ch"}) {
    auto page = measure(state, app, q, false, 60, rounds);
    auto count = measure(state, app, q, true, 1, rounds);
    if (!page || !count) return false;
    bool same = page->same && count->same;
    all_same = all_same && same;
    std::printf("%-10s %8lld %9.1f ms %9.1f ms %10lld %9.1f ms %9.1f ms %6s\n", (std::string("\"") + q + "\"").c_str(),
                static_cast<long long>(page->total), page->table_ms, page->plain_ms,
                static_cast<long long>(count->total), count->table_ms, count->plain_ms, same ? "yes" : "NO");
  }
  std::fflush(stdout);
  return true;
}

// note_backlinks answers equal the scan's when they list the same notes, up
// to the order of rows with the same updated_at.
bool same_backlinks(const std::string& json_text, const std::vector<repo::NoteListItem>& scan) {
  auto j = nlohmann::json::parse(json_text);
  if (j.size() != scan.size()) return false;
  std::vector<std::pair<int64_t, std::string>> a, b;
  for (const auto& it : j) a.emplace_back(it["updatedAt"].get<int64_t>(), it["id"].get<std::string>());
  for (const auto& it : scan) b.emplace_back(it.updated_at, it.id);
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first) return false;
  // Only the last updated_at may be cut by the limit of 50 in either order.
  auto cut = a.empty() ? 0 : a.back().first;
  auto keep = [&](auto& v) {
    std::vector<std::string> ids;
    for (auto& [t, id] : v)
      if (v.size() < 50 || t != cut) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  return keep(a) == keep(b);
}

// One size: a fresh database of `count` notes with mentions; the median per
// call over 40 notes (the 20 most mentioned and 20 taken evenly), `rounds` each.
bool run_backlinks_at(int64_t count, int rounds, bool& all_same) {
  auto dir = std::filesystem::temp_directory_path() / ("orvane-backlinks-bench-" + new_id());
  std::filesystem::create_directories(dir);
  auto cleanup = [&] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  };
  auto conn = db::open_database(dir / "orvane.db");
  if (!conn) {
    std::fprintf(stderr, "open: %s\n", conn.error().display().c_str());
    cleanup();
    return false;
  }
  auto t0 = Clock::now();
  bench::SeedCounts seeded;
  if (auto s = bench::seed_realistic_notes(*conn, count, 20261216, 1'780'000'000'000, &seeded, true); !s) {
    std::fprintf(stderr, "seed: %s\n", s.error().display().c_str());
    cleanup();
    return false;
  }
  const double seed_s = ms_since(t0) / 1000;
  std::vector<std::string> ids;
  for (const char* sql :
       {"SELECT id FROM notes WHERE deleted_at IS NULL ORDER BY created_at LIMIT 20",
        "SELECT id FROM notes WHERE deleted_at IS NULL AND rowid % (SELECT MAX(1, COUNT(*) / 20) FROM notes) = 0 "
        "LIMIT 20"}) {
    auto st = conn->prepare(sql);
    while (st && st->step().value_or(false)) ids.push_back(st->text(0));
  }
  auto links = conn->query_int("SELECT COALESCE(SUM(pgsize), 0) FROM dbstat WHERE name LIKE 'notes_links%'");
  auto bodies = conn->query_int("SELECT SUM(length(CAST(body AS BLOB))) FROM notes");
  AppState state(dir / "orvane.db", dir / "attachments", dir / "backups", std::move(*conn), true);
  bench::QuietApp app;
  std::string answer, error;
  commands::Responder r{[&](std::string json) { answer = std::move(json); },
                        [&](std::string text) { error = std::move(text); }};
  std::vector<double> backlinks, get, scan, hubs, spread;
  size_t found = 0;
  bool same = true;
  for (int round = 0; round < rounds; ++round) {
    for (const auto& id : ids) {
      const std::string args = nlohmann::json{{"id", id}}.dump();
      auto a = Clock::now();
      commands::invoke_handler(state, app, "note_get", args, r);
      get.push_back(ms_since(a));
      a = Clock::now();
      commands::invoke_handler(state, app, "note_backlinks", args, r);
      backlinks.push_back(ms_since(a));
      (&id - ids.data() < 20 ? hubs : spread).push_back(backlinks.back());
      if (!error.empty()) {
        std::fprintf(stderr, "note_get or note_backlinks %s: %s\n", id.c_str(), error.c_str());
        cleanup();
        return false;
      }
      if (round > 0) continue;  // the scan is slow: once per note
      auto guard = lock_db(state);
      a = Clock::now();
      auto ref = repo::note_backlinks_scan(**guard, id);
      scan.push_back(ms_since(a));
      if (!ref || !same_backlinks(answer, *ref)) same = false;
      if (ref) found += ref->size();
    }
  }
  all_same = all_same && same;
  std::printf(
      "%8lld notes (%5.1f MB of bodies, %lld mentioning; seeded in %.1f s, link index %.1f MB): "
      "note_backlinks %6.2f ms (most mentioned %6.2f, spread %6.2f), note_get %5.2f ms, "
      "scan of every body %7.1f ms; %zu backlinks; %s\n",
      static_cast<long long>(count), bodies ? static_cast<double>(*bodies) / 1e6 : -1.0,
      static_cast<long long>(seeded.mentioning), seed_s, links ? static_cast<double>(*links) / 1e6 : -1.0,
      median(backlinks), median(hubs), median(spread), median(get), median(scan), found,
      same ? "same answers" : "answers DIFFER");
  std::fflush(stdout);
  cleanup();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t count = argc > 1 ? std::atoll(argv[1]) : 100'000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  auto dir = std::filesystem::temp_directory_path() / ("orvane-notes-bench-" + new_id());
  std::filesystem::create_directories(dir);
  const auto db_path = dir / "orvane.db";
  auto cleanup = [&] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  };

  // A database with the index an earlier build made, filled with notes.
  {
    auto conn = db::open_database(db_path);
    if (!conn || !conn->exec(kEarlierIndex)) {
      std::fprintf(stderr, "open: %s\n", conn ? "cannot remake the index" : conn.error().display().c_str());
      cleanup();
      return 1;
    }
    auto t0 = Clock::now();
    bench::SeedCounts seeded;
    if (auto s = bench::seed_realistic_notes(*conn, count, 20261215, 1'780'000'000'000, &seeded); !s) {
      std::fprintf(stderr, "seed: %s\n", s.error().display().c_str());
      cleanup();
      return 1;
    }
    std::printf(
        "seeded %lld notes in %.1f s: bodies 50-3,000 characters (%.0f on average), %lld pinned, "
        "%lld archived, %lld in the trash, %lld without a date\n",
        static_cast<long long>(count), ms_since(t0) / 1000,
        static_cast<double>(seeded.body_chars) / static_cast<double>(std::max<int64_t>(count, 1)),
        static_cast<long long>(seeded.pinned), static_cast<long long>(seeded.archived),
        static_cast<long long>(seeded.trashed), static_cast<long long>(seeded.undated));
  }

  bench::QuietApp app;
  bool all_same = true;
  int64_t before = 0, after = 0;
  for (int phase = 0; phase < 2; ++phase) {
    db::Connection conn;
    if (phase == 0) {
      auto raw = db::Connection::open(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
      if (!raw) {
        std::fprintf(stderr, "reopen: %s\n", raw.error().display().c_str());
        cleanup();
        return 1;
      }
      conn = std::move(*raw);
      before = index_bytes(conn);
      std::printf("\nindex as an earlier build made it: %.1f MB\n", static_cast<double>(before) / 1e6);
    } else {
      // The open sequence converts the index.
      auto t0 = Clock::now();
      auto opened = db::open_database(db_path);
      if (!opened) {
        std::fprintf(stderr, "open: %s\n", opened.error().display().c_str());
        cleanup();
        return 1;
      }
      double took = ms_since(t0) / 1000;
      conn = std::move(*opened);
      after = index_bytes(conn);
      std::printf("\nopen with the index conversion: %.1f s; index with prefix entries: %.1f MB (+%.1f MB, x%.2f)\n",
                  took, static_cast<double>(after) / 1e6, static_cast<double>(after - before) / 1e6,
                  before > 0 ? static_cast<double>(after) / static_cast<double>(before) : 0.0);
    }
    AppState state(db_path, dir / "attachments", dir / "backups", std::move(conn), true);
    std::printf("median of %d, wall clock, through the command table and by the plain query\n", rounds);
    if (!run_keystrokes(state, app, rounds, all_same)) {
      cleanup();
      return 1;
    }
    std::printf("search buffers this thread keeps afterwards: %.1f MB\n",
                static_cast<double>(repo::notes_search_buffer_bytes()) / 1e6);
  }

  cleanup();
  std::printf("\ngoal: every keystroke <= 50 ms at 100,000 notes, <= 500 ms at 1,000,000; answers %s\n",
              all_same ? "identical" : "DIFFER");

  std::printf("\nbacklinks, median per call over 40 notes (the 20 most mentioned, 20 spread), %d rounds\n", rounds);
  std::vector<int64_t> sizes;
  for (int64_t n : {int64_t{1'000}, int64_t{10'000}, int64_t{100'000}})
    if (n <= count) sizes.push_back(n);
  if (sizes.empty() || sizes.back() < count) sizes.push_back(count);
  for (int64_t n : sizes)
    if (!run_backlinks_at(n, rounds, all_same)) return 1;
  std::printf("goal: note_backlinks <= 20 ms at 100,000 notes, flat from 10,000; answers %s\n",
              all_same ? "identical" : "DIFFER");
  return all_same ? 0 : 2;
}
