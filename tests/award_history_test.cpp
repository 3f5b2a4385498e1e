// The read side of the awards: newest awards, season summaries and the
// detail of one season, with their name rules and orders.
#include <gtest/gtest.h>

#include "projects_fixture.h"
#include "repo/award_history.h"
#include "repo/awards.h"

namespace orvane {
namespace {

class AwardHistory : public testing::RepoDb {
 protected:
  // kStart (28 May 2026) lies in season 202601 of the default 12-month seasons.
  void SetUp() override {
    RepoDb::SetUp();
    exec(
        "INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p', 'Present', 1, 1), ('q', '', 1, 1);"
        "INSERT INTO project_awards (id, project_id, project_name, milestone, points, priority, season, awarded_at) "
        "VALUES ('a1', 'p', 'Stored', 20, 35, 1, 202601, 10), ('a2', 'p', '', 40, 35, 1, 202601, 30), "
        "('a3', 'gone', 'Old name', 20, 25, 2, 202601, 20), ('a4', 'gone', 'Newest name', 40, 25, 2, 202601, 25), "
        "('a5', 'p', 'Stored', 20, 17, 3, 202501, 5), ('a6', 'none', '', 20, 17, 3, 202401, 4);"
        "INSERT INTO task_awards (id, task_id, project_id, project_name, task_title, points, season, awarded_at) "
        "VALUES ('t1', 'x', 'q', 'Task project', 'Viết báo cáo', 5, 202601, 30), "
        "('t2', 'y', 'p', 'Stored', 'Khác', 5, 202601, 40);");
  }
};

TEST_F(AwardHistory, RecentAwardsNewestFirstWithTheirNames) {
  auto r = repo::recent_awards(conn, 20);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  std::vector<std::string> ids, names;
  for (const auto& a : *r) {
    ids.push_back(a.id);
    names.push_back(a.project_name);
  }
  // 30 is shared by a2 and t1: the greater id first.
  EXPECT_EQ(ids, (std::vector<std::string>{"t2", "t1", "a2", "a4", "a3", "a1", "a5", "a6"}));
  // The stored name first, else the project's present one, else empty.
  EXPECT_EQ(names, (std::vector<std::string>{"Stored", "Task project", "Present", "Newest name", "Old name", "Stored",
                                             "Stored", ""}));
  const auto& task = (*r)[1];
  EXPECT_EQ(task.kind, "task");
  EXPECT_EQ(task.label, "Viết báo cáo");
  EXPECT_EQ(task.milestone, std::nullopt);
  const auto& milestone = (*r)[2];
  EXPECT_EQ(milestone.kind, "milestone");
  EXPECT_EQ(milestone.label, "");
  EXPECT_EQ(milestone.milestone, 40);

  for (auto [asked, rows] : {std::pair<int64_t, std::size_t>{0, 1}, {-5, 1}, {3, 3}, {1000, 8}}) {
    auto some = repo::recent_awards(conn, asked);
    ASSERT_TRUE(some.has_value());
    EXPECT_EQ(some->size(), rows) << asked;
  }
}

// The limit is kept within 1..200 whatever is asked.
TEST_F(AwardHistory, RecentAwardsLimitIsClamped) {
  exec(
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 250) "
      "INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) "
      "SELECT 'many' || i, 'many' || i, 'p', 5, 202601, 1000 + i FROM k");
  for (auto [asked, rows] :
       {std::pair<int64_t, std::size_t>{INT64_MIN, 1}, {1, 1}, {199, 199}, {200, 200}, {201, 200}, {INT64_MAX, 200}}) {
    auto some = repo::recent_awards(conn, asked);
    ASSERT_TRUE(some.has_value()) << asked;
    EXPECT_EQ(some->size(), rows) << asked;
  }
}

TEST_F(AwardHistory, SeasonSummaries) {
  auto r = repo::season_summaries(conn);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  ASSERT_EQ(r->size(), 3u);
  const auto& now = (*r)[0];
  EXPECT_EQ(now.season, 202601);
  EXPECT_EQ(now.points, 35 + 35 + 25 + 25 + 5 + 5);
  EXPECT_EQ(now.awards, 6);
  EXPECT_EQ(now.projects, 3);
  EXPECT_EQ(now.label, "Đồng 3");
  EXPECT_EQ(now.season_label, "2026");
  EXPECT_TRUE(now.is_current);
  EXPECT_EQ((*r)[1].season, 202501);
  EXPECT_FALSE((*r)[1].is_current);
  EXPECT_EQ((*r)[2].season, 202401);

  // Awards only in earlier seasons: the current one goes in front with zeros,
  // labelled under the current length.
  exec(
      "DELETE FROM project_awards WHERE season = 202601; DELETE FROM task_awards;"
      "INSERT INTO settings (key, value, updated_at) VALUES ('seasonMonths', '3', 0)");
  r = repo::season_summaries(conn);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].season, 202602);
  EXPECT_EQ((*r)[0].points, 0);
  EXPECT_EQ((*r)[0].awards, 0);
  EXPECT_EQ((*r)[0].label, "Đồng 1");
  EXPECT_EQ((*r)[0].season_label, "2026 \u00b7 kỳ 2 (T4\u2013T6)");
  EXPECT_TRUE((*r)[0].is_current);
  EXPECT_EQ((*r)[1].season_label, "2025 \u00b7 kỳ 1 (T1\u2013T3)");
}

