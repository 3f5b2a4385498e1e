// The twelve achievements: values, unlocking for good, the listing, and a
// failing refresh that never fails the write.
#include <gtest/gtest.h>

#include <map>

#include "projects_fixture.h"
#include "repo/achievements.h"
#include "repo/awards.h"
#include "repo/meta.h"
#include "repo/projects.h"
#include "repo/tasks.h"

namespace orvane {
namespace {

using testing::local_ms;

class Achievements : public testing::RepoDb {
 protected:
  std::map<std::string, repo::AchievementProgress> list() {
    auto r = repo::list_achievements(conn);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    std::map<std::string, repo::AchievementProgress> out;
    if (r)
      for (auto& a : *r) out.emplace(a.id, a);
    return out;
  }
  void notes(int n) {
    for (int i = 0; i < n; ++i)
      exec("INSERT INTO notes (id, title, body, created_at, updated_at) VALUES ('n" + std::to_string(i) +
           "', 'x', '', 1, 1)");
  }
};

TEST_F(Achievements, EmptyDatabaseListsTwelveInOrder) {
  auto r = repo::list_achievements(conn);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  std::vector<std::string> ids;
  std::vector<int64_t> targets;
  for (const auto& a : *r) {
    ids.push_back(a.id);
    targets.push_back(a.target);
    EXPECT_FALSE(a.unlocked_at.has_value()) << a.id;
    EXPECT_EQ(a.progress, 0) << a.id;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"first_project", "projects_10", "first_release", "first_milestone",
                                           "points_500", "points_2000", "streak_7", "streak_30", "notes_10",
                                           "notes_100", "tasks_50", "journal_7"}));
  EXPECT_EQ(targets, (std::vector<int64_t>{1, 10, 1, 1, 500, 2000, 7, 30, 10, 100, 50, 7}));
}

TEST_F(Achievements, WritesUnlockAndUnlocksStay) {
  ASSERT_TRUE(repo::create_project(conn, {.name = "A"}).has_value());
  EXPECT_EQ(count("SELECT unlocked_at FROM achievements WHERE id = 'first_project'"), kStart);
  clock::set_fixed(kStart + 50);
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(repo::create_project(conn, {.name = "P"}).has_value());
  EXPECT_EQ(count("SELECT unlocked_at FROM achievements WHERE id = 'projects_10'"), kStart + 50);
  EXPECT_EQ(count("SELECT COUNT(*) FROM achievements WHERE id = 'first_release'"), 0);
  // Completion (and with it the first milestone awards) through an ordinary write.
  auto done = repo::create_project(conn, {.name = "Done", .progress = 100});
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM achievements WHERE id IN ('first_release', 'first_milestone')"), 2);

  // 2,150 points in all seasons.
  exec("INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES "
       "('big', 't', 'p', 2005, 201901, 1)");
  notes(10);
  clock::set_fixed(kStart + 99);
  auto all = list();
  EXPECT_EQ(all["points_500"].progress, 500);
  EXPECT_EQ(all["points_2000"].progress, 2000);
  EXPECT_EQ(all["points_2000"].unlocked_at, kStart + 99);
  EXPECT_EQ(all["notes_10"].unlocked_at, kStart + 99);
  // Values may fall again; the unlock stays with its first time.
  exec("UPDATE notes SET deleted_at = 5 WHERE id = 'n0'");
  clock::set_fixed(kStart + 500);
  all = list();
  EXPECT_EQ(all["notes_10"].progress, 9);
  EXPECT_EQ(all["notes_10"].unlocked_at, kStart + 99);
  EXPECT_EQ(all["first_project"].unlocked_at, kStart);
}

TEST_F(Achievements, AWeekLongStreakLastMonthCounts) {
  for (int d = 1; d <= 7; ++d)
    exec("INSERT INTO award_activity (awarded_at) VALUES (" + std::to_string(local_ms(2026, 4, d, 9)) + ")");
  auto all = list();
  EXPECT_EQ(all["streak_7"].progress, 7);
  EXPECT_TRUE(all["streak_7"].unlocked_at.has_value());
  EXPECT_EQ(all["streak_30"].progress, 7);
  EXPECT_FALSE(all["streak_30"].unlocked_at.has_value());
}

TEST_F(Achievements, AFailedRefreshIsPrintedAndTheWriteStands) {
  auto p = repo::create_project(conn, {.name = "P"});
  ASSERT_TRUE(p.has_value());
  auto t = repo::create_task(conn, p->project.id, {"T"});
  ASSERT_TRUE(t.has_value());
  exec("DROP TABLE achievements");
  ::testing::internal::CaptureStderr();
  auto r = repo::set_task_done(conn, t->id, true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_TRUE(r->task.done_at.has_value());
  EXPECT_EQ(err.rfind("Không refresh được achievement sau task mutation: Lỗi cơ sở dữ liệu: ", 0), 0u) << err;
}

// The streak reads local days that triggers keep; they follow every change
// of the three tables after they were first made.
TEST_F(Achievements, StreakDaysFollowTheTables) {
  auto streak = [&] {
    auto s = repo::award_streak(conn);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().display());
    return s.value_or(repo::Streak{});
  };
  const int64_t today = kStart, day = 86'400'000;
  EXPECT_EQ(streak().longest, 0);  // made, empty
  exec("INSERT INTO award_activity (awarded_at) VALUES (" + std::to_string(today) + ")");
  EXPECT_EQ(streak().current, 1);
  // A present award without an activity row counts; deleted, its day goes.
  exec("INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES ('y', 'y', 'p', 5, "
       "202601, " + std::to_string(today - day) + ")");
  EXPECT_EQ(streak().current, 2);
  exec("DELETE FROM task_awards WHERE id = 'y'");
  EXPECT_EQ(streak().current, 1);
  // An award removed while its instant stays in the activity keeps the day.
  exec("INSERT INTO award_activity (awarded_at) VALUES (" + std::to_string(today - 2 * day) + ");"
       "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at) VALUES "
       "('m', 'p', 20, 25, 2, 202601, " + std::to_string(today - 2 * day) + ");"
       "DELETE FROM project_awards WHERE id = 'm';");
  auto s = streak();
  EXPECT_EQ(s.current, 1);
  EXPECT_EQ(s.longest, 1);
  exec("UPDATE award_activity SET awarded_at = " + std::to_string(today - day) + " WHERE awarded_at = " +
       std::to_string(today - 2 * day));
  EXPECT_EQ(streak().current, 2);
  ASSERT_TRUE(repo::reset_content(conn).has_value());
  s = streak();
  EXPECT_EQ(s.longest, 0);
  EXPECT_FALSE(s.today_active);
}

}  // namespace
}  // namespace orvane
