// The award repairs that follow every open: backfills, rescoring, and a
// failed repair that only warns and is tried again at the next start.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/setup.h"
#include "projects_fixture.h"
#include "repo/award_repairs.h"
#include "repo/awards.h"
#include "repo/backup.h"
#include "repo/open.h"
#include "repo/restore.h"

namespace orvane {
namespace {

using testing::local_ms;

class AwardsRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    clock::set_fixed(kStart);
    // Schema and defaults only; the rows below are what an older program left.
    auto c = db::open_database(db_path());
    ASSERT_TRUE(c.has_value()) << c.error().display();
  }
  void TearDown() override { clock::set_fixed(std::nullopt); }

  std::filesystem::path db_path() { return dir / "orvane.db"; }
  void seed(const std::string& sql) {
    auto c = testing::raw_open(db_path());
    auto r = c.exec(sql);
    ASSERT_TRUE(r.has_value()) << r.error().display();
  }
  // Opens the way the program does; answers the warnings.
  std::vector<std::string> open() {
    auto c = db::open_database(db_path());
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().display());
    if (!c) return {};
    return repo::repair_awards_at_open(*c);
  }
  int64_t q(const std::string& sql) {
    auto c = testing::raw_open(db_path());
    return testing::q_int(c, sql);
  }

  static constexpr int64_t kStart = 1'780'000'000'000;  // 2026-05-28, season 202602 of 3 months
  testing::TempDir dir;
};

TEST_F(AwardsRepair, FirstOpenBackfillsThenOnlyResyncsHolders) {
  seed(
      "INSERT INTO projects (id, name, priority, progress, created_at, updated_at) VALUES "
      "('p', 'P', 2, 60, 1, 1), ('gone', 'G', 1, 100, 1, 1);"
      "UPDATE projects SET deleted_at = 5 WHERE id = 'gone';");
  EXPECT_TRUE(open().empty());
  EXPECT_EQ(q("SELECT COUNT(*) FROM project_awards WHERE project_id = 'p' AND points = 25 AND season = 202601"), 3);
  EXPECT_EQ(q("SELECT COUNT(*) FROM project_awards WHERE project_id = 'gone'"), 0);
  EXPECT_EQ(q("SELECT COUNT(*) FROM sync_meta WHERE key = 'awards_backfilled' AND value = '1'"), 1);

  // A later open: a project without an award of the season gets none; one
  // that holds one is brought in line with its stored progress.
  seed(
      "INSERT INTO projects (id, name, priority, progress, created_at, updated_at) VALUES ('new', 'N', 1, 40, 1, 1);"
      "UPDATE projects SET progress = 80 WHERE id = 'p';");
  const int64_t logs = q("SELECT COUNT(*) FROM change_log");
  EXPECT_TRUE(open().empty());
  EXPECT_EQ(q("SELECT COUNT(*) FROM project_awards WHERE project_id = 'new'"), 0);
  EXPECT_EQ(q("SELECT COUNT(*) FROM project_awards WHERE project_id = 'p'"), 4);
  EXPECT_EQ(q("SELECT COUNT(*) FROM change_log"), logs + 1);
  // Nothing changed: no change-log rows at all.
  EXPECT_TRUE(open().empty());
  EXPECT_EQ(q("SELECT COUNT(*) FROM change_log"), logs + 1);

  // An open in the next season: nobody holds an award there yet, so nobody
  // gets one, whatever the progress.
  clock::set_fixed(local_ms(2027, 2, 1));
  EXPECT_TRUE(open().empty());
  EXPECT_EQ(q("SELECT COUNT(*) FROM project_awards WHERE season = 202701"), 0);
  EXPECT_EQ(q("SELECT COUNT(*) FROM change_log"), logs + 1);
}

