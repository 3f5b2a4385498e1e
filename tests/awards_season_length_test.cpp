// Changing the season length: every award re-filed under the season of its
// grant time, duplicates resolved oldest first, the current season in line.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "projects_fixture.h"
#include "repo/award_repairs.h"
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
    exec(
        "INSERT INTO projects (id, name, priority, progress, created_at, updated_at) VALUES ('p', 'P', 2, 40, 1, 1);"
        "INSERT INTO tasks (id, project_id, title, done_at, created_at, updated_at) VALUES ('t', 'p', 'T', " +
        std::to_string(local_ms(2026, 2, 1)) + ", 1, 1);");
  }
  void award(const std::string& id, int64_t milestone, int64_t season, int64_t at) {
    exec(
        "INSERT INTO project_awards (id, project_id, project_name, milestone, points, priority, season, awarded_at) "
        "VALUES ('" +
        id + "', 'p', 'P', " + std::to_string(milestone) + ", 25, 2, " + std::to_string(season) + ", " +
        std::to_string(at) + ")");
  }
  void task_award(const std::string& id, int64_t season, int64_t at) {
    exec(
        "INSERT INTO task_awards (id, task_id, project_id, project_name, task_title, points, season, awarded_at) "
        "VALUES ('" +
        id + "', 't', 'p', 'P', 'T', 5, " + std::to_string(season) + ", " + std::to_string(at) + ")");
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
  // The done task is rewarded in the season of its done time, at that time;
  // the project holds no award of this season, so nothing is minted now.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_awards WHERE task_id = 't' AND season = 202601 AND awarded_at = " +
                  std::to_string(local_ms(2026, 2, 1))),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_awards WHERE season = 202601"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_awards WHERE awarded_at = " + std::to_string(kStart)), 0);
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

// Round trips of the length over a small history: awards filed by their own
// grant times, no points minted now for old work, earlier seasons keeping
// their totals. Now is 29 May 2026: season 202601 of 12 months, 202602 of 3.
class SeasonLengthHistory : public testing::RepoDb {
 protected:
  struct Project {
    const char* id;
    int64_t priority, progress;
    bool trashed;
  };
  struct Award {
    const char* id;
    const char* owner;  // project of a milestone award, task of a task award
    int64_t milestone;  // 0 for a task award
    int64_t at;
  };
  struct Task {
    const char* id;
    std::optional<int64_t> done_at;
    bool trashed;
  };
  // Files every award under the season of its time in `months`, as a
  // consistent database of that length holds them.
  void seed(int64_t months, const std::vector<Project>& projects, const std::vector<Task>& tasks,
            const std::vector<Award>& awards) {
    exec("INSERT INTO settings (key, value, updated_at) VALUES ('seasonMonths', '" + std::to_string(months) + "', 0)");
    for (const auto& p : projects)
      exec(std::string("INSERT INTO projects (id, name, priority, progress, deleted_at, created_at, updated_at) "
                       "VALUES ('") +
           p.id + "', '" + p.id + "', " + std::to_string(p.priority) + ", " + std::to_string(p.progress) + ", " +
           (p.trashed ? "7" : "NULL") + ", 1, 1)");
    for (const auto& t : tasks)
      exec(std::string("INSERT INTO tasks (id, project_id, title, done_at, deleted_at, created_at, updated_at) "
                       "VALUES ('") +
           t.id + "', 'host', '" + t.id + "', " + (t.done_at ? std::to_string(*t.done_at) : "NULL") + ", " +
           (t.trashed ? "7" : "NULL") + ", 1, 1)");
    for (const auto& a : awards) {
      const std::string season = std::to_string(repo::season_key_of(a.at, months));
      if (a.milestone) {
        const int64_t priority =
            count(std::string("SELECT COALESCE((SELECT priority FROM projects WHERE id = '") + a.owner + "'), 2)");
        exec(std::string("INSERT INTO project_awards (id, project_id, project_name, milestone, points, priority, "
                         "season, awarded_at) VALUES ('") +
             a.id + "', '" + a.owner + "', '" + a.owner + "', " + std::to_string(a.milestone) + ", " +
             std::to_string(repo::milestone_points(priority, a.milestone)) + ", " + std::to_string(priority) + ", " +
             season + ", " + std::to_string(a.at) + ")");
      } else {
        exec(std::string("INSERT INTO task_awards (id, task_id, project_id, project_name, task_title, points, "
                         "season, awarded_at) VALUES ('") +
             a.id + "', '" + a.owner + "', 'host', 'host', '" + a.owner + "', 5, " + season + ", " +
             std::to_string(a.at) + ")");
      }
    }
  }
  // Points per season of both tables.
  std::map<int64_t, int64_t> totals() {
    std::map<int64_t, int64_t> out;
    auto st = *conn.prepare(
        "SELECT season, SUM(points) FROM (SELECT season, points FROM project_awards UNION ALL "
        "SELECT season, points FROM task_awards) GROUP BY season");
    while (*st.step()) out[st.int64(0)] = st.int64(1);
    return out;
  }
  // Every award as id -> season.
  std::map<std::string, int64_t> filed() {
    std::map<std::string, int64_t> out;
    auto st = *conn.prepare("SELECT id, season FROM project_awards UNION ALL SELECT id, season FROM task_awards");
    while (*st.step()) out[st.text(0)] = st.int64(1);
    return out;
  }
  int64_t minted_now() {
    return count("SELECT (SELECT COUNT(*) FROM project_awards WHERE awarded_at = " + std::to_string(kStart) +
                 ") + (SELECT COUNT(*) FROM task_awards WHERE awarded_at = " + std::to_string(kStart) + ")");
  }
  void change(int64_t months) {
    auto r = repo::set_season_months(conn, months);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->season_months, months);
  }
};

