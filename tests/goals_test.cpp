// Weekly and monthly point goals: local periods, progress, the writes and
// their refusals.
#include <gtest/gtest.h>

#include "projects_fixture.h"
#include "repo/goals.h"

namespace orvane {
namespace {

using testing::local_ms;
using testing::ScopedTz;

// A period runs from its start up to, but not including, its end. Weeks open on Monday at local
// midnight, so the last millisecond of Sunday and the next midnight fall into different weeks.
TEST(GoalPeriods, LocalWeeksFromMondayAndMonths) {
  ScopedTz tz("Asia/Ho_Chi_Minh");
  struct Case {
    const char* name;
    int64_t at;
    const char* kind;
    int64_t start, end;
  };
  // The cases sit on or near the edges: the first and last instants of a period, a week that spans
  // two years, the 29 days of February 2028, and a time before 1970, where the millisecond counts
  // are negative and rounding towards zero would pick a wrong day.
  const Case cases[] = {
      // Sunday 31 May 2026, evening: Monday 25 May to Monday 1 June.
      {"sunday evening", local_ms(2026, 5, 31, 21), "week", local_ms(2026, 5, 25, 0), local_ms(2026, 6, 1, 0)},
      {"monday midnight", local_ms(2026, 6, 1, 0), "week", local_ms(2026, 6, 1, 0), local_ms(2026, 6, 8, 0)},
      {"monday noon", local_ms(2026, 6, 1, 12), "week", local_ms(2026, 6, 1, 0), local_ms(2026, 6, 8, 0)},
      {"sunday 23:59", local_ms(2026, 6, 7, 23, 59), "week", local_ms(2026, 6, 1, 0), local_ms(2026, 6, 8, 0)},
      {"sunday 23:59 as a month", local_ms(2026, 6, 7, 23, 59), "month", local_ms(2026, 6, 1, 0),
       local_ms(2026, 7, 1, 0)},
      {"last instant of a month", local_ms(2026, 4, 30, 23, 59, 59, 999), "month", local_ms(2026, 4, 1, 0),
       local_ms(2026, 5, 1, 0)},
      {"first instant of a month", local_ms(2026, 5, 1, 0), "month", local_ms(2026, 5, 1, 0), local_ms(2026, 6, 1, 0)},
      {"month end on a sunday", local_ms(2026, 5, 31, 23, 59), "month", local_ms(2026, 5, 1, 0),
       local_ms(2026, 6, 1, 0)},
      {"last instant of a week", local_ms(2026, 6, 1, 0) - 1, "week", local_ms(2026, 5, 25, 0),
       local_ms(2026, 6, 1, 0)},
      {"a week across the year", local_ms(2026, 12, 31, 12), "week", local_ms(2026, 12, 28, 0),
       local_ms(2027, 1, 4, 0)},
      {"december", local_ms(2026, 12, 15), "month", local_ms(2026, 12, 1, 0), local_ms(2027, 1, 1, 0)},
      {"february of a leap year", local_ms(2028, 2, 29), "month", local_ms(2028, 2, 1, 0), local_ms(2028, 3, 1, 0)},
      {"before 1970", local_ms(1969, 12, 31), "week", local_ms(1969, 12, 29, 0), local_ms(1970, 1, 5, 0)},
  };
  // The case name goes with each check, since the bounds themselves are bare millisecond counts.
  for (const auto& c : cases) {
    auto r = repo::goal_period_bounds(c.at, c.kind);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
    EXPECT_EQ(r->start, c.start) << c.name;
    EXPECT_EQ(r->end, c.end) << c.name;
  }
}

// Bounds on a skipped or repeated local midnight resolve as the season end
// does: the first instant after the gap, or the earlier of the two instants.
// Asunción skipped 1 October 2023 00:00 (-04 to -03 at 01:00); Havana passed
// 1 November 2020 00:00 twice (00:59 CDT back to 00:00 CST).
TEST(GoalPeriods, SkippedOrRepeatedMidnightsStillBound) {
  struct Case {
    const char* zone;
    const char* name;
    int64_t at;
    const char* kind;
    int64_t start, end;
  };
  // Neighbouring periods must share a bound even here: September in Asunción ends at
  // 1696132800000, which is 01:00 local time on 1 October, and October starts at that same
  // instant. The week holding the gap lasts 167 hours instead of 168, and November in Havana 721
  // instead of 720.
  const Case cases[] = {
      {"America/Asuncion", "month opening after the gap", 1696507200000, "month", 1696132800000, 1698807600000},
      {"America/Asuncion", "month ending at the gap", 1694001600000, "month", 1693540800000, 1696132800000},
      {"America/Asuncion", "first instant after the gap", 1696132800000, "month", 1696132800000, 1698807600000},
      {"America/Asuncion", "last instant before the gap", 1696132800000 - 1, "month", 1693540800000, 1696132800000},
      // The week around the gap starts and ends on Mondays the clock keeps.
      {"America/Asuncion", "week holding the gap", 1696132800000, "week", 1695614400000, 1696215600000},
      {"America/Havana", "month opening on the repeat", 1605441600000, "month", 1604203200000, 1606798800000},
      {"America/Havana", "month ending on the repeat", 1603195200000, "month", 1601524800000, 1604203200000},
      // Inside the repeated hour, after the clock went back: still November.
      {"America/Havana", "second pass of midnight", 1604203200000 + 3'600'000, "month", 1604203200000, 1606798800000},
  };
  for (const auto& c : cases) {
    // The zone object lives for one turn of the loop, so each case is computed under its own zone.
    ScopedTz tz(c.zone);
    auto r = repo::goal_period_bounds(c.at, c.kind);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
    EXPECT_EQ(r->start, c.start) << c.name;
    EXPECT_EQ(r->end, c.end) << c.name;
  }
}

// At the ends of the clock the calendar cannot form the next bound.
TEST(GoalPeriods, TheClocksExtremesFailWithTheirMessages) {
  ScopedTz tz("Asia/Ho_Chi_Minh");
  struct Case {
    int64_t at;
    const char* kind;
    const char* message;
  };
  // The lowest time fails with the message about the end of the week as well, although it lies at
  // the opposite extreme. The point is that the call answers with an error instead of overflowing.
  const Case cases[] = {
      {INT64_MAX, "week", "Dữ liệu không hợp lệ: Không tính được cuối tuần"},
      {INT64_MAX, "month", "Dữ liệu không hợp lệ: Không tính được cuối tháng"},
      {INT64_MIN, "week", "Dữ liệu không hợp lệ: Không tính được cuối tuần"},
  };
  for (const auto& c : cases) {
    auto r = repo::goal_period_bounds(c.at, c.kind);
    ASSERT_FALSE(r.has_value()) << c.at << " " << c.kind;
    EXPECT_EQ(r.error().display(), c.message) << c.at << " " << c.kind;
  }
}

class Goals : public testing::RepoDb {};

// Follows one weekly goal through its life: created, filled by awards, written again, listed
// beside a monthly one and deleted.
TEST_F(Goals, UpsertListDeleteAndProgress) {
  auto none = repo::list_goals(conn);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  auto week = repo::upsert_goal(conn, "week", 30);
  ASSERT_TRUE(week.has_value()) << week.error().display();
  // The expected bounds come from the function tested above, so the awards below can be placed
  // exactly on the edges of the period.
  const auto bounds = *repo::goal_period_bounds(kStart, "week");
  EXPECT_EQ(week->period_start, bounds.start);
  EXPECT_EQ(week->current_points, 0);
  EXPECT_FALSE(week->achieved);
  // Awards of any season count inside the period: the start counts, the end does not.
  exec(
      "INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES "
      "('a', 'a', 'p', 5, 202501, " +
      std::to_string(bounds.start) +
      "), "
      "('b', 'b', 'p', 5, 202601, " +
      std::to_string(bounds.end) +
      ");"
      "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at) VALUES "
      "('m', 'p', 20, 25, 2, 202601, " +
      std::to_string(bounds.end - 1) + ")");

  // Moving the clock by one second separates the two times: a second write of the same kind keeps
  // the id and created_at and changes updated_at.
  clock::set_fixed(kStart + 1000);
  auto again = repo::upsert_goal(conn, "week", 30);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->id, week->id);
  EXPECT_EQ(again->created_at, kStart);
  EXPECT_EQ(again->updated_at, kStart + 1000);
  // Award 'a' at the start gives 5 and 'm' one millisecond before the end gives 25; 'b' at the end
  // itself is left out. That makes 30, and reaching the target exactly is enough.
  EXPECT_EQ(again->current_points, 30);
  EXPECT_TRUE(again->achieved);