TEST_F(AwardsRepair, TaskBackfillFilesEachTaskUnderItsDoneSeason) {
  const int64_t march = local_ms(2026, 3, 10), may = local_ms(2026, 5, 2), dec = local_ms(2025, 12, 31, 23, 30);
  seed(
      "INSERT INTO settings (key, value, updated_at) VALUES ('seasonMonths', '3', 0);"
      "INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p', 'P', 1, 1);"
      "INSERT INTO tasks (id, project_id, title, done_at, created_at, updated_at) VALUES "
      "('a', 'p', 'A', " +
      std::to_string(march) + ", 1, 1), ('b', 'p', 'B', " + std::to_string(may) +
      ", 1, 1), "
      "('c', 'p', 'C', " +
      std::to_string(dec) +
      ", 1, 1), ('open', 'p', 'O', NULL, 1, 1), "
      "('trashed', 'p', 'T', 7, 1, 1);"
      "UPDATE tasks SET deleted_at = 9 WHERE id = 'trashed';");
  EXPECT_TRUE(open().empty());
  EXPECT_EQ(q("SELECT COUNT(*) FROM task_awards WHERE task_id = 'a' AND season = 202601 AND awarded_at = " +
              std::to_string(march)),
            1);
  EXPECT_EQ(q("SELECT COUNT(*) FROM task_awards WHERE task_id = 'b' AND season = 202602 AND awarded_at = " +
              std::to_string(may)),
            1);
  EXPECT_EQ(q("SELECT COUNT(*) FROM task_awards WHERE task_id = 'c' AND season = 202504"), 1);
  EXPECT_EQ(q("SELECT COUNT(*) FROM task_awards"), 3);
  EXPECT_EQ(q("SELECT COUNT(*) FROM sync_meta WHERE key = 'task_awards_backfilled' AND value = '1'"), 1);
  const int64_t logs = q("SELECT COUNT(*) FROM change_log");
  EXPECT_TRUE(open().empty());
  EXPECT_EQ(q("SELECT COUNT(*) FROM change_log"), logs);
}

TEST_F(AwardsRepair, RescoringFixesOnlyWrongPoints) {
  seed(
      "INSERT INTO sync_meta (key, value) VALUES ('awards_backfilled', '1'), ('task_awards_backfilled', '1');"
      "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at) VALUES "
      "('wrong', 'x', 100, 45, 1, 202001, 1), ('right', 'x', 20, 35, 1, 202001, 1), "
      "('low', 'x', 40, 99, 3, 202001, 1);"
      "INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES "
      "('seven', 't', 'x', 7, 202001, 1), ('five', 'u', 'x', 5, 202001, 1);");
  auto c = testing::raw_open(db_path());
  auto changed = repo::rescore_awards(c);
  ASSERT_TRUE(changed.has_value()) << changed.error().display();
  EXPECT_EQ(*changed, 3);
  EXPECT_EQ(testing::q_int(c, "SELECT points FROM project_awards WHERE id = 'wrong'"), 65);
  EXPECT_EQ(testing::q_int(c, "SELECT points FROM project_awards WHERE id = 'low'"), 17);
  EXPECT_EQ(testing::q_int(c, "SELECT points FROM task_awards WHERE id = 'seven'"), 5);
  EXPECT_EQ(testing::q_int(c, "SELECT COUNT(*) FROM project_awards WHERE rev = 2 AND is_dirty = 1"), 2);
  EXPECT_EQ(testing::q_int(c,
                           "SELECT COUNT(*) FROM change_log WHERE op = 'update' AND entity_id IN "
                           "('wrong', 'low', 'seven') AND created_at = " +
                               std::to_string(kStart)),
            3);
  EXPECT_EQ(testing::q_int(c, "SELECT COUNT(*) FROM change_log"), 3);
  EXPECT_EQ(*repo::rescore_awards(c), 0);
}

