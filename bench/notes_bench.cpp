// Search as the user types it, over realistic notes (bench/notes_seed.h):
// for each keystroke of "ghi chú" the median time of notes_page through the
// real command table, for the Notes tab's page (limit 60) and then the top
// bar's count (limit 1, archived included), beside the plain two-statement
// query on the same data. The keys take turns round by round, as typed. First on the index as an earlier build made it,
// then after the open sequence has given it its prefix entries, with the index's size in bytes before and after. Also
// checks that both forms answer the same rows in the same order with the same total.
//
// Then backlinks at 1,000, 10,000 and 100,000 notes (up to the count asked
// for), on fresh databases whose bodies mention other notes: note_backlinks
// through the command table beside note_get of the same notes, and beside
// the scan of every body it replaced, which must answer the same.
//
// Then, at 10,000, 100,000 and 300,000 notes, each on a fresh database: a
// narrow key (a word planted in about 12 notes), a middle one (about 1,100)
// and the same keystrokes, each beside the plain query as ratios, with the
// plan the search chose and how the narrow and middle keys grew with the notes.
//
//   notes_bench [note count] [rounds] [sizes]
//   (default 100000, 7 and 10000,100000,300000; the databases live in temp folders)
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

// One key as the user's keystroke asks for it: the Notes tab's page (limit 60)
// and the top bar's count (limit 1, archived included), both through the
// command table, and each by the plain query.
struct KeyTimes {
  std::vector<double> page, count, plain_page, plain_count;
  int64_t page_hits = 0, count_hits = 0;
  bool same = true;
  repo::SearchPlan plan = repo::SearchPlan::Chosen;
};

struct Medians {
  double page = 0, count = 0, plain_page = 0, plain_count = 0;
  explicit Medians(const KeyTimes& t)
      : page(median(t.page)),
        count(median(t.count)),
        plain_page(median(t.plain_page)),
        plain_count(median(t.plain_count)) {}
};

const char* plan_name(repo::SearchPlan p) {
  return p == repo::SearchPlan::Lookup ? "lookup" : p == repo::SearchPlan::Scan ? "scan" : "-";
}

// `rounds` rounds over the keys, each key once a round and in order, as typed:
// a key never meets its own answer of the round before.
std::optional<std::vector<KeyTimes>> time_keys(AppState& state, AppHandle& app, const std::vector<std::string>& keys,
                                               int rounds) {
  std::string answer, error;
  commands::Responder r{[&](std::string json) { answer = std::move(json); },
                        [&](std::string text) { error = std::move(text); }};
  std::vector<KeyTimes> times(keys.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < keys.size(); ++k) {
      KeyTimes& t = times[k];
      for (bool top_bar : {false, true}) {
        const int64_t limit = top_bar ? 1 : 60;
        nlohmann::json filter = {{"query", keys[k]}};
        if (top_bar) filter["includeArchived"] = true;
        const std::string args = nlohmann::json{{"filter", filter}, {"offset", 0}, {"limit", limit}}.dump();
        auto by_table = [&]() -> bool {
          auto a = Clock::now();
          commands::invoke_handler(state, app, "notes_page", args, r);
          (top_bar ? t.count : t.page).push_back(ms_since(a));
          if (!error.empty()) {
            std::fprintf(stderr, "notes_page \"%s\": %s\n", keys[k].c_str(), error.c_str());
            return false;
          }
          if (!top_bar) t.plan = repo::last_search_plan();
          return true;
        };
        std::optional<repo::Page<repo::NoteListItem>> ref;
        auto by_plain = [&]() -> bool {
          repo::NoteFilter f;
          f.query = keys[k];
          f.include_archived = top_bar;
          auto guard = lock_db(state);
          auto b = Clock::now();
          auto got = repo::page_notes_reference(**guard, f, 0, limit);
          (top_bar ? t.plain_count : t.plain_page).push_back(ms_since(b));
          if (!got) {
            std::fprintf(stderr, "plain \"%s\": %s\n", keys[k].c_str(), got.error().display().c_str());
            return false;
          }
          ref = std::move(*got);
          return true;
        };
        // Whichever goes first meets the caches as the key before left them:
        // the two take turns.
        if (!(round % 2 ? by_plain() && by_table() : by_table() && by_plain())) return std::nullopt;
        (top_bar ? t.count_hits : t.page_hits) = ref->total;
        const std::string got = summary(answer);
        if (got != summary(*ref)) t.same = false;
      }
    }
  }
  return times;
}