  // One million is the highest target accepted; Refusals tries the next number up.
  ASSERT_TRUE(repo::upsert_goal(conn, "month", 1'000'000).has_value());
  auto both = repo::list_goals(conn);
  ASSERT_TRUE(both.has_value());
  ASSERT_EQ(both->size(), 2u);
  // The monthly goal is listed first although it was written second.
  EXPECT_EQ((*both)[0].kind, "month");
  EXPECT_EQ((*both)[1].kind, "week");
  // Writing goals leaves no entry in the change log.
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), 0);

  // The second call finds nothing to delete and still succeeds, so a repeated delete is no error.
  ASSERT_TRUE(repo::delete_goal(conn, "week").has_value());
  ASSERT_TRUE(repo::delete_goal(conn, "week").has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM goals"), 1);
}

TEST_F(Goals, Refusals) {
  // The kind must match to the letter: neither case nor blanks are forgiven. Deleting refuses with
  // the same text as writing.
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
  // The values lie just outside the range at both ends, and a negative one is tried too.
  for (int64_t target : {int64_t{0}, int64_t{-5}, int64_t{1'000'001}}) {
    auto r = repo::upsert_goal(conn, "month", target);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "Dữ liệu không hợp lệ: Mục tiêu điểm phải từ 1 đến 1.000.000");
  }
  EXPECT_TRUE(repo::upsert_goal(conn, "month", 1).has_value());
  // A single row remains, from the accepted target of 1, so the refused calls wrote nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM goals"), 1);
}

}  // namespace
}  // namespace orvane