TEST_F(SeasonLengthHistory, TwelveToThreeAndBackMintsNothingAndKeepsEverySeason) {
  const int64_t may26 = local_ms(2026, 5, 10), feb26 = local_ms(2026, 2, 14), nov25 = local_ms(2025, 11, 3),
                jul25 = local_ms(2025, 7, 1);
  seed(12,
       {{"host", 2, 0, false},
        {"cur", 2, 40, false},     // all its milestones this quarter
        {"old", 1, 100, false},    // finished last year
        {"early", 3, 60, false},   // finished in the first quarter
        {"binned", 2, 60, true}},  // trashed, with last year's awards
       {{"tcur", local_ms(2026, 5, 20), false},
        {"tearly", local_ms(2026, 3, 1), false},
        {"told", local_ms(2024, 8, 1), false},
        {"treopened", std::nullopt, false},
        {"tbinned", local_ms(2025, 6, 1), true}},
       {{"cur20", "cur", 20, may26},
        {"cur40", "cur", 40, may26},
        {"old20", "old", 20, nov25},
        {"old40", "old", 40, nov25},
        {"old60", "old", 60, nov25},
        {"old80", "old", 80, nov25},
        {"old100", "old", 100, nov25},
        {"early20", "early", 20, feb26},
        {"early40", "early", 40, feb26},
        {"early60", "early", 60, feb26},
        {"binned20", "binned", 20, jul25},
        {"binned40", "binned", 40, jul25},
        {"tcur", "tcur", 0, local_ms(2026, 5, 20)},
        {"tearly", "tearly", 0, local_ms(2026, 3, 1)},
        {"told", "told", 0, local_ms(2024, 8, 1)},
        {"treopened", "treopened", 0, local_ms(2025, 4, 1)},
        {"tbinned", "tbinned", 0, local_ms(2025, 6, 1)}});
  const auto before = totals();
  const auto ids_before = filed();
  ASSERT_EQ(before, (std::map<int64_t, int64_t>{{202401, 5}, {202501, 265}, {202601, 111}}));

  change(3);
  EXPECT_EQ(totals(), (std::map<int64_t, int64_t>{
                          {202403, 5}, {202502, 10}, {202503, 50}, {202504, 205}, {202601, 56}, {202602, 55}}));
  EXPECT_EQ(filed().size(), ids_before.size());
  EXPECT_EQ(minted_now(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE op <> 'update'"), 0);
  EXPECT_EQ(repo::current_rank_status(conn)->points, 55);

  change(12);
  EXPECT_EQ(totals(), before);
  EXPECT_EQ(filed(), ids_before);
  EXPECT_EQ(minted_now(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE op <> 'update'"), 0);
  EXPECT_EQ(repo::current_rank_status(conn)->points, 111);
}

TEST_F(SeasonLengthHistory, ThreeToTwelveWithDuplicatesAndATrashedProject) {
  const int64_t feb25 = local_ms(2025, 2, 10), aug25 = local_ms(2025, 8, 10), oct25 = local_ms(2025, 10, 5),
                may26 = local_ms(2026, 5, 10), jan26 = local_ms(2026, 1, 15);
  seed(3,
       {{"host", 2, 0, false},
        {"L", 2, 40, false},
        {"T", 2, 60, true},  // trashed this quarter: its first-quarter awards stay
        {"O", 1, 100, false}},
       {{"Y", local_ms(2025, 11, 20), false},  // finished, reopened, finished again
        {"Z", local_ms(2025, 3, 3), false},
        {"R", std::nullopt, false},    // reopened this quarter
        {"R1", std::nullopt, false}},  // reopened after the first quarter
       {{"L20-feb", "L", 20, feb25},
        {"L20-aug", "L", 20, aug25},
        {"L40-aug", "L", 40, aug25},
        {"L20-now", "L", 20, may26},
        {"L40-now", "L", 40, may26},
        {"T20", "T", 20, jan26},
        {"T40", "T", 40, jan26},
        {"T60", "T", 60, jan26},
        {"G20", "ghost", 20, local_ms(2026, 5, 2)},
        {"O20", "O", 20, oct25},
        {"O40", "O", 40, oct25},
        {"O60", "O", 60, oct25},
        {"O80", "O", 80, oct25},
        {"O100", "O", 100, oct25},
        {"Y-may", "Y", 0, local_ms(2025, 5, 1)},
        {"Y-nov", "Y", 0, local_ms(2025, 11, 20)},
        {"Z", "Z", 0, local_ms(2025, 3, 3)},
        {"R", "R", 0, local_ms(2026, 5, 5)},
        {"R1", "R1", 0, local_ms(2026, 2, 5)}});
  ASSERT_EQ(totals(), (std::map<int64_t, int64_t>{
                          {202501, 30}, {202502, 5}, {202503, 50}, {202504, 210}, {202601, 80}, {202602, 80}}));

  change(12);
  // The later of each duplicate went; the earlier seasons' awards moved into
  // this year stay, the trashed project's too; only what was filed in this
  // quarter and no longer qualifies was revoked.
  const auto after = filed();
  for (const char* gone : {"L20-aug", "Y-nov", "G20", "R"}) {
    EXPECT_FALSE(after.contains(gone)) << gone;
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM change_log WHERE op = 'delete' AND entity_id = '") + gone + "'"),
              1)
        << gone;
  }
  for (const char* kept : {"T20", "T40", "T60", "R1", "L20-now", "L40-now"}) EXPECT_EQ(after.at(kept), 202601) << kept;
  EXPECT_EQ(after.at("L20-feb"), 202501);
  EXPECT_EQ(after.at("Y-may"), 202501);
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE op = 'delete'"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE op = 'insert'"), 0);
  EXPECT_EQ(minted_now(), 0);
  EXPECT_EQ(totals(), (std::map<int64_t, int64_t>{{202501, 265}, {202601, 130}}));
  EXPECT_EQ(repo::current_rank_status(conn)->points, 130);

  // Back to quarters: the first quarter of this year holds what it held; the
  // task finished in November is rewarded in its own quarter again, at its
  // done time.
  change(3);
  EXPECT_EQ(totals(), (std::map<int64_t, int64_t>{
                          {202501, 30}, {202502, 5}, {202503, 25}, {202504, 210}, {202601, 80}, {202602, 50}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_awards WHERE task_id = 'Y' AND season = 202504 AND awarded_at = " +
                  std::to_string(local_ms(2025, 11, 20))),
            1);
  EXPECT_EQ(minted_now(), 0);
}

}  // namespace
}  // namespace orvane