// A database priced by an older rule (base points without the 5, 10 per task)
// beside rows already right: the rescoring writes and counts only the rows
// it changed, in every season, by the priority stored on the award.
TEST_F(AwardsRepair, RescoringARepricedDatabaseCountsOnlyItsChanges) {
  std::string sql =
      "INSERT INTO sync_meta (key, value) VALUES ('awards_backfilled', '1'), ('task_awards_backfilled', '1');"
      // The projects' present priority plays no part.
      "INSERT INTO projects (id, name, priority, progress, created_at, updated_at) VALUES "
      "('p1', 'A', 3, 0, 1, 1), ('p2', 'B', 1, 0, 1, 1), ('p3', 'C', 2, 0, 1, 1);";
  int64_t wrong = 0, rows = 0;
  for (int64_t priority : {1, 2, 3})
    for (int64_t m : {20, 40, 60, 80, 100}) {
      const int64_t base = priority == 1 ? 30 : priority == 2 ? 20 : 12;
      const int64_t old_points = m == 100 ? 2 * base : base;
      for (int64_t season : {202401, 202601}) {
        // Every other row was already re-priced.
        const bool right = rows % 2 == 0;
        const int64_t points = right ? repo::milestone_points(priority, m) : old_points;
        wrong += right ? 0 : 1;
        ++rows;
        sql +=
            "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at) "
            "VALUES ('a" +
            std::to_string(rows) + "', 'p" + std::to_string(priority) + "', " + std::to_string(m) + ", " +
            std::to_string(points) + ", " + std::to_string(priority) + ", " + std::to_string(season) + ", " +
            std::to_string(rows) + ");";
      }
    }
  sql +=
      "INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES "
      "('t1', 't1', 'p', 10, 202401, 1), ('t2', 't2', 'p', 10, 202601, 1), ('t3', 't3', 'p', 5, 202601, 1);";
  wrong += 2;
  seed(sql);
  auto c = testing::raw_open(db_path());
  auto changed = repo::rescore_awards(c);
  ASSERT_TRUE(changed.has_value()) << changed.error().display();
  EXPECT_EQ(*changed, wrong);
  EXPECT_EQ(testing::q_int(c, "SELECT COUNT(*) FROM change_log WHERE op = 'update'"), wrong);
  EXPECT_EQ(testing::q_int(c,
                           "SELECT COUNT(*) FROM (SELECT rev FROM project_awards UNION ALL "
                           "SELECT rev FROM task_awards) WHERE rev = 2"),
            wrong);
  // Every award now has the points of its own milestone and priority.
  auto st = *c.prepare("SELECT milestone, priority, points FROM project_awards");
  int64_t checked = 0;
  while (*st.step()) {
    EXPECT_EQ(st.int64(2), repo::milestone_points(st.int64(1), st.int64(0)));
    ++checked;
  }
  EXPECT_EQ(checked, rows);
  EXPECT_EQ(testing::q_int(c, "SELECT COUNT(*) FROM task_awards WHERE points = 5"), 3);
  // A second run finds nothing to change.
  EXPECT_EQ(repo::rescore_awards(c).value_or(-1), 0);
  EXPECT_EQ(testing::q_int(c, "SELECT COUNT(*) FROM change_log"), wrong);
}

// A repair that fails is a warning: the program starts, the flag stays
// unset, and the next start tries again.
TEST_F(AwardsRepair, AFailedRepairWarnsAndIsTriedAgain) {
  seed(
      "INSERT INTO projects (id, name, priority, progress, created_at, updated_at) VALUES ('p', 'P', 1, 40, 1, 1);"
      "CREATE TRIGGER refuse BEFORE INSERT ON project_awards BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const auto warnings = open();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Không thể cập nhật điểm thưởng khi mở dữ liệu: Lỗi cơ sở dữ liệu: refused");
  EXPECT_EQ(q("SELECT COUNT(*) FROM sync_meta WHERE key = 'awards_backfilled'"), 0);
  EXPECT_EQ(q("SELECT COUNT(*) FROM project_awards"), 0);
  // The task backfill after it still ran.
  EXPECT_EQ(q("SELECT COUNT(*) FROM sync_meta WHERE key = 'task_awards_backfilled'"), 1);

  // The program's own start-up carries the warning and stores it.
  const std::filesystem::path data = dir.path();
  {
    auto backend = app::open_backend(data, std::nullopt, app::Maintenance::standard());
    ASSERT_TRUE(backend.has_value()) << backend.error().display();
    ASSERT_FALSE(backend->warnings.empty());
    EXPECT_EQ(backend->warnings[0], warnings[0]);
  }

  seed("DROP TRIGGER refuse;");
  EXPECT_TRUE(open().empty());
  EXPECT_EQ(q("SELECT COUNT(*) FROM project_awards WHERE project_id = 'p'"), 2);
  EXPECT_EQ(q("SELECT COUNT(*) FROM sync_meta WHERE key = 'awards_backfilled' AND value = '1'"), 1);
}

