// Search as the user types it, over realistic notes (bench/notes_seed.h):
// for each keystroke of "ghi ch" the median time of notes_page through the
// real command table, for the Notes tab's page (limit 60) and the top bar's
// count (limit 1, archived included), beside the plain two-statement query on
// the same data. First on the index as an earlier build made it, then after
// the open sequence has given it its prefix entries, with the index's size in
// bytes before and after. Also checks that both forms answer the same rows in
// the same order with the same total.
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
#include "repo/notes.h"

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

class QuietHandle : public AppHandle {
 public:
  void emit(const std::string&, const std::string&, const std::optional<std::string>&) override {}
  Status notify(const std::string&, const std::string&) override { return {}; }
};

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
    std::printf("seeded %lld notes in %.1f s: bodies 50-3,000 characters (%.0f on average), %lld pinned, "
                "%lld archived, %lld in the trash, %lld without a date\n",
                static_cast<long long>(count), ms_since(t0) / 1000,
                static_cast<double>(seeded.body_chars) / static_cast<double>(std::max<int64_t>(count, 1)),
                static_cast<long long>(seeded.pinned), static_cast<long long>(seeded.archived),
                static_cast<long long>(seeded.trashed), static_cast<long long>(seeded.undated));
  }

  QuietHandle app;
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
  return all_same ? 0 : 2;
}