TEST_F(AwardHistory, SeasonDetailByProject) {
  auto r = repo::season_detail(conn, 202601);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->summary.points, 130);
  EXPECT_EQ(r->summary.awards, 6);
  EXPECT_EQ(r->summary.projects, 3);
  EXPECT_TRUE(r->summary.is_current);
  ASSERT_EQ(r->projects.size(), 3u);
  // Most points first: p (75), gone (50), q (5).
  EXPECT_EQ(r->projects[0].project_id, "p");
  EXPECT_EQ(r->projects[0].project_name, "Present");  // the present name wins here
  EXPECT_EQ(r->projects[0].points, 75);
  EXPECT_EQ(r->projects[0].awards, 3);
  EXPECT_EQ(r->projects[0].last_awarded_at, 40);
  EXPECT_EQ(r->projects[1].project_name, "Newest name");   // no row: the newest award's name
  EXPECT_EQ(r->projects[2].project_name, "Task project");  // an empty present name does not count

  auto empty = repo::season_detail(conn, 199901);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->summary.points, 0);
  EXPECT_EQ(empty->summary.label, "Đồng 1");
  EXPECT_FALSE(empty->summary.is_current);
  EXPECT_TRUE(empty->projects.empty());
  // Any integer is accepted: far out of the calendar it still answers.
  auto far = repo::season_detail(conn, INT64_MIN);
  ASSERT_TRUE(far.has_value());
  EXPECT_FALSE(far->summary.season_label.empty());
}

TEST_F(AwardHistory, EqualTotalsGoByTheLatestAward) {
  exec(
      "DELETE FROM project_awards; DELETE FROM task_awards;"
      "INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES "
      "('e1', 'a', 'early', 5, 202601, 100), ('l1', 'b', 'late', 5, 202601, 200)");
  auto r = repo::season_detail(conn, 202601);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->projects.size(), 2u);
  EXPECT_EQ(r->projects[0].project_id, "late");
  EXPECT_EQ(r->projects[1].project_id, "early");
}

// Runs of local days with an award instant; "today" is the pinned clock.
TEST(AwardStreak, RunsOfLocalDays) {
  testing::ScopedTz tz("Asia/Ho_Chi_Minh");
  const int64_t today = testing::local_ms(2026, 5, 28, 10);
  constexpr int64_t day = 86'400'000;
  struct Case {
    const char* name;
    std::vector<int64_t> activity, awards;  // instants
    int64_t current, longest;
    bool today_active;
  };
  const int64_t d6 = today, d5 = today - day, d3 = today - 3 * day, d2 = today - 4 * day, d1 = today - 5 * day;
  const Case cases[] = {
      {"nothing", {}, {}, 0, 0, false},
      {"only today, several times", {d6, d6 + 1}, {d6 + 2}, 1, 1, true},
      {"yesterday and the day before", {d5, d5 - day}, {}, 2, 2, false},
      {"last two days ago", {today - 2 * day}, {}, 0, 1, false},
      {"gaps: 1 2 3 _ 5 6", {d1, d2, d3, d5}, {d6}, 2, 3, true},
      {"awards alone count too", {}, {d5}, 1, 1, false},
      // 23:30 and 00:30 local are one UTC date but two local days.
      {"local days", {testing::local_ms(2026, 5, 27, 23, 30), testing::local_ms(2026, 5, 28, 0, 30)}, {}, 2, 2, true},
      {"an instant the calendar cannot place is skipped", {INT64_MIN, d6}, {}, 1, 1, true},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto opened = db::open_database(dir / "orvane.db");
    ASSERT_TRUE(opened.has_value());
    db::Connection& conn = *opened;
    int n = 0;
    for (int64_t at : c.activity)
      ASSERT_TRUE(conn.execute("INSERT OR IGNORE INTO award_activity (awarded_at) VALUES (?1)", at).has_value());
    for (int64_t at : c.awards)
      ASSERT_TRUE(conn.execute("INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) "
                               "VALUES (?1, ?1, 'p', 5, 202601, ?2)",
                               "a" + std::to_string(n++), at)
                      .has_value());
    clock::set_fixed(today);
    auto r = repo::award_streak(conn);
    clock::set_fixed(std::nullopt);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
    EXPECT_EQ(r->current, c.current) << c.name;
    EXPECT_EQ(r->longest, c.longest) << c.name;
    EXPECT_EQ(r->today_active, c.today_active) << c.name;
  }
}

