// Weekly and monthly point goals: local periods, progress, the writes and
// their refusals.
#include <gtest/gtest.h>

#include "projects_fixture.h"
#include "repo/goals.h"

namespace orvane {
namespace {

using testing::local_ms;
using testing::ScopedTz;

TEST(GoalPeriods, LocalWeeksFromMondayAndMonths) {
  ScopedTz tz("Asia/Ho_Chi_Minh");
  struct Case {
    const char* name;
    int64_t at;
    const char* kind;
    int64_t start, end;
  };
  const Case cases[] = {
      // Sunday 31 May 2026, evening: Monday 25 May to Monday 1 June.
      {"sunday evening", local_ms(2026, 5, 31, 21), "week", local_ms(2026, 5, 25, 0), local_ms(2026, 6, 1, 0)},
      {"monday midnight", local_ms(2026, 6, 1, 0), "week", local_ms(2026, 6, 1, 0), local_ms(2026, 6, 8, 0)},
      {"last instant of a week", local_ms(2026, 6, 1, 0) - 1, "week", local_ms(2026, 5, 25, 0),
       local_ms(2026, 6, 1, 0)},
      {"a week across the year", local_ms(2026, 12, 31, 12), "week", local_ms(2026, 12, 28, 0),
       local_ms(2027, 1, 4, 0)},
      {"december", local_ms(2026, 12, 15), "month", local_ms(2026, 12, 1, 0), local_ms(2027, 1, 1, 0)},
      {"february of a leap year", local_ms(2028, 2, 29), "month", local_ms(2028, 2, 1, 0), local_ms(2028, 3, 1, 0)},
      {"before 1970", local_ms(1969, 12, 31), "week", local_ms(1969, 12, 29, 0), local_ms(1970, 1, 5, 0)},
  };
  for (const auto& c : cases) {
    auto r = repo::goal_period_bounds(c.at, c.kind);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
    EXPECT_EQ(r->start, c.start) << c.name;
    EXPECT_EQ(r->end, c.end) << c.name;
  }
}

// Asunción skipped the midnight of Sunday 1 October 2023: a month that starts
// or ends there cannot be formed; the week around it can.
TEST(GoalPeriods, ASkippedMidnightCannotBoundAPeriod) {
  ScopedTz tz("America/Asuncion");
  auto october = repo::goal_period_bounds(1696500000000, "month");  // 5 October 2023
  ASSERT_FALSE(october.has_value());
  EXPECT_EQ(october.error().display(), "Dữ liệu không hợp lệ: Không tính được đầu kỳ");
  auto september = repo::goal_period_bounds(1694000000000, "month");  // 6 September 2023
  ASSERT_FALSE(september.has_value());
  EXPECT_EQ(september.error().display(), "Dữ liệu không hợp lệ: Không tính được cuối kỳ");
  auto week = repo::goal_period_bounds(1696132800000, "week");  // 1 October 2023, 01:00
  ASSERT_TRUE(week.has_value()) << week.error().display();
  EXPECT_EQ(week->start, 1695614400000);  // Monday 25 September 00:00 -04
  EXPECT_EQ(week->end, 1696215600000);    // Monday 2 October 00:00 -03
}

class Goals : public testing::RepoDb {};

TEST_F(Goals, UpsertListDeleteAndProgress) {
  auto none = repo::list_goals(conn);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  auto week = repo::upsert_goal(conn, "week", 30);
  ASSERT_TRUE(week.has_value()) << week.error().display();
  const auto bounds = *repo::goal_period_bounds(kStart, "week");
  EXPECT_EQ(week->period_start, bounds.start);
  EXPECT_EQ(week->current_points, 0);
  EXPECT_FALSE(week->achieved);
  // Awards of any season count inside the period: the start counts, the end does not.
  exec("INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES "
       "('a', 'a', 'p', 5, 202501, " + std::to_string(bounds.start) + "), "
       "('b', 'b', 'p', 5, 202601, " + std::to_string(bounds.end) + ");"
       "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at) VALUES "
       "('m', 'p', 20, 25, 2, 202601, " + std::to_string(bounds.end - 1) + ")");

  clock::set_fixed(kStart + 1000);
  auto again = repo::upsert_goal(conn, "week", 30);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->id, week->id);
  EXPECT_EQ(again->created_at, kStart);
  EXPECT_EQ(again->updated_at, kStart + 1000);
  EXPECT_EQ(again->current_points, 30);
  EXPECT_TRUE(again->achieved);

  ASSERT_TRUE(repo::upsert_goal(conn, "month", 1'000'000).has_value());
  auto both = repo::list_goals(conn);
  ASSERT_TRUE(both.has_value());
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].kind, "month");
  EXPECT_EQ((*both)[1].kind, "week");
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), 0);

  ASSERT_TRUE(repo::delete_goal(conn, "week").has_value());
  ASSERT_TRUE(repo::delete_goal(conn, "week").has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM goals"), 1);
}

TEST_F(Goals, Refusals) {
  for (const char* kind : {"Week", " week", "year", ""}) {
    auto r = repo::upsert_goal(conn, kind, 10);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), std::string("Dữ liệu không hợp lệ: Loại mục tiêu không hợp lệ: ") + kind);
    auto d = repo::delete_goal(conn, kind);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().display(), r.error().display());
  }
  // The kind is checked before the target.
  EXPECT_EQ(repo::upsert_goal(conn, "year", 0).error().text(), "Loại mục tiêu không hợp lệ: year");
  for (int64_t target : {int64_t{0}, int64_t{-5}, int64_t{1'000'001}}) {
    auto r = repo::upsert_goal(conn, "month", target);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "Dữ liệu không hợp lệ: Mục tiêu điểm phải từ 1 đến 1.000.000");
  }
  EXPECT_TRUE(repo::upsert_goal(conn, "month", 1).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM goals"), 1);
}

}  // namespace
}  // namespace orvane
