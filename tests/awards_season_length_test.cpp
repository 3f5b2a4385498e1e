// Changing the season length: every award re-filed under the season of its
// grant time, duplicates resolved oldest first, the current season in line.
#include <gtest/gtest.h>

#include "projects_fixture.h"
#include "repo/awards.h"
#include "repo/meta.h"

namespace orvane {
namespace {

using testing::local_ms;

class SeasonLength : public testing::RepoDb {
 protected:
  void SetUp() override {
    RepoDb::SetUp();
    // A live project at 40 % (its awards stay valid) and a done task.
    exec("INSERT INTO projects (id, name, priority, progress, created_at, updated_at) VALUES ('p', 'P', 2, 40, 1, 1);"
         "INSERT INTO tasks (id, project_id, title, done_at, created_at, updated_at) VALUES ('t', 'p', 'T', " +
         std::to_string(local_ms(2026, 2, 1)) + ", 1, 1);");
  }
  void award(const std::string& id, int64_t milestone, int64_t season, int64_t at) {
    exec("INSERT INTO project_awards (id, project_id, project_name, milestone, points, priority, season, awarded_at) "
         "VALUES ('" + id + "', 'p', 'P', " + std::to_string(milestone) + ", 25, 2, " + std::to_string(season) +
         ", " + std::to_string(at) + ")");
  }
  void task_award(const std::string& id, int64_t season, int64_t at) {
    exec("INSERT INTO task_awards (id, task_id, project_id, project_name, task_title, points, season, awarded_at) "
         "VALUES ('" + id + "', 't', 'p', 'P', 'T', 5, " + std::to_string(season) + ", " + std::to_string(at) + ")");
  }
  int64_t season_of(const std::string& table, const std::string& id) {
    return count("SELECT COALESCE((SELECT season FROM " + table + " WHERE id = '" + id + "'), -1)");
  }
  int64_t logs(const std::string& id, const std::string& op) {
    return count("SELECT COUNT(*) FROM change_log WHERE entity_id = '" + id + "' AND op = '" + op + "'");
  }
};

TEST_F(SeasonLength, FromTwelveToSixMovesOnlyWhatChangesSeason) {
  award("march", 20, 202601, local_ms(2026, 3, 5));
  award("sept", 40, 202601, local_ms(2025, 9, 5));  // last year, second half
  task_award("feb", 202601, local_ms(2026, 2, 1));
  auto r = repo::set_season_months(conn, 6);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->season_months, 6);
  EXPECT_EQ(r->season, 202601);
  EXPECT_EQ(repo::season_months(conn), 6);
  EXPECT_EQ(season_of("project_awards", "march"), 202601);
  EXPECT_EQ(logs("march", "update"), 0);
  EXPECT_EQ(count("SELECT rev FROM project_awards WHERE id = 'march'"), 1);
  EXPECT_EQ(season_of("project_awards", "sept"), 202502);
  EXPECT_EQ(logs("sept", "update"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_awards WHERE id = 'sept' AND rev = 2 AND is_dirty = 1"), 1);
  // The current season (first half of 2026) was brought in line: 40 % now
  // earns milestone 40 there too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_awards WHERE season = 202601"), 2);
  EXPECT_EQ(r->points, 50 + 5);
}

TEST_F(SeasonLength, FromSixToTwelveKeepsTheEarliestOfADuplicate) {
  exec("INSERT INTO settings (key, value, updated_at) VALUES ('seasonMonths', '6', 0)");
  award("feb40", 40, 202601, local_ms(2025, 2, 1));
  award("aug40", 40, 202602, local_ms(2025, 8, 1));
  task_award("t-feb", 202501, local_ms(2025, 2, 1));
  task_award("t-aug", 202502, local_ms(2025, 8, 1));
  // Same grant time: the lower rowid stays.
  award("first20", 20, 202501, local_ms(2025, 3, 1));
  award("second20", 20, 202502, local_ms(2025, 3, 1));
  auto r = repo::set_season_months(conn, 12);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(season_of("project_awards", "feb40"), 202501);
  EXPECT_EQ(season_of("project_awards", "aug40"), -1);
  EXPECT_EQ(logs("aug40", "delete"), 1);
  EXPECT_EQ(season_of("task_awards", "t-feb"), 202501);
  EXPECT_EQ(season_of("task_awards", "t-aug"), -1);
  EXPECT_EQ(logs("t-aug", "delete"), 1);
  EXPECT_EQ(season_of("project_awards", "first20"), 202501);
  EXPECT_EQ(season_of("project_awards", "second20"), -1);
  // The done task finished in an earlier season also earns in this one, now.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_awards WHERE task_id = 't' AND season = 202601 AND awarded_at = " +
                  std::to_string(kStart)),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_awards WHERE season = 202601 AND awarded_at = " +
                  std::to_string(kStart)),
            2);
}

TEST_F(SeasonLength, LengthsNotOfferedBecomeTwelve) {
  for (int64_t asked : {5, 7, 8, 10, 11, 0, -3, 24, 3}) {
    auto r = repo::set_season_months(conn, asked);
    ASSERT_TRUE(r.has_value()) << asked << ": " << r.error().display();
    const int64_t want = asked == 3 ? 3 : 12;
    EXPECT_EQ(r->season_months, want) << asked;
    auto stored = conn.query_opt_text("SELECT value FROM settings WHERE key = 'seasonMonths'");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value_or(""), std::to_string(want)) << asked;
  }
}

TEST_F(SeasonLength, AFailureChangesNothing) {
  award("sept", 40, 202601, local_ms(2025, 9, 5));
  exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON task_awards BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto r = repo::set_season_months(conn, 3);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "Lỗi cơ sở dữ liệu: refused");
  EXPECT_EQ(repo::season_months(conn), 12);
  EXPECT_EQ(season_of("project_awards", "sept"), 202601);
  EXPECT_EQ(count("SELECT rev FROM project_awards WHERE id = 'sept'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), 0);
}

}  // namespace
}  // namespace orvane