// Days are local dates, also across clock changes: a day of 23 or 25 hours
// and a skipped midnight count as one day each; two instants 24 hours apart
// may lie two dates apart.
TEST(AwardStreak, AcrossClockChanges) {
  struct Case {
    const char* zone;
    const char* name;
    std::vector<int64_t> activity;
    int64_t today;
    int64_t current, longest;
    bool today_active;
  };
  const Case cases[] = {
      // Berlin went from 02:00 CET to 03:00 CEST on 29 March 2026: 28 Mar
      // 23:30, 29 Mar 00:30 and 03:30, 30 Mar 00:10; today 30 Mar 12:00.
      {"Europe/Berlin",
       "a 23-hour day",
       {1774737000000, 1774740600000, 1774747800000, 1774822200000},
       1774864800000,
       3,
       3,
       true},
      // 28 Mar 23:30 CET and 30 Mar 00:30 CEST: 24 hours apart, a date between.
      {"Europe/Berlin", "24 hours, two dates apart", {1774737000000, 1774823400000}, 1774857600000, 1, 1, true},
      // 24 Oct 23:30 CEST and 25 Oct 23:30 CET (25 hours); today 26 Oct, idle.
      {"Europe/Berlin", "a 25-hour day, today idle", {1792877400000, 1792967400000}, 1793001600000, 2, 2, false},
      // Santiago skipped 6 Sep 2026 00:00: 5 Sep 23:50 and 6 Sep 01:05 are 15
      // minutes apart on two dates; today 7 Sep 08:00, idle.
      {"America/Santiago", "a skipped midnight", {1788666600000, 1788667500000}, 1788778800000, 2, 2, false},
      {"America/Santiago", "two days ago only", {1788666600000}, 1788778800000, 0, 1, false},
      // 4 Apr 23:30 passed twice (-03, then -04), then 5 Apr 00:10; today 5 Apr 20:00.
      {"America/Santiago", "a repeated hour", {1775356200000, 1775359800000, 1775362200000}, 1775433600000, 2, 2, true},
  };
  for (const auto& c : cases) {
    testing::ScopedTz tz(c.zone);
    testing::TempDir dir;
    auto opened = db::open_database(dir / "orvane.db");
    ASSERT_TRUE(opened.has_value());
    for (int64_t at : c.activity)
      ASSERT_TRUE(opened->execute("INSERT INTO award_activity (awarded_at) VALUES (?1)", at).has_value());
    clock::set_fixed(c.today);
    auto r = repo::award_streak(*opened);
    clock::set_fixed(std::nullopt);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
    EXPECT_EQ(r->current, c.current) << c.name;
    EXPECT_EQ(r->longest, c.longest) << c.name;
    EXPECT_EQ(r->today_active, c.today_active) << c.name;
  }
}

// The season totals and the streak days are cached per connection, and their
// triggers see only that connection's writes: a commit through another
// connection (a second instance, orvane-invoke on the same folder) must reach
// the reader's next status, in both directions, and a rolled-back write not.
TEST_F(AwardHistory, CachesFollowOtherConnectionsCommits) {
  auto other_opened = db::open_database(dir / "orvane.db");
  ASSERT_TRUE(other_opened.has_value());
  db::Connection& other = *other_opened;
  auto points = [](db::Connection& c) { return repo::current_rank_status(c).value().points; };
  auto streak = [](db::Connection& c) { return repo::award_streak(c).value().current; };
  // Seeded: 130 points this season; no award today.
  EXPECT_EQ(points(conn), 130);
  EXPECT_EQ(streak(conn), 0);
  EXPECT_EQ(points(other), 130);

  // Written elsewhere: a task award of today.
  ASSERT_TRUE(other
                  .execute("INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) "
                           "VALUES ('far', 'z', 'p', 5, 202601, ?1)",
                           kStart)
                  .has_value());
  EXPECT_EQ(points(conn), 135);
  EXPECT_EQ(streak(conn), 1);
  // Written here, through the triggers, and seen there.
  ASSERT_TRUE(conn.execute("DELETE FROM project_awards WHERE id = 'a1'").has_value());
  EXPECT_EQ(points(conn), 100);
  EXPECT_EQ(points(other), 100);
  // A write rolled back elsewhere changes nothing.
  ASSERT_TRUE(other.exec("BEGIN; DELETE FROM task_awards; ROLLBACK;").has_value());
  EXPECT_EQ(points(conn), 100);
  EXPECT_EQ(streak(conn), 1);
  // Several commits in a row, read once.
  for (int k = 0; k < 3; ++k)
    ASSERT_TRUE(other
                    .execute("INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) "
                             "VALUES (?1, ?1, 'p', 5, 202601, 1)",
                             "more" + std::to_string(k))
                    .has_value());
  EXPECT_EQ(points(conn), 115);
  EXPECT_EQ(points(other), 115);
}

}  // namespace
}  // namespace orvane
