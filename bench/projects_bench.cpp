// Seeds 2,000 projects and 100,000 tasks, then times projects_page (first
// page, and a search) and tasks_list of a 500-task project through the
// command table, beside the same SQL run directly on the same connection.
// Then seeds 50,000 awards over five yearly seasons and times task_set_done
// and project_set_progress with their award work (rank reads, syncs,
// outcome, achievements refresh), beside the same row writes without it.
// Each beside its floor in turn, run by run.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "core/app_handle.h"
#include "core/ids.h"
#include "db/app_state.h"
#include "db/open.h"
#include "db/sqlite.h"
#include "repo/achievements.h"
#include "repo/awards.h"
#include "repo/common.h"
#include "repo/meta.h"
#include "repo/projects.h"
#include "repo/tasks.h"

#include "bench_common.h"

using namespace orvane;
using bench::check;

namespace {

// Steps every row and touches every column, as a mapper would.
std::size_t drain(db::Statement& st) {
  // Nulls add nothing and their text is not read. The byte total gives the loop a result that
  // depends on each column it visited.
  std::size_t bytes = 0;
  while (*st.step()) {
    for (int i = 0; i < st.column_count(); ++i) bytes += st.is_null(i) ? 0 : st.text(i).size();
  }
  return bytes;
}

// Calls fn once uncounted, then times it `runs` times and returns the middle of the sorted times.
// With an even count that is the upper middle: 50 runs give t[25], the 26th smallest. Needs runs
// of at least 1, since an empty list has no middle to index.
double median_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> t;
  fn();  // warm the cache
  for (int i = 0; i < runs; ++i) {
    auto a = std::chrono::steady_clock::now();
    fn();
    auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

// The order of the phases matters: the reads are timed before any award is seeded, then again
// under other malloc settings, and the writes come last because they change the seeded rows.
int main() {
  auto [dir, conn] = bench::open_fresh_database();

  // Project 0 gets the first kBig tasks. The other 99,500 are dealt round the remaining 1,999
  // projects, so each of those holds 49 or 50.
  const int kProjects = 2000, kTasks = 100000, kBig = 500;
  std::string big_id;
  {
    // One transaction around all the inserts spares a commit per row. The block also ends the
    // transaction and both statements before conn is moved into the AppState below.
    auto tx = db::Transaction::begin(conn);
    if (!tx) {
      std::fprintf(stderr, "begin: %s\n", tx.error().display().c_str());
      return 1;
    }
    // Nine columns from eight parameters: ?8 fills both created_at and updated_at, so a seeded row
    // starts with the two equal. The task insert does the same.
    auto pst = *conn.prepare(
        "INSERT INTO projects (id, name, description, status, priority, progress, due_at, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
    auto tst = *conn.prepare(
        "INSERT INTO tasks (id, project_id, title, done_at, due_at, sort_order, board_column, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
    const char* statuses[] = {"idea", "planning", "active", "paused", "released", "dropped"};
    const char* words[] = {"alpha", "beta", "gamma", "delta", "orbit", "pixel", "quartz", "ember"};
    std::vector<std::string> ids;
    // A fixed base instead of the clock, so the seeded times are the same from one execution to
    // the next.
    const int64_t t0 = 1'760'000'000'000;
    for (int i = 0; i < kProjects; ++i) {
      ids.push_back(new_id());
      // "alpha" falls on i = 0, 8, 16 and so on, which is 250 of the 2,000 names. The
      // description's (i * 3) % 8 is 0 for exactly the same i, because 3 and 8 share no factor, so
      // both fields carry the word in the same 250 projects.
      const std::string name = std::string("Dự án ") + words[i % 8] + " " + std::to_string(i);
      const std::string desc = std::string("Mô tả ") + words[(i * 3) % 8] + " cho " + std::to_string(i);
      // Every third project, starting with 0, has no due date; the others are due i hours after
      // t0.
      std::optional<int64_t> due = i % 3 ? std::optional<int64_t>(t0 + i * 3600000LL) : std::nullopt;
      check(pst.reset(), "reset");
      // Status, priority and progress follow from i alone: project 3 is "paused", priority 1,
      // progress 3. The award seeding works out priority and progress again by the same formulas,
      // and busy_project counts on them, so change them together.
      check(pst.bind_all(ids.back(), name, desc, statuses[i % 6], int64_t(1 + i % 3), int64_t(i % 101), due, t0 + i),
            "bind");
      check(pst.run(), "project insert");
    }
    big_id = ids[0];
    for (int k = 0; k < kTasks; ++k) {
      // k = 0 to 499 go to project 0. Then k = 500 gives project 1, k = 2498 gives 1999, and k =
      // 2499 wraps to 1 again, so project 0 gets no more.
      const int p = k < kBig ? 0 : 1 + (k - kBig) % (kProjects - 1);
      // A quarter of the tasks are done: 25,000 in total, 125 of them in the big project.
      const bool done = k % 4 == 0;
      check(tst.reset(), "reset");
      check(tst.bind_all(new_id(), ids[p], "Việc số " + std::to_string(k),
                         done ? std::optional<int64_t>(t0 + k) : std::nullopt,
                         k % 2 ? std::optional<int64_t>(t0 + k * 1000LL) : std::nullopt, int64_t(k),
                         done ? "done" : (k % 3 ? "todo" : "doing"), t0 + k),
            "bind");
      check(tst.run(), "task insert");
    }
    check(tx->commit(), "commit");
  }
  // Run after the rows are in, so that SQLite's planner chooses its indexes from statistics of
  // this data and not of empty tables.
  check(conn.exec("ANALYZE"), "analyze");

  // The connection belongs to state from here on; conn is moved from, and later code reaches the
  // database through lock_db(state).
  AppState state(dir / "orvane.db", dir / "attachments", dir / "backups", std::move(conn), true);
  bench::CommandCaller caller(state);
  auto invoke = [&](const char* name, const std::string& args) { caller.call(name, args); };
  // Locks, prepares, binds and drains on each call, so the floor includes the cost of preparing.
  // Texts are bound first and integers after them, so the SQL must number its parameters in that
  // order. The guard is declared before the statement, which is therefore finalised before the
  // lock is released.
  auto direct = [&](const std::string& sql, const std::vector<std::string>& texts, const std::vector<int64_t>& ints) {
    auto guard = *lock_db(state);
    auto st = *guard->prepare(sql);
    int i = 0;
    // The increment comes first because SQLite numbers parameters from 1.
    for (const auto& t : texts) check(st.bind(++i, t), "bind");
    for (auto v : ints) check(st.bind(++i, v), "bind");
    drain(st);
  };

  const int runs = 50;
  // Built once, outside the timed calls, so the floor pays for running the SQL and not for
  // composing its text.
  const std::string task_sql = repo::task_list_sql();
  struct Row {
    const char* what;
    bench::InTurn ms;  // ours: the command (or the repository), floor: the bare SQL
  };
  auto measure = [&]() {
    std::vector<Row> rows;
    // The repository's own statements for the command's filter, run bare.
    auto page_direct = [&](const repo::ProjectFilter& filter) {
      // The filter is turned into SQL here, once per row of the table, and so stays out of the
      // floor's time.
      const auto q = *repo::project_filter_sql(filter);
      const int n = static_cast<int>(q.values.size());
      // q and n are copied into the closure because it is called after page_direct has returned.
      // direct can be held by reference, as it lives until main ends.
      return [&direct, q, n] {
        direct("SELECT COUNT(*) FROM projects p WHERE " + q.where(), q.values, {});
        // The filter's values take ?1 to ?n, so the page's own parameters start at n + 1: 60 binds
        // there and 0 at n + 2. They must match the limit and offset in the JSON of the command
        // being compared.
        direct(repo::project_page_sql(q.where(), n + 1), q.values, {60, 0});
      };
    };
    rows.push_back(
        {"projects_page first page",
         bench::in_turn_ms(
             runs, [&] { invoke("projects_page", R"({"filter":{},"offset":0,"limit":60})"); }, page_direct({}))});
    // Must describe the same search as the JSON below, or the command and its floor would do
    // different work.
    repo::ProjectFilter alpha;
    alpha.query = "alpha";
    rows.push_back({"projects_page search \"alpha\"",
                    bench::in_turn_ms(
                        runs, [&] { invoke("projects_page", R"({"filter":{"query":"alpha"},"offset":0,"limit":60})"); },
                        page_direct(alpha))});
    // Shares its floor query with the next row, so the gap between the two "command ms" figures is
    // about what the command table and JSON add.
    rows.push_back({"  repo list_tasks (no JSON) vs sql", bench::in_turn_ms(
                                                              runs,
                                                              [&] {
                                                                auto guard = *lock_db(state);
                                                                if (!repo::list_tasks(*guard, big_id)) std::exit(1);
                                                              },
                                                              [&] { direct(task_sql, {big_id}, {}); })});
    rows.push_back({"tasks_list of a 500-task project",
                    bench::in_turn_ms(
                        runs, [&] { invoke("tasks_list", "{\"projectId\":\"" + big_id + "\"}"); },
                        [&] { direct(task_sql, {big_id}, {}); })});
    std::printf("%-36s %12s %12s %8s\n", "", "command ms", "sql ms", "ratio");
    for (const auto& r : rows)
      std::printf("%-36s %12.3f %12.3f %8.2f\n", r.what, r.ms.ours, r.ms.floor, r.ms.ours / r.ms.floor);
  };

  std::printf("%d projects, %d tasks; median of %d runs\n", kProjects, kTasks, runs);
  // Has to come before the mallopt calls: they act on the whole process and are not put back, so
  // the write timings further down run under them too.
  measure();
  // glibc hands the heap top back to the kernel after each large free, so a
  // command that builds a big answer pays page faults every time; with the
  // thresholds raised that cost goes away.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  std::printf("with malloc trimming off (M_TRIM_THRESHOLD, M_MMAP_THRESHOLD raised):\n");
  // The same four rows again; comparing the two tables shows how much of the time was the
  // allocator's.
  measure();

  // ---- writes with their awards
  std::vector<std::string> project_ids, done_task_ids;
  // Counts the awards inserted so far and also offsets awarded_at, which gives each seeded award a
  // time of its own.
  int64_t award_rows = 0;
  {
    // Held for the whole seeding block and released at its end, before the timed writes lock the
    // database for themselves.
    auto guard = *lock_db(state);
    db::Connection& c = *guard;
    const int64_t season = repo::current_season_key(repo::season_months(c));
    {
      // Rowid order is insertion order here, so project_ids[i] is the project seeded with that i.
      // The progress and priority formulas below and project_ids[3] depend on this.
      auto st = *c.prepare("SELECT id, progress, priority FROM projects ORDER BY rowid");
      while (*st.step()) project_ids.push_back(st.text(0));
    }
    {
      auto st = *c.prepare("SELECT id FROM tasks WHERE done_at IS NOT NULL ORDER BY rowid");
      while (*st.step()) done_task_ids.push_back(st.text(0));
    }
    auto tx = *db::Transaction::begin(c);
    // Name and priority are copied from the project's row by the SELECT; an id that matches no
    // project would insert nothing instead of failing.
    auto pa = *c.prepare(
        "INSERT INTO project_awards (id, project_id, project_name, milestone, points, priority, season, awarded_at) "
        "SELECT ?1, id, name, ?2, ?3, priority, ?4, ?5 FROM projects WHERE id = ?6");
    auto ta = *c.prepare(
        "INSERT INTO task_awards (id, task_id, project_id, project_name, task_title, points, season, awarded_at) "
        "SELECT ?1, t.id, t.project_id, p.name, t.title, 5, ?2, ?3 FROM tasks t JOIN projects p ON p.id = "
        "t.project_id WHERE t.id = ?4");
    // Project awards: every milestone each project reached, in four seasons.
    for (int k = 0; k < 4; ++k) {
      for (std::size_t i = 0; i < project_ids.size(); ++i) {
        // Recomputed from the position with the seeding formulas, not read back from the rows.
        const int64_t progress = static_cast<int64_t>(i % 101), priority = 1 + static_cast<int64_t>(i % 3);
        for (int64_t m : repo::kMilestones) {
          // Stopping at the first milestone above the progress relies on kMilestones being in
          // ascending order.
          if (m > progress) break;
          check(pa.reset(), "reset");
          // k = 0 is the current season and k = 3 the oldest of the four.
          check(pa.bind_all(new_id(), m, repo::milestone_points(priority, m), season - 100 * k,
                            int64_t(1'700'000'000'000 + award_rows), project_ids[i]),
                "bind");
          check(pa.run(), "award insert");
          ++award_rows;
        }
      }
    }
    // Task awards: the done tasks, spread over five seasons, up to 50,000 rows.
    for (std::size_t i = 0; award_rows < 50000; ++i) {
      const std::string& t = done_task_ids[i % done_task_ids.size()];
      check(ta.reset(), "reset");
      // The i / size term moves a task to another season on each pass. With 25,000 done tasks, i =
      // 0 gives offset 0 and i = 25000, the same task, gives (1 + 25000) % 5 = 1. Without that
      // term it would be 0 again, since 25,000 divides by 5.
      check(ta.bind_all(new_id(), season - 100 * static_cast<int64_t>((i / done_task_ids.size() + i) % 5),
                        int64_t(1'700'000'000'000 + award_rows), t),
            "bind");
      auto r = ta.run();
      // A constraint failure in SQLite undoes only its own statement by default, so the
      // transaction stays open with the earlier rows in it.
      if (!r) continue;  // the same task twice in one season: skip it
      award_rows += c.changes();
    }
    check(tx.commit(), "commit");
    // The award tables were empty at the first ANALYZE, so the statistics are gathered again
    // before the writes are timed.
    check(c.exec("ANALYZE"), "analyze");
    const int64_t current = *c.query_int(
        "SELECT (SELECT COUNT(*) FROM project_awards WHERE season = ?1) + "
        "(SELECT COUNT(*) FROM task_awards WHERE season = ?1)",
        season);
    std::printf("\n%lld awards, %lld of them in the current season %lld\n", static_cast<long long>(award_rows),
                static_cast<long long>(current), static_cast<long long>(season));
  }

  // The same row writes as the repository's, without the rank reads, the
  // award syncs and the outcome.
  auto plain_task_done = [&](const std::string& id, bool done) {
    auto guard = *lock_db(state);
    db::Connection& c = *guard;
    // Read for its board column, which decides the new one. This read and the one after the write
    // are both part of the floor's time.
    auto task = *repo::get_task(c, id);
    const int64_t now = repo::now_ms();
    const std::optional<int64_t> done_at = done ? std::optional<int64_t>(now) : std::nullopt;
    const std::string column = done ? "done" : (task.board_column == "done" ? "todo" : task.board_column);
    check(db::with_transaction(c,
                               [&](db::Transaction& tx) -> Status {
                                 TRY_VOID(tx.conn().execute(
                                     "UPDATE tasks SET done_at = ?2, board_column = ?3, updated_at = ?4, "
                                     "rev = rev + 1, is_dirty = 1 WHERE id = ?1",
                                     id, done_at, column, now));
                                 // Logged inside the same transaction and with the same time as
                                 // the update, so the row and its change record are committed
                                 // together.
                                 return repo::log_change(tx, "task", id, "update", std::nullopt, now);
                               }),
          "plain task write");
    if (!repo::get_task(c, id)) std::exit(1);
  };
  auto plain_progress = [&](const std::string& id, int64_t value) {
    auto guard = *lock_db(state);
    db::Connection& c = *guard;
    if (!repo::get_project(c, id)) std::exit(1);
    const int64_t now = repo::now_ms();
    check(db::with_transaction(c,
                               [&](db::Transaction& tx) -> Status {
                                 // The CASE expressions see the row as it was before the update,
                                 // as SQL requires. At 100 or more, COALESCE keeps an earlier
                                 // completion time; below 100 it is cleared, and only a "released"
                                 // project turns "active". With 70 and 30 the "paused"
                                 // busy_project keeps its status.
                                 TRY_VOID(tx.conn().execute(
                                     "UPDATE projects SET progress = ?2, "
                                     "completed_at = CASE WHEN ?2 >= 100 THEN COALESCE(completed_at, ?3) ELSE NULL "
                                     "END, status = CASE WHEN ?2 >= 100 THEN 'released' WHEN status = 'released' "
                                     "THEN 'active' ELSE status END, "
                                     "updated_at = ?3, rev = rev + 1, is_dirty = 1 WHERE id = ?1",
                                     id, value, now));
                                 return repo::log_change(tx, "project", id, "update", std::nullopt, now);
                               }),
          "plain progress write");
    if (!repo::get_project(c, id)) std::exit(1);
  };

  // An open task of a project with many tasks, and a priority-1 project; each
  // run writes twice (there and back), so the state is the same after it.
  std::string open_task;
  {
    auto guard = *lock_db(state);
    // Any open task will do, hence no ORDER BY; the big project has 375 of them.
    auto st = *guard->prepare("SELECT id FROM tasks WHERE done_at IS NULL AND project_id = ?1 LIMIT 1");
    check(st.bind(1, big_id), "bind");
    if (*st.step()) open_task = st.text(0);
  }
  // A reference into project_ids, which must not be resized while the timings below still use it.
  const std::string& busy_project = project_ids[3];  // priority 1, progress 3
  struct WriteRow {
    const char* what;
    bench::InTurn ms;  // ours: with the awards, floor: the plain row writes; two writes a run
  };
  std::vector<WriteRow> writes;
  // Both sides work on the same task, and each run ends by opening it again, so the next one
  // starts from an open task and not from one already done.
  writes.push_back({"task_set_done (repo, no JSON)", bench::in_turn_ms(
                                                         runs,
                                                         [&] {
                                                           // One lock covers both writes here, while the plain
                                                           // side locks anew for each.
                                                           auto guard = *lock_db(state);
                                                           if (!repo::set_task_done(*guard, open_task, true))
                                                             std::exit(1);
                                                           if (!repo::set_task_done(*guard, open_task, false))
                                                             std::exit(1);
                                                         },
                                                         [&] {
                                                           plain_task_done(open_task, true);
                                                           plain_task_done(open_task, false);
                                                         })});
  // The same floor as the row above, so the difference between the two shows what going through
  // the command adds.
  writes.push_back(
      {"task_set_done (command)", bench::in_turn_ms(
                                      runs,
                                      [&] {
                                        invoke("task_set_done", "{\"id\":\"" + open_task + "\",\"done\":true}");
                                        invoke("task_set_done", "{\"id\":\"" + open_task + "\",\"done\":false}");
                                      },
                                      [&] {
                                        plain_task_done(open_task, true);
                                        plain_task_done(open_task, false);
                                      })});
  writes.push_back(
      {"project_set_progress (repo, no JSON)", bench::in_turn_ms(
                                                   runs,
                                                   [&] {
                                                     // Two different values, so that each call changes
                                                     // the progress; writing one value again and again
                                                     // would time an update with nothing new in it.
                                                     auto guard = *lock_db(state);
                                                     if (!repo::set_project_progress(*guard, busy_project, 70))
                                                       std::exit(1);
                                                     if (!repo::set_project_progress(*guard, busy_project, 30))
                                                       std::exit(1);
                                                   },
                                                   [&] {
                                                     plain_progress(busy_project, 70);
                                                     plain_progress(busy_project, 30);
                                                   })});
  writes.push_back({"project_set_progress (command)",
                    bench::in_turn_ms(
                        runs,
                        [&] {
                          invoke("project_set_progress", "{\"id\":\"" + busy_project + "\",\"progress\":70}");
                          invoke("project_set_progress", "{\"id\":\"" + busy_project + "\",\"progress\":30}");
                        },
                        [&] {
                          plain_progress(busy_project, 70);
                          plain_progress(busy_project, 30);
                        })});
  std::printf("%-38s %12s %12s %8s\n", "one write", "awards ms", "plain ms", "ratio");
  // A run holds two writes, so both times are halved to give one write; the ratio needs no halving
  // because the factor cancels out.
  for (const auto& w : writes)
    std::printf("%-38s %12.3f %12.3f %8.2f\n", w.what, w.ms.ours / 2, w.ms.floor / 2, w.ms.ours / w.ms.floor);
  // Part of every project write and of marking a task done: the refresh of
  // the achievements after the commit.
  std::printf("%-38s %12.3f\n", "  of which refresh_achievements", median_ms(runs, [&] {
                // Taking the lock is part of the figure. Each run does one refresh, so this time
                // is not halved like those above it.
                auto guard = *lock_db(state);
                check(repo::refresh_achievements(*guard), "refresh");
              }));

  std::error_code ec;
  // The error_code overload keeps a failed clean-up from throwing after the results are printed.
  // state still has the database open at this point, which Linux allows when files are unlinked.
  std::filesystem::remove_all(dir, ec);
  return 0;
}