// Every key of "ghi chú" as typed, the space among them.
const std::vector<std::string> kKeystrokes = {"g", "gh", "ghi", "ghi ", "ghi c", "ghi ch", "ghi chú"};

bool run_keystrokes(AppState& state, AppHandle& app, int rounds, bool& all_same) {
  auto times = time_keys(state, app, kKeystrokes, rounds);
  if (!times) return false;
  std::printf("%-10s %8s %12s %12s %10s %12s %12s %6s\n", "keystroke", "hits", "page (60)", "plain page", "tab hits",
              "count (1)", "plain count", "same");
  for (size_t k = 0; k < kKeystrokes.size(); ++k) {
    const KeyTimes& t = (*times)[k];
    const Medians m(t);
    all_same = all_same && t.same;
    std::printf("%-10s %8lld %9.1f ms %9.1f ms %10lld %9.1f ms %9.1f ms %6s\n", ("\"" + kKeystrokes[k] + "\"").c_str(),
                static_cast<long long>(t.page_hits), m.page, m.plain_page, static_cast<long long>(t.count_hits),
                m.count, m.plain_count, t.same ? "yes" : "NO");
  }
  std::fflush(stdout);
  return true;
}

// Words the generator never writes, planted in a few notes spread over the
// table (pinned, archived and trashed ones among them as they fall): a narrow
// one in about 12 notes, typed without its accent, and a middle one in about
// 1,100.
constexpr const char* kNarrowWord = "quýt";
constexpr const char* kNarrowKey = "quyt";
constexpr const char* kMiddleWord = "wombat";
constexpr int64_t kNarrowNotes = 12, kMiddleNotes = 1'100;

Status plant(db::Connection& c, int64_t count) {
  return db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    for (auto [word, notes, at] : {std::tuple{kNarrowWord, kNarrowNotes, 5}, std::tuple{kMiddleWord, kMiddleNotes, 3}})
      TRY_VOID(tx.conn().execute("UPDATE notes SET body = body || ' ' || ?1 WHERE rowid % ?2 = ?3", word,
                                 std::max<int64_t>(count / notes, 1), at));
    return Status{};
  });
}

struct SizeRow {
  int64_t notes;
  std::vector<KeyTimes> times;
};

// The narrow, middle and broad keys at one size, on a fresh database.
std::optional<SizeRow> run_size(int64_t count, int rounds, bool& all_same) {
  auto fresh = bench::open_fresh_database("orvane-notes-hits-bench-");
  auto cleanup = [&] {
    std::error_code ec;
    std::filesystem::remove_all(fresh.dir, ec);
  };
  auto t0 = Clock::now();
  if (auto s = bench::seed_realistic_notes(fresh.conn, count, 20261217, 1'780'000'000'000);
      !s || !plant(fresh.conn, count)) {
    std::fprintf(stderr, "seed: %s\n", s ? "cannot plant the words" : s.error().display().c_str());
    cleanup();
    return std::nullopt;
  }
  const double seed_s = ms_since(t0) / 1000;
  AppState state(fresh.dir / "orvane.db", fresh.dir / "attachments", fresh.dir / "backups", std::move(fresh.conn),
                 true);
  bench::QuietApp app;
  std::vector<std::string> keys = {kNarrowKey, kMiddleWord};
  keys.insert(keys.end(), kKeystrokes.begin(), kKeystrokes.end());
  auto times = time_keys(state, app, keys, rounds);
  cleanup();
  if (!times) return std::nullopt;
  std::printf("\n%lld notes (seeded in %.1f s), median of %d\n", static_cast<long long>(count), seed_s, rounds);
  std::printf("%-9s %7s %7s %10s %10s %6s %10s %10s %6s %6s %5s\n", "key", "hits", "count", "page (60)", "plain",
              "ratio", "count (1)", "plain", "ratio", "plan", "same");
  for (size_t k = 0; k < keys.size(); ++k) {
    const KeyTimes& t = (*times)[k];
    const Medians m(t);
    all_same = all_same && t.same;
    std::printf("%-9s %7lld %7lld %7.2f ms %7.2f ms %6.2f %7.2f ms %7.2f ms %6.2f %6s %5s\n",
                ("\"" + keys[k] + "\"").c_str(), static_cast<long long>(t.page_hits),
                static_cast<long long>(t.count_hits), m.page, m.plain_page, m.page / m.plain_page, m.count,
                m.plain_count, m.count / m.plain_count, plan_name(t.plan), t.same ? "yes" : "NO");
  }
  std::fflush(stdout);
  return SizeRow{count, std::move(*times)};
}