// Refuses every read of sync_meta.value: the flags' read fails, nothing else.
int deny_flag_reads(void*, int action, const char* table, const char* column, const char*, const char*) {
  if (action == SQLITE_READ && table && column && std::string(table) == "sync_meta" && std::string(column) == "value")
    return SQLITE_DENY;
  return SQLITE_OK;
}

// Both flags set and nothing held this season: a flag that cannot be read is
// a warning and grants nothing (counting it as unset would mint the current
// season's milestones for old progress); only a missing row runs the backfill.
TEST_F(AwardsRepair, AFailedFlagReadWarnsAndGrantsNothing) {
  seed(
      "INSERT INTO sync_meta (key, value) VALUES ('awards_backfilled', '1'), ('task_awards_backfilled', '1');"
      "INSERT INTO projects (id, name, priority, progress, created_at, updated_at) VALUES ('p', 'P', 1, 40, 1, 1);"
      "INSERT INTO tasks (id, project_id, title, done_at, created_at, updated_at) VALUES ('t', 'p', 'T', 7, 1, 1);");
  {
    auto c = testing::raw_open(db_path());
    sqlite3_set_authorizer(c.raw(), deny_flag_reads, nullptr);
    const auto warnings = repo::repair_awards_at_open(c);
    sqlite3_set_authorizer(c.raw(), nullptr, nullptr);
    ASSERT_EQ(warnings.size(), 2u);
    for (const auto& w : warnings)
      EXPECT_EQ(w.rfind("Không thể cập nhật điểm thưởng khi mở dữ liệu: Lỗi cơ sở dữ liệu: ", 0), 0u) << w;
  }
  EXPECT_EQ(q("SELECT COUNT(*) FROM project_awards"), 0);
  EXPECT_EQ(q("SELECT COUNT(*) FROM task_awards"), 0);
  EXPECT_EQ(q("SELECT COUNT(*) FROM change_log"), 0);

  // Read as set: still nothing. Without the rows: the backfills run.
  EXPECT_TRUE(open().empty());
  EXPECT_EQ(q("SELECT COUNT(*) FROM project_awards") + q("SELECT COUNT(*) FROM task_awards"), 0);
  seed("DELETE FROM sync_meta WHERE key IN ('awards_backfilled', 'task_awards_backfilled');");
  EXPECT_TRUE(open().empty());
  EXPECT_EQ(q("SELECT COUNT(*) FROM project_awards WHERE project_id = 'p'"), 2);
  EXPECT_EQ(q("SELECT COUNT(*) FROM task_awards WHERE task_id = 't'"), 1);
}

