// Times import_tasks_csv of a 10,000-row CSV and import_trello of a 5,000-card
// board through the command table, each beside the same records created by
// task_create (and task_set_done for the done ones) through the same table,
// and beside the same task rows inserted with bare SQL in one transaction
// (goal: each import within 10 times that). Then task_create at the seeded
// size and again at 100,000 tasks (goal: no growth), and the CSV import once
// more at that size. First, in a child process of its own, the peak memory of
// a 20 MB tasks CSV import (goal: within about 3 times the file), with the
// times of its read, of the separator rule on its text and of the import; the
// same for the file with a quote that is never closed, and for a record of
// ten million cells.
// The database holds a few thousand tasks and notes first, so that the import
// meets a database of some size.
//
//   build/imports_bench [runs]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "core/app_handle.h"
#include "core/ids.h"
#include "core/str_cat.h"
#include "db/app_state.h"
#include "db/open.h"
#include "repo/award_repairs.h"
#include "repo/import_csv.h"
#include "repo/importers.h"

#include "bench_common.h"
#include "db/sqlite.h"

using namespace orvane;
using bench::check;
using bench::median;
using bench::ms_of;
using nlohmann::json;

namespace {

const char* kWords[] = {"thiết kế", "review",   "sửa lỗi", "deploy", "viết tài liệu",
                        "kiểm thử", "refactor", "họp",     "API",    "giao diện"};

std::string task_title(int i) { return std::string("Việc ") + kWords[i % 10] + " số " + std::to_string(i); }
bool task_done(int i) { return i % 4 == 0; }

struct CsvPeak {
  double file_mib = 0, start_mib = 0, peak_mib = 0;
  // The child's own times: the read, the separator rule on the text, the import.
  double read_ms = 0, rule_ms = 0, import_ms = 0;
  bool ok = false;        // the child ran to its end
  bool imported = false;  // and the import took the file
};

// The tasks CSVs of about 20 MB whose import is measured.
enum class CsvShape {
  WellFormed,
  UnclosedQuote,    // the same rows, a quote opened on the second line and never closed
  TenMillionCells,  // one record of ten million cells
};

// Imports a tasks CSV of 20 MB into a fresh database in a child process, so
// that its peak resident size (wait4's ru_maxrss) is the import's alone.
CsvPeak csv_import_peak(const std::filesystem::path& dir, CsvShape shape) {
  std::filesystem::create_directories(dir);
  const auto csv = dir / "big.csv";
  {
    std::ofstream out(csv, std::ios::binary);
    if (shape == CsvShape::TenMillionCells) {
      out << "Title";
      const std::string cells(2'000'000, ',');
      for (int i = 0; i < 5; ++i) out << cells;  // 10,000,001 empty cells after it
      out << "\n";
    } else {
      out << "Title,Due,Done\n";
      if (shape == CsvShape::UnclosedQuote) out << "\"";
      for (int i = 0; out.tellp() < 20'000'000; ++i)
        out << task_title(i) << " trong tuần này," << 1 + i % 28 << "/5/2026," << (task_done(i) ? "x" : "") << "\n";
    }
  }
  CsvPeak peak;
  peak.file_mib = std::filesystem::file_size(csv) / 1048576.0;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return peak;
  const pid_t child = ::fork();
  if (child == 0) {
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    (void)!::write(pipe_fds[1], &before.ru_maxrss, sizeof before.ru_maxrss);
    auto conn = db::open_database(dir / "orvane.db");
    if (!conn || !conn->exec("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p', 'CSV', 1, 1)"))
      _exit(1);
    double ms[3] = {};
    std::optional<Result<std::string>> text;
    ms[0] = ms_of([&] { text = repo::read_import_file(csv.string()); });
    if (!*text) _exit(1);
    ms[1] = ms_of([&] { (void)repo::foreign_csv_separator(**text); });
    bool done = false;
    ms[2] = ms_of([&] { done = repo::import_tasks_csv_in_transaction(*conn, "p", **text).has_value(); });
    (void)!::write(pipe_fds[1], ms, sizeof ms);
    _exit(done ? 0 : 2);
  }
  long start_kib = 0;
  (void)!::read(pipe_fds[0], &start_kib, sizeof start_kib);
  ::close(pipe_fds[1]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child) return peak;
  double ms[3] = {};
  if (::read(pipe_fds[0], ms, sizeof ms) == sizeof ms) {
    peak.read_ms = ms[0];
    peak.rule_ms = ms[1];
    peak.import_ms = ms[2];
  }
  ::close(pipe_fds[0]);
  peak.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2);
  peak.imported = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  peak.start_mib = start_kib / 1024.0;
  peak.peak_mib = usage.ru_maxrss / 1024.0;
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const struct {
    CsvShape shape;
    const char* what;
  } shapes[] = {{CsvShape::WellFormed, "tasks CSV"},
                {CsvShape::UnclosedQuote, "tasks CSV with an unclosed quote"},
                {CsvShape::TenMillionCells, "a record of ten million cells"}};
  for (const auto& [shape, what] : shapes) {
    const auto peak_dir = std::filesystem::temp_directory_path() / ("orvane-bench-csv-" + new_id());
    const CsvPeak peak = csv_import_peak(peak_dir, shape);
    std::filesystem::remove_all(peak_dir);
    if (!peak.ok) {
      std::printf("%s of %.1f MiB: the child failed\n", what, peak.file_mib);
      continue;
    }
    std::printf(
        "%s of %.1f MiB: peak resident %.1f MiB, %.1f MiB above the start (%.2f times the file; goal about 3)\n", what,
        peak.file_mib, peak.peak_mib, peak.peak_mib - peak.start_mib, (peak.peak_mib - peak.start_mib) / peak.file_mib);
    std::printf("%s of %.1f MiB: read %.1f ms, separator rule %.3f ms, import %.1f ms (%s)\n", what, peak.file_mib,
                peak.read_ms, peak.rule_ms, peak.import_ms, peak.imported ? "imported" : "refused");
  }

