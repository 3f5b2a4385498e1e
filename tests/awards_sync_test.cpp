// Milestone and task awards through the project and task writes: grant,
// re-price, revoke in the season of the write only, the change-log rows and
// activity instants, and the outcome each write answers.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/files.h"
#include "projects_fixture.h"
#include "repo/awards.h"
#include "repo/meta.h"
#include "repo/open.h"
#include "repo/projects.h"
#include "repo/tasks.h"

namespace orvane {
namespace {

using repo::AwardOutcome;
using testing::local_ms;

// Runs project and task writes against a real database under a fixed clock, then checks the
// outcome each write returned, the sums of the two award tables, and the change_log and
// award_activity rows. The milestone and task tests walk one record through a table of steps, so a
// row starts from the state the rows above it left, and adding or reordering rows shifts the
// expected numbers below. The clock decides which season a write lands in, so tests set it before
// any step where the season or the instant matters.
class AwardsSync : public testing::RepoDb {
 protected:
  // The setting goes in once the base SetUp has prepared the database and before any award is
  // written: with another season length, kQ2 and kQ3 would not be the seasons of the test dates.
  void SetUp() override {
    RepoDb::SetUp();
    exec("INSERT INTO settings (key, value, updated_at) VALUES ('seasonMonths', '3', 0)");
  }
  // Takes off any authorizer the test body left on the connection. Its context would point at a
  // local of that body, which is gone by now, so the base teardown must not run statements through
  // it.
  void TearDown() override {
    sqlite3_set_authorizer(conn.raw(), nullptr, nullptr);
    RepoDb::TearDown();
  }
  // Uses EXPECT because ASSERT returns without a value and compiles only in void functions. A
  // failed create is recorded and yields an empty id.
  std::string project(int64_t priority, int64_t progress = 0) {
    auto r = repo::create_project(conn, {.name = "P", .priority = priority, .progress = progress});
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? r->project.id : "";
  }
  std::string task(const std::string& pid, const std::string& title = "T") {
    auto r = repo::create_task(conn, pid, {title});
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? r->id : "";
  }
  // Sums the award rows themselves instead of asking the repo for its total, which gives the tests
  // an independent figure. SUM over no rows is NULL, so each half needs its own COALESCE: without
  // it, a season with task awards alone would add up to NULL.
  int64_t season_points(int64_t season) {
    return count("SELECT COALESCE((SELECT SUM(points) FROM project_awards WHERE season = " + std::to_string(season) +
                 "), 0) + COALESCE((SELECT SUM(points) FROM task_awards WHERE season = " + std::to_string(season) +
                 "), 0)");
  }
  // Counts the rows logged since the test began, not those of one write, so expected numbers add
  // up across steps.
  int64_t logs(const std::string& entity, const std::string& op) {
    return count("SELECT COUNT(*) FROM change_log WHERE entity = '" + entity + "' AND op = '" + op + "'");
  }
  // Works on a copy, for places where the order of the revoked milestones is not part of what is
  // checked.
  static std::vector<int64_t> sorted(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  // kStart (28 May 2026) lies in season 202602 of 3-month seasons.
  static constexpr int64_t kQ2 = 202602;
  static constexpr int64_t kQ3 = 202603;
  // The first instant of kQ3; the boundary test relies on q3_start - 1 still lying in kQ2.
  const int64_t q3_start = local_ms(2026, 7, 1, 0);
};

// One project walked through a table of writes; each row says what the write
// answers and what the season then holds.
TEST_F(AwardsSync, MilestonesFollowProgressAndPriority) {
  // Created with progress 0, so no award exists yet and the 70 points of the first step count from
  // nothing.
  const std::string id = project(1);
  // points is the change one write makes to the season, season_total the sum after it. When
  // outcome is false only the total is compared, and the other expected fields are ignored.
  struct Step {
    const char* name;
    std::optional<int64_t> progress;  // set_project_progress, else update_project with `priority`
    int64_t priority;
    bool outcome;
    int64_t points;
    std::vector<int64_t> granted, revoked;
    const char* label;
    std::optional<std::string> promoted, demoted;
    int64_t season_total;
  };
  // At priority 1, milestones 20, 40 and 60 are worth 35 each, and 80 and 100 bring 100 together:
  // 70 + 35 + 100 = 205. Falling to 50 takes back 35 + 100 = 135. Re-pricing then touches the two
  // awards still held: 2 x 25 = 50 at priority 2, a change of -20, and 2 x 17 = 34 at priority 3,
  // a change of -16. A re-priced milestone is listed as granted although its row already existed,
  // and the lower price can cost a rank, as going from 70 to 50 does.
  const Step steps[] = {
      {"0 -> 40", 40, 1, true, 70, {20, 40}, {}, "Đồng 2", "Đồng 1", std::nullopt, 70},
      {"40 again", 40, 1, false, 0, {}, {}, "", std::nullopt, std::nullopt, 70},
      {"79 reaches 60 only", 79, 1, true, 35, {60}, {}, "Đồng 2", std::nullopt, std::nullopt, 105},
      {"100", 100, 1, true, 100, {80, 100}, {}, "Bạc 1", "Đồng 2", std::nullopt, 205},
      {"down to 50", 50, 1, true, -135, {}, {60, 80, 100}, "Đồng 2", std::nullopt, "Bạc 1", 70},
      {"priority 1 -> 2 re-prices", std::nullopt, 2, true, -20, {20, 40}, {}, "Đồng 1", std::nullopt, "Đồng 2", 50},
      {"same save again", std::nullopt, 2, false, 0, {}, {}, "", std::nullopt, std::nullopt, 50},
      {"priority 3", std::nullopt, 3, true, -16, {20, 40}, {}, "Đồng 1", std::nullopt, std::nullopt, 34},
  };
  int64_t t = kStart;
  for (const auto& s : steps) {
    // Each step gets its own millisecond, the first being kStart + 1, so the grant times can be
    // told apart afterwards.
    clock::set_fixed(++t);
    // The update repeats progress 50, which the last progress step left, so that only the priority
    // can move the awards.
    auto r = s.progress ? repo::set_project_progress(conn, id, *s.progress)
                        : repo::update_project(conn, id, {.name = "P", .priority = s.priority, .progress = 50});
    ASSERT_TRUE(r.has_value()) << s.name << ": " << r.error().display();
    EXPECT_EQ(season_points(kQ2), s.season_total) << s.name;
    ASSERT_EQ(r->reward.has_value(), s.outcome) << s.name;
    if (!s.outcome) continue;
    const AwardOutcome& o = *r->reward;
    EXPECT_EQ(o.points, s.points) << s.name;
    EXPECT_EQ(o.milestones, s.granted) << s.name;
    EXPECT_EQ(sorted(o.revoked), s.revoked) << s.name;
    EXPECT_EQ(o.rank.label, s.label) << s.name;
    EXPECT_EQ(o.rank.points, s.season_total) << s.name;
    EXPECT_EQ(o.rank.season, kQ2) << s.name;
    EXPECT_EQ(o.promoted_from, s.promoted) << s.name;
    EXPECT_EQ(o.demoted_from, s.demoted) << s.name;
  }
  // Re-pricing kept the awards' ids and grant times, and their priority follows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_awards WHERE priority = 3 AND points = 17 AND awarded_at = " +
                  std::to_string(kStart + 1)),
            2);
  EXPECT_EQ(logs("award", "insert"), 5);  // 20, 40, 60, 80, 100 once each
  // The fall to 50 removed 60, 80 and 100.
  EXPECT_EQ(logs("award", "delete"), 3);
  // Two re-pricing writes times two held awards; the repeated saves add nothing.
  EXPECT_EQ(logs("award", "update"), 4);
  // One activity instant per granting write: 0->40 and 100 share theirs.
  EXPECT_EQ(count("SELECT COUNT(*) FROM award_activity"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_awards WHERE project_name = 'P'"), 2);

  clock::set_fixed(++t);
  auto gone = repo::delete_project(conn, id);
  ASSERT_TRUE(gone.has_value()) << gone.error().display();
  // The outer result says whether the write worked, the inner optional whether it changed any
  // award.
  ASSERT_TRUE(gone->has_value());
  // The two awards still held go back at their current price, 2 x 17, not at the 35 they were
  // first granted for.
  EXPECT_EQ((*gone)->points, -34);
  EXPECT_EQ(sorted((*gone)->revoked), (std::vector<int64_t>{20, 40}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_awards"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM award_activity"), 3);  // grant instants outlive the awards
}

// One create crosses five thresholds: that makes five award rows and five log rows, but a single
// activity row, because grants of the same instant share it.
TEST_F(AwardsSync, AProjectCreatedAtOneHundredEarnsAllFive) {
  auto r = repo::create_project(conn, {.name = "Done", .priority = 1, .progress = 100});
  ASSERT_TRUE(r.has_value()) << r.error().display();
  ASSERT_TRUE(r->reward.has_value());
  EXPECT_EQ(r->reward->points, 205);
  EXPECT_EQ(r->reward->milestones, (std::vector<int64_t>{20, 40, 60, 80, 100}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM award_activity"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE entity = 'award' AND op = 'insert' AND created_at = " +
                  std::to_string(kStart)),
            5);
  // Progress 0 earns nothing and answers no outcome.
  auto zero = repo::create_project(conn, {.name = "Idea"});
  ASSERT_TRUE(zero.has_value());
  EXPECT_FALSE(zero->reward.has_value());
}

// Ordinary writes touch only the season of their own time.
TEST_F(AwardsSync, AnotherSeasonStartsEmptyAndLeavesTheOldOneAlone) {
  // Three milestones at 25 each give kQ2 its 75 points.
  const std::string id = project(2, 60);
  ASSERT_EQ(season_points(kQ2), 75);
  clock::set_fixed(q3_start);
  // Progress falls from 60 to 20, yet nothing is revoked: 40 and 60 are held in kQ2, while the
  // write compares with the awards of kQ3, where there are none. So 20 is granted afresh.
  auto lower = repo::set_project_progress(conn, id, 20);
  ASSERT_TRUE(lower.has_value()) << lower.error().display();
  ASSERT_TRUE(lower->reward.has_value());
  EXPECT_EQ(lower->reward->points, 25);  // the new season was empty before
  EXPECT_EQ(lower->reward->milestones, (std::vector<int64_t>{20}));
  EXPECT_TRUE(lower->reward->revoked.empty());
  EXPECT_EQ(lower->reward->rank.season, kQ3);
  EXPECT_EQ(season_points(kQ2), 75);
  // Answers for the season of the clock, hence 20 alone and not the three milestones still stored
  // for kQ2.
  auto held = repo::project_milestones(conn, id);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(*held, (std::vector<int64_t>{20}));

  // Deleting takes back this season's award and leaves the rows of kQ2 standing, although their
  // project is gone.
  auto gone = repo::delete_project(conn, id);
  ASSERT_TRUE(gone.has_value());
  ASSERT_TRUE(gone->has_value());
  EXPECT_EQ((*gone)->revoked, (std::vector<int64_t>{20}));
  EXPECT_EQ(season_points(kQ2), 75);
  EXPECT_EQ(season_points(kQ3), 0);
}

TEST_F(AwardsSync, TaskAwardsThroughDoneUndoneAndDelete) {
  const std::string pid = project(2);
  const std::string t = task(pid, "Viết test");
  // Both season sums are checked after each write, to catch one that touches the wrong season.
  struct Step {
    const char* name;
    int64_t at;
    enum { Done, Undone, ColumnDone, ColumnTodo, Delete } write;
    std::optional<int64_t> points;  // none: no outcome
    int64_t q2, q3;                 // season points after
  };
  const int64_t q3 = q3_start;
  // The task is worth 5 points in a season. In kQ2 they are earned, taken back and earned again.
  // Moving the done task to done in kQ3 earns nothing, and reopening it there finds no kQ3 award
  // to take, so kQ2 keeps its 5. Finishing it once more earns in kQ3, and the delete takes back
  // just that award.
  const Step steps[] = {
      {"done", kStart + 1, Step::Done, 5, 5, 0},
      {"done again", kStart + 2, Step::Done, std::nullopt, 5, 0},
      {"undone", kStart + 3, Step::Undone, -5, 0, 0},
      {"done through the board", kStart + 4, Step::ColumnDone, 5, 5, 0},
      {"board to done again, next season", q3 + 1, Step::ColumnDone, std::nullopt, 5, 0},
      {"reopened next season keeps the old award", q3 + 2, Step::ColumnTodo, std::nullopt, 5, 0},
      {"done next season earns again", q3 + 3, Step::Done, 5, 5, 5},
      {"deleted", q3 + 4, Step::Delete, -5, 5, 0},
  };
  for (const auto& s : steps) {
    clock::set_fixed(s.at);
    // Calls with different result types are folded into these two variables so that the checks
    // after the switch can be shared. An error leaves outcome empty, so ok must be tested first,
    // or a failed write would pass for one without an outcome.
    std::optional<AwardOutcome> outcome;
    Status ok;
    switch (s.write) {
      case Step::Done:
      case Step::Undone: {
        auto r = repo::set_task_done(conn, t, s.write == Step::Done);
        ok = r ? Status{} : Status{fail(r.error())};
        if (r) outcome = r->reward;
        break;
      }
      case Step::ColumnDone:
      case Step::ColumnTodo: {
        auto r = repo::set_task_column(conn, t, s.write == Step::ColumnDone ? "done" : "todo");
        ok = r ? Status{} : Status{fail(r.error())};
        if (r) outcome = r->reward;
        break;
      }
      case Step::Delete: {
        auto r = repo::delete_task(conn, t);
        ok = r ? Status{} : Status{fail(r.error())};
        // delete_task returns the optional outcome directly, while the other two calls carry it in
        // a reward field.
        if (r) outcome = *r;
        break;
      }
    }
    ASSERT_TRUE(ok.has_value()) << s.name << ": " << ok.error().display();
    ASSERT_EQ(outcome.has_value(), s.points.has_value()) << s.name;
    if (outcome) {
      EXPECT_EQ(outcome->points, *s.points) << s.name;
      EXPECT_TRUE(outcome->milestones.empty() && outcome->revoked.empty()) << s.name;
    }
    EXPECT_EQ(season_points(kQ2), s.q2) << s.name;
    EXPECT_EQ(season_points(kQ3), s.q3) << s.name;
  }
  // Inserted by the steps at kStart + 1, kStart + 4 and q3 + 3; deleted by the undo and by the
  // final delete.
  EXPECT_EQ(logs("task_award", "insert"), 3);
  EXPECT_EQ(logs("task_award", "delete"), 2);
  // Every grant left its instant; the revokes left them standing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM award_activity WHERE awarded_at IN (" + std::to_string(kStart + 1) + ", " +
                  std::to_string(kStart + 4) + ", " + std::to_string(q3 + 3) + ")"),
            3);
  // The one row left is the kQ2 award earned through the board. It holds the title and project
  // name in its own columns, so both can still be read after the task is deleted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_awards WHERE task_title = 'Viết test' AND project_name = 'P' AND "
                  "points = 5 AND awarded_at = " +
                  std::to_string(kStart + 4)),
            1);
}