TEST_F(AwardsRepair, SeasonCleanUpAfterABulkChange) {
  const std::string done_2024 = std::to_string(local_ms(2024, 6, 1));
  seed(
      "INSERT INTO sync_meta (key, value) VALUES ('awards_backfilled', '1'), ('task_awards_backfilled', '1');"
      "INSERT INTO projects (id, name, priority, progress, created_at, updated_at) VALUES "
      "('low', 'L', 2, 40, 1, 1), ('trashed', 'T', 2, 100, 1, 1), ('full', 'F', 1, 100, 1, 1);"
      "UPDATE projects SET deleted_at = 3 WHERE id = 'trashed';"
      "INSERT INTO tasks (id, project_id, title, done_at, created_at, updated_at) VALUES "
      "('reopened', 'low', 'R', NULL, 1, 1), ('binned', 'low', 'B', 5, 1, 1), "
      "('imported', 'low', 'I', " +
      done_2024 +
      ", 1, 1);"
      "UPDATE tasks SET deleted_at = 6 WHERE id = 'binned';"
      "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at) VALUES "
      "('low20', 'low', 20, 25, 2, 202601, 1), ('low40', 'low', 40, 25, 2, 202601, 1), "
      "('low60', 'low', 60, 25, 2, 202601, 1), ('trashed20', 'trashed', 20, 25, 2, 202601, 1), "
      "('ghost20', 'ghost', 20, 25, 2, 202601, 1), ('old60', 'low', 60, 25, 2, 202501, 1), "
      "('oldghost', 'ghost', 20, 25, 2, 202501, 1);"
      "INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES "
      "('r', 'reopened', 'low', 5, 202601, 1), ('b', 'binned', 'low', 5, 202601, 1), "
      "('g', 'gone', 'low', 5, 202601, 1), ('r-old', 'reopened', 'low', 5, 202501, 1);");
  auto c = testing::raw_open(db_path());
  auto r = repo::cleanup_season_awards(c);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  auto ids = [&](const std::string& table) {
    auto st = *c.prepare("SELECT id FROM " + table + " WHERE id NOT LIKE '0%' ORDER BY id");
    std::vector<std::string> out;
    while (*st.step()) out.push_back(st.text(0));
    return out;
  };
  // The current season's stale awards went; earlier seasons kept theirs.
  EXPECT_EQ(ids("project_awards"), (std::vector<std::string>{"low20", "low40", "old60", "oldghost"}));
  EXPECT_EQ(ids("task_awards"), (std::vector<std::string>{"r-old"}));
  EXPECT_EQ(testing::q_int(c,
                           "SELECT COUNT(*) FROM change_log WHERE op = 'delete' AND entity_id IN "
                           "('low60', 'trashed20', 'ghost20', 'r', 'b', 'g')"),
            6);
  // The complete project got its five, the imported task its award of 2024.
  EXPECT_EQ(testing::q_int(c, "SELECT SUM(points) FROM project_awards WHERE project_id = 'full' AND season = 202601"),
            205);
  EXPECT_EQ(testing::q_int(c,
                           "SELECT COUNT(*) FROM task_awards WHERE task_id = 'imported' AND season = 202401 "
                           "AND awarded_at = " +
                               done_2024),
            1);
}

TEST_F(AwardsRepair, AFailedCleanUpKeepsNothingOfItsRun) {
  seed(
      "INSERT INTO projects (id, name, priority, progress, created_at, updated_at) VALUES ('p', 'P', 2, 20, 1, 1);"
      "INSERT INTO tasks (id, project_id, title, done_at, created_at, updated_at) VALUES ('t', 'p', 'T', 9, 1, 1);"
      "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at) VALUES "
      "('a40', 'p', 40, 25, 2, 202601, 1);"
      "CREATE TRIGGER refuse BEFORE INSERT ON task_awards BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto c = testing::raw_open(db_path());
  auto r = repo::cleanup_season_awards(c);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "Lỗi cơ sở dữ liệu: refused");
  EXPECT_EQ(testing::q_int(c, "SELECT COUNT(*) FROM project_awards"), 1);
  EXPECT_EQ(testing::q_int(c, "SELECT COUNT(*) FROM change_log"), 0);
}

// Restoring a database file brings the awards in line with what it holds:
// backfills (its own flags) and the season clean-up.
TEST_F(AwardsRepair, ARestoreRepairsTheRestoredAwards) {
  const auto other = dir / "other.db";
  {
    auto c = db::open_database(other);
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE(c->exec("INSERT INTO projects (id, name, priority, progress, created_at, updated_at) VALUES "
                        "('r', 'R', 1, 40, 1, 1);"
                        "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at) "
                        "VALUES ('stale', 'gone', 20, 35, 1, 202601, 1);")
                    .has_value());
  }
  auto live = testing::raw_open(db_path());
  auto r = repo::restore_backup(live, dir / "attachments", other);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(testing::q_int(live, "SELECT COUNT(*) FROM project_awards WHERE project_id = 'r' AND season = 202601"), 2);
  EXPECT_EQ(testing::q_int(live, "SELECT COUNT(*) FROM project_awards WHERE id = 'stale'"), 0);
  EXPECT_EQ(testing::q_int(live, "SELECT COUNT(*) FROM sync_meta WHERE key = 'awards_backfilled' AND value = '1'"), 1);
  auto rank = repo::current_rank_status(live);
  ASSERT_TRUE(rank.has_value());
  EXPECT_EQ(rank->points, 70);
}

}  // namespace
}  // namespace orvane