  std::fflush(stdout);
  auto [dir, conn] = bench::open_fresh_database();

  // Existing content: 40 projects, 4,000 tasks, 1,500 notes of 1-3 KB.
  {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return 1;
    auto pst = *conn.prepare("INSERT INTO projects (id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)");
    auto tst = *conn.prepare(
        "INSERT INTO tasks (id, project_id, title, sort_order, board_column, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, 'todo', ?5, ?5)");
    auto nst = *conn.prepare("INSERT INTO notes (id, title, body, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)");
    const int64_t t0 = 1'760'000'000'000;
    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i) {
      ids.push_back(new_id());
      check(pst.reset(), "reset");
      check(pst.bind_all(ids.back(), "Dự án " + std::to_string(i), t0 + i), "bind");
      check(pst.run(), "project");
    }
    for (int i = 0; i < 4000; ++i) {
      check(tst.reset(), "reset");
      check(tst.bind_all(new_id(), ids[i % 40], task_title(i), int64_t(i / 40), t0 + i), "bind");
      check(tst.run(), "task");
    }
    for (int i = 0; i < 1500; ++i) {
      std::string body;
      while (body.size() < std::size_t(1000 + (i % 3) * 1000))
        body += "Ghi chú về " + task_title(i) + " and some English text. ";
      check(nst.reset(), "reset");
      check(nst.bind_all(new_id(), "Ghi chú " + std::to_string(i), body, t0 + i), "bind");
      check(nst.run(), "note");
    }
    check(tx->commit(), "commit");
  }

  // The tasks CSV: title, due date, done, and a column the import ignores.
  const int kRows = 10000;
  const auto csv_path = dir / "tasks.csv";
  {
    std::ofstream out(csv_path, std::ios::binary);
    out << "\xEF\xBB\xBF"
           "Công việc,Hạn,Hoàn thành,Ghi chú\r\n";
    for (int i = 0; i < kRows; ++i)
      out << "\"" << task_title(i) << "\"," << (1 + i % 28) << "/" << (1 + i % 12) << "/2025,"
          << (task_done(i) ? "x" : "") << ",\"ghi chú, dòng " << i << "\"\r\n";
  }

  // The Trello board: 8 lists (one archived, one "Done"), 5,000 cards with
  // descriptions, labels, checklists and due dates, some archived.
  const int kCards = 5000;
  const auto board_path = dir / "board.json";
  {
    json board = {{"id", "b1"},
                  {"name", "Bench board"},
                  {"closed", false},
                  {"lists", json::array()},
                  {"cards", json::array()},
                  {"checklists", json::array()},
                  {"labels", json::array()}};
    const char* lists[] = {"Backlog", "Tuần này", "Doing", "Review", "Done", "Ý tưởng", "Chờ", "Cũ"};
    for (int l = 0; l < 8; ++l)
      board["lists"].push_back(
          {{"id", str_cat("L", std::to_string(l))}, {"name", lists[l]}, {"closed", l == 7}, {"pos", 16384 * (l + 1)}});
    board["labels"].push_back({{"id", "lab"}, {"name", "frontend"}, {"color", "green"}});
    for (int i = 0; i < kCards; ++i) {
      json card = {{"id", str_cat("c", std::to_string(i))},
                   {"name", task_title(i)},
                   {"idList", str_cat("L", std::to_string(i % 8))},
                   {"closed", i % 13 == 0},
                   {"desc", str_cat("Mô tả của thẻ ", std::to_string(i), "\n\nChi tiết thêm.")},
                   {"idLabels", json::array({"lab"})},
                   {"idChecklists", json::array({str_cat("k", std::to_string(i))})},
                   {"pos", i * 1024}};
      card["due"] = i % 3 ? json(str_cat("2025-0", std::to_string(1 + i % 9), "-15T10:30:00.000Z")) : json(nullptr);
      board["cards"].push_back(card);
      board["checklists"].push_back({{"id", str_cat("k", std::to_string(i))},
                                     {"idCard", str_cat("c", std::to_string(i))},
                                     {"checkItems", json::array({{{"name", "bước 1"}, {"state", "complete"}}})}});
    }
    std::ofstream(board_path, std::ios::binary) << board.dump();
  }

  AppState state(dir / "orvane.db", dir / "attachments", dir / "backups", std::move(conn), true);
  bench::CommandCaller invoke(state);
  auto new_project = [&](const std::string& name) {
    return invoke("project_create", {{"input", {{"name", name}}}})["project"]["id"].get<std::string>();
  };

  // The same rows with bare SQL in one transaction: the floor of any import.
  auto bare_rows = [&](const std::string& project, int rows, const std::string& prefix) {
    auto guard = state.db.lock();
    db::Connection& c = **guard;
    auto tx = db::Transaction::begin(c);
    if (!tx) check(fail(tx.error()), "begin");
    auto st = *c.prepare(
        "INSERT INTO tasks (id, project_id, title, due_at, sort_order, board_column, done_at, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
    const int64_t t0 = 1'760'000'000'000;
    for (int i = 0; i < rows; ++i) {
      check(st.reset(), "reset");
      const bool done = task_done(i);
      check(st.bind_all(new_id(), project, prefix + task_title(i), t0 + i, int64_t(i),
                        std::string(done ? "done" : "todo"), done ? std::optional<int64_t>(t0) : std::nullopt, t0 + i),
            "bind");
      check(st.run(), "bare task");
    }
    check(tx->commit(), "commit");
  };
  // Bare rows leave done tasks without their awards, which the season
  // clean-up of the next import would grant and be timed for. Untimed, they
  // get them here, as the repairs at open would: the database stays as the
  // application keeps it.
  auto award_bare_rows = [&] {
    auto guard = state.db.lock();
    check(repo::cleanup_season_awards(**guard), "award bare rows");
  };

  // task_create per call at the seeded size, before the imports add to it (each run adds 45,000
  // tasks, so that at 3 runs the tables would already be past the larger size), and again at 100,000 tasks.
  auto create_ms = [&](const std::string& project) {
    std::vector<double> each;
    for (int i = 0; i < 200; ++i)
      each.push_back(ms_of([&] {
        invoke("task_create", {{"projectId", project}, {"input", {{"title", task_title(i)}}}});
      }));
    return median(each);
  };
  const std::string small_project = new_project("Growth");
  const double create_small = create_ms(small_project);
  const int64_t tasks_small = state.db.lock().value()->query_int("SELECT COUNT(*) FROM tasks").value();

  std::vector<double> csv_import, csv_plain, csv_bare, trello_import, trello_plain, trello_bare;
  // Each run times the import, the same tasks through task_create and the bare rows, for the CSV
  // and then for the board; the three take turns at going first, run by run.
  for (int r = 0; r < runs; ++r) {
    const std::function<void()> csv[] = {
        [&] {
          const std::string target = new_project("CSV " + std::to_string(r));
          csv_import.push_back(ms_of([&] {
            auto got = invoke("import_tasks_csv", {{"projectId", target}, {"path", csv_path.string()}});
            if (got["tasks"] != kRows) std::exit(1);
          }));
        },
        [&] {
          const std::string plain = new_project("Plain " + std::to_string(r));
          csv_plain.push_back(ms_of([&] {
            for (int i = 0; i < kRows; ++i) {
              auto task = invoke(
                  "task_create",
                  {{"projectId", plain}, {"input", {{"title", task_title(i)}, {"dueAt", 1'760'000'000'000 + i}}}});
              if (task_done(i)) invoke("task_set_done", {{"id", task["id"]}, {"done", true}});
            }
          }));
        },
        [&] {
          const std::string bare_csv = new_project("Bare " + std::to_string(r));
          csv_bare.push_back(ms_of([&] { bare_rows(bare_csv, kRows, ""); }));
          award_bare_rows();
        },
    };
    const std::function<void()> board[] = {
        [&] {
          trello_import.push_back(ms_of([&] {
            auto got = invoke("import_trello", {{"path", board_path.string()}});
            if (got["tasks"] != kCards) std::exit(1);
          }));
        },
        [&] {
          trello_plain.push_back(ms_of([&] {
            const std::string board = new_project("Bench board");
            for (int i = 0; i < kCards; ++i) {
              auto task =
                  invoke("task_create", {{"projectId", board}, {"input", {{"title", "[Doing] " + task_title(i)}}}});
              if (i % 8 == 4 || i % 13 == 0) invoke("task_set_done", {{"id", task["id"]}, {"done", true}});
            }
          }));
        },
        [&] {
          const std::string bare_board = new_project("Bare board " + std::to_string(r));
          trello_bare.push_back(ms_of([&] { bare_rows(bare_board, kCards, "[Doing] "); }));
          award_bare_rows();
        },
    };
    for (int k = 0; k < 3; ++k) csv[(r + k) % 3]();
    for (int k = 0; k < 3; ++k) board[(r + k) % 3]();
  }

  for (int64_t have = state.db.lock().value()->query_int("SELECT COUNT(*) FROM tasks").value(); have < 100'000;
       have += kRows)
    bare_rows(new_project("Filler " + std::to_string(have)), kRows, "");
  const int64_t tasks_large = state.db.lock().value()->query_int("SELECT COUNT(*) FROM tasks").value();
  const double create_large = create_ms(small_project);
  // The same CSV once more, into the database of 100,000 tasks.
  const std::string large_target = new_project("CSV at size");
  const double csv_large = ms_of([&] {
    auto got = invoke("import_tasks_csv", {{"projectId", large_target}, {"path", csv_path.string()}});
    if (got["tasks"] != kRows) std::exit(1);
  });

  std::error_code ec;
  const auto db_bytes = std::filesystem::file_size(dir / "orvane.db", ec);
  std::printf("database at the end: %.1f MiB; median of %d runs\n", db_bytes / 1048576.0, runs);
  std::printf("%-40s %10s %10s %8s %9s %10s\n", "", "import ms", "create ms", "ratio", "bare ms", "÷ bare");
  const double ci = median(csv_import), cp = median(csv_plain), cb = median(csv_bare);
  const double ti = median(trello_import), tp = median(trello_plain), tb = median(trello_bare);
  std::printf("%-40s %10.1f %10.1f %8.2f %9.1f %10.2f\n", "tasks CSV, 10,000 rows (2,500 done)", ci, cp, ci / cp, cb,
              ci / cb);
  std::printf("%-40s %10.1f %10.1f %8.2f %9.1f %10.2f\n", "Trello board, 5,000 cards", ti, tp, ti / tp, tb, ti / tb);
  std::printf(
      "(create: task_create, and task_set_done for the done ones, through the command table;\n"
      " bare: the same task rows with one INSERT each in one transaction; goal ÷ bare <= 10)\n");
  std::printf("tasks CSV, 10,000 rows, at %lld tasks: %.1f ms (one run)\n", static_cast<long long>(tasks_large),
              csv_large);
  std::printf("task_create, median of 200: %.3f ms at %lld tasks, %.3f ms at %lld tasks (goal: no growth)\n",
              create_small, static_cast<long long>(tasks_small), create_large, static_cast<long long>(tasks_large));

  state.db.lock().value()->close();
  std::filesystem::remove_all(dir, ec);
  return 0;
}