// Moving a done task to "done" again writes nothing at all, even in a season
// where it holds no award.
TEST_F(AwardsSync, DoneToDoneWritesNothing) {
  const std::string t = task(project(2));
  ASSERT_TRUE(repo::set_task_done(conn, t, true).has_value());
  // Any new log row would raise MAX(seq), so an equal value rules out every kind of logged change,
  // not just awards.
  const int64_t log_before = count("SELECT MAX(seq) FROM change_log");
  clock::set_fixed(q3_start + 5);
  // The task holds no award in kQ3, so a sync that looked only at the done state and the season
  // would grant a second one here.
  auto r = repo::set_task_column(conn, t, "done");
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_FALSE(r->reward.has_value());
  EXPECT_EQ(r->task.updated_at, kStart);
  EXPECT_EQ(count("SELECT MAX(seq) FROM change_log"), log_before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_awards"), 1);
}

// The clock moves into the next season in the middle of the write (a trigger
// on the row change calls back here): the write still reports what it did in
// the season of its own instant.
void move_clock(sqlite3_context* ctx, int, sqlite3_value** argv) {
  clock::set_fixed(sqlite3_value_int64(argv[0]));
  sqlite3_result_null(ctx);
}

TEST_F(AwardsSync, AWriteAtTheSeasonBoundaryReportsItsOwnSeason) {
  const std::string id = project(2, 60);
  const std::string t = task(id);
  ASSERT_EQ(sqlite3_create_function(conn.raw(), "move_clock", 1, SQLITE_UTF8, nullptr, move_clock, nullptr, nullptr),
            SQLITE_OK);
  const std::string next = std::to_string(q3_start);
  // The triggers are TEMP and, like the function they call, belong to this connection. They fire
  // inside the write, after its row has changed, so any later look at the clock in the same write
  // falls in kQ3.
  exec("CREATE TEMP TRIGGER tick_p AFTER UPDATE ON projects BEGIN SELECT move_clock(" + next +
       "); END;"
       "CREATE TEMP TRIGGER tick_t AFTER UPDATE ON tasks BEGIN SELECT move_clock(" +
       next + "); END;");

  // The last millisecond of kQ2. The project holds 75 points there, and milestone 80 adds 25 to
  // make 100.
  clock::set_fixed(q3_start - 1);
  auto r = repo::set_project_progress(conn, id, 80);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  ASSERT_TRUE(r->reward.has_value());
  EXPECT_EQ(r->reward->points, 25);
  EXPECT_EQ(r->reward->milestones, (std::vector<int64_t>{80}));
  EXPECT_EQ(r->reward->rank.season, kQ2);
  EXPECT_EQ(r->reward->rank.points, 100);
  // Taken from the moved clock, the rank would be that of an empty kQ3, and a drop from 75 to 0
  // could pass for a demotion.
  EXPECT_FALSE(r->reward->demoted_from.has_value());

  // The trigger of the first write left the clock in kQ3, so it has to be set back for the second.
  clock::set_fixed(q3_start - 1);
  auto d = repo::set_task_done(conn, t, true);
  ASSERT_TRUE(d.has_value()) << d.error().display();
  ASSERT_TRUE(d->reward.has_value());
  EXPECT_EQ(d->reward->points, 5);
  EXPECT_EQ(d->reward->rank.season, kQ2);
  EXPECT_EQ(season_points(kQ2), 105);
  EXPECT_EQ(season_points(kQ3), 0);
}

// build_award_outcome over the points the tables hold after a write.
TEST_F(AwardsSync, OutcomeTable) {
  // before goes into the call as a finished rank status, while after is what the table holds. sync
  // lists the milestones that moved, granted ones first, then revoked ones.
  struct Case {
    const char* name;
    int64_t before, after;
    repo::MilestoneSync sync;
    bool outcome;
    std::optional<std::string> promoted, demoted;
  };
  // An outcome appears when the points differ or when sync lists a milestone, even with equal
  // points as in the second row. promoted and demoted name the rank that was left, not the one
  // reached: 55 to 60 gives Đồng 1, and 60 to 55 gives Đồng 2.
  const Case cases[] = {
      {"equal, nothing moved", 30, 30, {}, false, std::nullopt, std::nullopt},
      {"equal, but a milestone re-priced", 30, 30, {{20}, {}}, true, std::nullopt, std::nullopt},
      {"granted within the rank", 30, 35, {}, true, std::nullopt, std::nullopt},
      {"promotion", 55, 60, {}, true, "Đồng 1", std::nullopt},
      {"demotion", 60, 55, {{}, {40}}, true, std::nullopt, "Đồng 2"},
      {"to the top", 5990, 6000, {}, true, "Chúa Tể 2", std::nullopt},
  };
  for (const auto& c : cases) {
    // A single row carries the whole total, so the one from the previous case has to go first.
    exec("DELETE FROM task_awards");
    exec("INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES ('a', 't', 'p', " +
         std::to_string(c.after) + ", " + std::to_string(kQ2) + ", 1)");
    const auto before = repo::build_rank_status(c.before, kQ2, 3, kStart);
    auto r = repo::build_award_outcome(conn, before, c.sync, kStart);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
    ASSERT_EQ(r->has_value(), c.outcome) << c.name;
    if (!c.outcome) continue;
    EXPECT_EQ((*r)->points, c.after - c.before) << c.name;
    EXPECT_EQ((*r)->milestones, c.sync.granted) << c.name;
    EXPECT_EQ((*r)->revoked, c.sync.revoked) << c.name;
    EXPECT_EQ((*r)->rank.points, c.after) << c.name;
    EXPECT_EQ((*r)->promoted_from, c.promoted) << c.name;
    EXPECT_EQ((*r)->demoted_from, c.demoted) << c.name;
  }
}

// Refuses every read of one column, so that one look-up fails the way a
// damaged or busy database would.
int deny_column(void* which, int action, const char* table, const char* column, const char*, const char*) {
  // SQLite calls this while it compiles a statement. The pair arrives through the context pointer
  // and must live until the authorizer is removed. For actions other than a read the name
  // arguments mean other things and may be null.
  const auto* want = static_cast<const std::pair<std::string, std::string>*>(which);
  if (action == SQLITE_READ && table && column && want->first == table && want->second == column) return SQLITE_DENY;
  return SQLITE_OK;
}

TEST_F(AwardsSync, OnlyNoRowCountsAsNoAward) {
  const std::string pid = project(2, 40);
  const std::string t = task(pid);
  ASSERT_TRUE(repo::set_task_done(conn, t, true).has_value());
  // Two milestones at 25 each plus 5 for the task.
  ASSERT_EQ(season_points(kQ2), 55);

  // Reopening with a failing task-award look-up: the whole write rolls back,
  // the task stays done with its 5 points.
  std::pair<std::string, std::string> task_id_col{"task_awards", "task_id"};
  sqlite3_set_authorizer(conn.raw(), deny_column, &task_id_col);
  clock::set_fixed(kStart + 10);
  auto reopen = repo::set_task_done(conn, t, false);
  sqlite3_set_authorizer(conn.raw(), nullptr, nullptr);
  ASSERT_FALSE(reopen.has_value());
  EXPECT_EQ(reopen.error().kind(), AppError::Kind::Db);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE done_at = " + std::to_string(kStart)), 1);
  EXPECT_EQ(season_points(kQ2), 55);

  // The milestone look-up likewise returns its error instead of inserting.
  std::pair<std::string, std::string> points_col{"project_awards", "points"};
  {
    // The block ends without a commit, so whatever the sync might have written is undone.
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx.has_value());
    sqlite3_set_authorizer(conn.raw(), deny_column, &points_col);
    // Progress 60 would grant a third milestone. If the refused read counted as having no awards,
    // the sync would also try to insert 20 and 40 again.
    auto r = repo::sync_project_awards(*tx, pid, 60, 2, kStart + 11);
    // Must be lifted before season_points runs below, since that query reads the very column being
    // refused.
    sqlite3_set_authorizer(conn.raw(), nullptr, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Db);
  }
  EXPECT_EQ(season_points(kQ2), 55);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_awards"), 2);
}