// How the narrow and middle keys grew from the smallest size to the largest.
void print_growth(const std::vector<SizeRow>& rows) {
  if (rows.size() < 2) return;
  const SizeRow &small = rows.front(), &large = rows.back();
  std::printf("\ngrowth from %lld to %lld notes (goal <= 3x):", static_cast<long long>(small.notes),
              static_cast<long long>(large.notes));
  for (size_t k : {size_t{0}, size_t{1}}) {
    const Medians a(small.times[k]), b(large.times[k]);
    std::printf("  %s page x%.2f (plain x%.2f), count x%.2f (plain x%.2f)", k == 0 ? "narrow" : "middle",
                b.page / a.page, b.plain_page / a.plain_page, b.count / a.count, b.plain_count / a.plain_count);
  }
  std::printf("\n");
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
      auto time_get = [&] {
        auto a = Clock::now();
        commands::invoke_handler(state, app, "note_get", args, r);
        get.push_back(ms_since(a));
      };
      // note_get goes first in even rounds, second in odd ones; the answer kept is the backlinks'.
      if (round % 2) time_get();
      auto a = Clock::now();
      commands::invoke_handler(state, app, "note_backlinks", args, r);
      backlinks.push_back(ms_since(a));
      const std::string links_answer = answer;
      if (!(round % 2)) time_get();
      answer = links_answer;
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
  std::vector<int64_t> sizes;  // of the run by hits
  for (const char* p = argc > 3 ? argv[3] : "10000,100000,300000"; *p;) {
    char* end = nullptr;
    const long long n = std::strtoll(p, &end, 10);
    if (end == p) break;
    if (n > 0) sizes.push_back(n);
    p = *end == ',' ? end + 1 : end;
  }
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

  std::printf(
      "\na narrow key (about 10 hits), a middle one (about 1,000) and the broad keystrokes, "
      "by size; ratios to the plain query on the same connection\n");
  std::vector<SizeRow> rows;
  for (int64_t n : sizes) {
    auto row = run_size(n, rounds, all_same);
    if (!row) return 1;
    rows.push_back(std::move(*row));
  }
  print_growth(rows);
  std::printf(
      "goal: narrow and middle <= 2 x the plain query at every size; every key <= 50 ms at 100,000 notes; "
      "answers %s\n",
      all_same ? "identical" : "DIFFER");

  std::printf("\nbacklinks, median per call over 40 notes (the 20 most mentioned, 20 spread), %d rounds\n", rounds);
  std::vector<int64_t> link_sizes;
  for (int64_t n : {int64_t{1'000}, int64_t{10'000}, int64_t{100'000}})
    if (n <= count) link_sizes.push_back(n);
  if (link_sizes.empty() || link_sizes.back() < count) link_sizes.push_back(count);
  for (int64_t n : link_sizes)
    if (!run_backlinks_at(n, rounds, all_same)) return 1;
  std::printf("goal: note_backlinks <= 20 ms at 100,000 notes, flat from 10,000; answers %s\n",
              all_same ? "identical" : "DIFFER");
  return all_same ? 0 : 2;
}