TEST_F(AwardsSync, MissingProjectRowGivesAnEmptyName) {
  // Calls the sync functions directly with ids that have no rows. Both run in one transaction, and
  // their awards last only through the explicit commit.
  auto tx = db::Transaction::begin(conn);
  ASSERT_TRUE(tx.has_value());
  auto m = repo::sync_project_awards(*tx, "ghost", 40, 1, kStart);
  ASSERT_TRUE(m.has_value()) << m.error().display();
  EXPECT_EQ(m->granted, (std::vector<int64_t>{20, 40}));
  ASSERT_TRUE(repo::sync_task_award(*tx, "t-ghost", "ghost", "Lost", true, kStart).has_value());
  ASSERT_TRUE(tx->commit().has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_awards WHERE project_name = '' AND project_id = 'ghost'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_awards WHERE project_name = '' AND task_title = 'Lost'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM award_activity"), 1);  // one instant shared by three grants
}

// The rank reads a season total that triggers keep; whatever changes the
// award tables on this connection, the total matches the sum of the rows.
TEST_F(AwardsSync, SeasonTotalsFollowEveryChangeOfTheAwardTables) {
  // An error gives -1, which no sum of these positive awards can equal.
  auto status_points = [&] {
    auto r = repo::current_rank_status(conn, kStart);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? r->points : -1;
  };
  const std::string q2 = std::to_string(kQ2), q3 = std::to_string(kQ3);
  exec("INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES ('old', 'x', 'p', 5, " +
       q2 + ", 1)");
  EXPECT_EQ(status_points(), 5);  // made from the rows already there
  // The sum of kQ2 goes from 5 through 40, 30, 65, 60, 35 and 42 to 47. The steps insert into two
  // seasons at once, change points, move rows into and out of the season, and delete. A move has
  // to leave the total of the old season and enter that of the new one.
  const char* steps[] = {
      "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at) "
      "VALUES ('m1', 'p', 20, 35, 1, 202602, 1), ('m2', 'p', 40, 35, 1, 202603, 1)",
      "UPDATE project_awards SET points = 25 WHERE id = 'm1'",
      "UPDATE project_awards SET season = 202602 WHERE id = 'm2'",
      "UPDATE task_awards SET season = 202603 WHERE id = 'old'",
      "DELETE FROM project_awards WHERE id = 'm1'",
      "INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES ('t2', 'y', 'p', 7, "
      "202602, 1)",
      "UPDATE task_awards SET points = 5, season = 202602 WHERE id = 'old'",
  };
  for (const char* sql : steps) {
    exec(sql);
    EXPECT_EQ(status_points(), season_points(kQ2)) << sql;
  }
  // A write that rolls back leaves the total as it was.
  const int64_t before = status_points();
  {
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(repo::sync_project_awards(*tx, "p2", 100, 1, kStart).has_value());
    // Read on the same connection, so the uncommitted 205 points of all five milestones already
    // show.
    EXPECT_EQ(status_points(), before + 205);
  }
  EXPECT_EQ(status_points(), before);

  // Restoring a file brings its own awards; the totals follow.
  const auto copy = dir / "copy.db";
  ASSERT_TRUE(db::backup_to_file(conn, copy).has_value());
  const int64_t saved = status_points();
  // Added after the copy was taken, so the restore has to make it disappear.
  exec("INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES ('t3', 'z', 'p', 5, " +
       q2 + ", 1)");
  EXPECT_EQ(status_points(), saved + 5);
  auto restored = repo::restore_database(conn, copy);
  ASSERT_TRUE(restored.has_value()) << restored.error().display();
  // (The clean-up after the restore also drops these rows of projects and
  // tasks that do not exist.)
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_awards WHERE id = 't3'"), 0);
  EXPECT_EQ(status_points(), season_points(kQ2));
  // The sum check alone would also hold if nothing had been restored. The value of saved is not
  // expected either, because the clean-up may take awards that were in the copy.
  EXPECT_NE(status_points(), saved + 5);

  ASSERT_TRUE(repo::reset_content(conn).has_value());
  EXPECT_EQ(status_points(), 0);
}

}  // namespace
}  // namespace orvane
