// Seasons and the rank ladder: keys, labels, season ends in local time (also
// where a zone skips or repeats the midnight), days left, the 24 ranks.
#include <gtest/gtest.h>

#include <climits>

#include "core/local_time.h"
#include "projects_fixture.h"
#include "repo/awards.h"

namespace orvane {
namespace {

using testing::local_ms;
using testing::ScopedTz;

// A key is the local year times 100 plus a season index counted from 1: October gives (10 - 1) / 3
// + 1 = 4 at 3 months, so 202604, but (10 - 1) / 9 + 1 = 2 at 9 months. Nine does not divide the
// year, so its second season is just October to December.
TEST(AwardsSeason, KeysAtMonthAndYearEdges) {
  // The zone must be set before local_ms runs, because the wall times below are turned into
  // instants in whatever zone is active then.
  ScopedTz tz("Asia/Ho_Chi_Minh");
  struct Case {
    int y, mo, d, h, mi, s;
    int64_t months;
    int64_t key;
  };
  const Case cases[] = {
      {2026, 3, 31, 23, 59, 59, 3, 202601},
      {2026, 4, 1, 0, 0, 0, 3, 202602},
      {2026, 9, 30, 23, 59, 59, 3, 202603},
      {2026, 10, 1, 0, 0, 0, 3, 202604},
      {2026, 4, 30, 23, 59, 59, 4, 202601},
      {2026, 5, 1, 0, 0, 0, 4, 202602},
      {2026, 8, 31, 23, 59, 59, 4, 202602},
      {2026, 9, 1, 0, 0, 0, 4, 202603},
      {2026, 6, 30, 23, 59, 59, 6, 202601},
      {2026, 7, 1, 0, 0, 0, 6, 202602},
      {2026, 9, 30, 23, 59, 59, 9, 202601},
      {2026, 10, 1, 0, 0, 0, 9, 202602},
      {2026, 12, 31, 23, 59, 59, 9, 202602},
      {2026, 12, 31, 23, 59, 59, 12, 202601},
      {2027, 1, 1, 0, 0, 0, 12, 202701},
      {2027, 1, 1, 0, 0, 0, 3, 202701},
      // Lengths that are not offered count as a whole year.
      {2026, 10, 1, 0, 0, 0, 5, 202601},
      {2026, 10, 1, 0, 0, 0, 0, 202601},
      {2026, 10, 1, 0, 0, 0, 13, 202601},
      {2026, 10, 1, 0, 0, 0, -1, 202601},
      // Before 1970 (a negative instant) still lands on its local day.
      {1969, 12, 31, 23, 0, 0, 3, 196904},
      {1970, 1, 1, 0, 0, 0, 3, 197001},
  };
  for (const auto& c : cases) {
    const int64_t at = local_ms(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(repo::season_key_of(at, c.months), c.key)
        << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << " months " << c.months;
  }
  // The last millisecond of a season, not only its last second.
  EXPECT_EQ(repo::season_key_of(local_ms(2026, 4, 1, 0) - 1, 3), 202601);
  // Local, not UTC: 20:00 UTC on 31 December is already 1 January in Vietnam.
  EXPECT_EQ(repo::season_key_of(1798747200000, 12), 202701);
}

// Pins the clock on both sides of one boundary: the first millisecond of July is quarter 3 and
// half 2, and one millisecond earlier is still quarter 2.
TEST(AwardsSeason, CurrentKeyFollowsThePinnedClock) {
  ScopedTz tz("Asia/Ho_Chi_Minh");
  clock::set_fixed(local_ms(2026, 7, 1, 0, 0, 0));
  EXPECT_EQ(repo::current_season_key(3), 202603);
  EXPECT_EQ(repo::current_season_key(6), 202602);
  clock::set_fixed(local_ms(2026, 7, 1, 0, 0, 0) - 1);
  EXPECT_EQ(repo::current_season_key(3), 202602);
  // The extremes of the clock still have a local date, far out.
  EXPECT_EQ(repo::season_key_of(INT64_MAX, 3), 29227899403);
  // The index is added after the multiplication even when the year is negative: -292275055 * 100 +
  // 1 = -29227505499.
  EXPECT_EQ(repo::season_key_of(INT64_MIN, 12), -29227505499);
  // Releases the pinned time, so that a later test does not inherit July 2026.
  clock::set_fixed(std::nullopt);
}

TEST(AwardsSeason, Labels) {
  struct Case {
    int64_t season, months;
    const char* label;
  };
  // The label splits the key with / 100 and % 100, then derives the months from the index: 202602
  // at 4 months starts at (2 - 1) * 4 + 1 = 5 and ends at 2 * 4 = 8. The last month is capped at
  // 12, which shortens the second 9-month season and explains T19–T12 for index 7. A whole-year
  // length shows the year alone, and so does the unoffered 7.
  const Case cases[] = {
      {202601, 3, "2026 \u00b7 kỳ 1 (T1\u2013T3)"},
      {202604, 3, "2026 \u00b7 kỳ 4 (T10\u2013T12)"},
      {202602, 4, "2026 \u00b7 kỳ 2 (T5\u2013T8)"},
      {202603, 4, "2026 \u00b7 kỳ 3 (T9\u2013T12)"},
      {202602, 6, "2026 \u00b7 kỳ 2 (T7\u2013T12)"},
      {202601, 9, "2026 \u00b7 kỳ 1 (T1\u2013T9)"},
      {202602, 9, "2026 \u00b7 kỳ 2 (T10\u2013T12)"},
      {202601, 12, "2026"},
      {202601, 7, "2026"},
      {-202601, 12, "-2026"},
      // Any integer is a key somewhere: far out of the calendar, still no overflow.
      {INT64_MAX, 3, "92233720368547758 \u00b7 kỳ 7 (T19\u2013T12)"},
      {INT64_MIN, 12, "-92233720368547758"},
      {INT64_MIN, 9, "-92233720368547758 \u00b7 kỳ -8 (T-80\u2013T-72)"},
  };
  for (const auto& c : cases) EXPECT_EQ(repo::season_label(c.season, c.months), c.label) << c.season;
}

TEST(AwardsSeason, EndsAtLocalMidnightOfTheNextSeason) {
  ScopedTz tz("Asia/Ho_Chi_Minh");
  struct Case {
    int64_t season, months;
    std::optional<int64_t> end;
  };
  // The end is the first local midnight of the month after the season: index 2 at 4 months gives
  // month 2 * 4 + 1 = 9. Past December it becomes 1 January of the next year, as for index 2 at 9
  // months or index 99. Index 0 ends where its year begins. Keys with no usable date give nullopt
  // instead of a wrapped instant.
  const Case cases[] = {
      {202601, 3, local_ms(2026, 4, 1, 0)}, {202604, 3, local_ms(2027, 1, 1, 0)},
      {202602, 4, local_ms(2026, 9, 1, 0)}, {202601, 9, local_ms(2026, 10, 1, 0)},
      {202602, 9, local_ms(2027, 1, 1, 0)}, {202601, 12, local_ms(2027, 1, 1, 0)},
      {202600, 3, local_ms(2026, 1, 1, 0)}, {202699, 3, local_ms(2027, 1, 1, 0)},
      {-202601, 12, std::nullopt},          {INT64_MAX, 3, std::nullopt},
      {INT64_MIN, 3, std::nullopt},         {INT64_MAX - 98, 12, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(repo::season_end_of(c.season, c.months), c.end) << c.season;

  // Far out: a status with a null end, 0 days and a label, whatever the key.
  for (int64_t key : {INT64_MAX, INT64_MIN, int64_t{-1}}) {
    const auto r = repo::build_rank_status(10, key, 3, local_ms(2026, 5, 1));
    EXPECT_EQ(r.season, key);
    EXPECT_EQ(r.season_end, std::nullopt);
    EXPECT_EQ(r.days_left, 0);
    // With no end the day count falls back to 0, and 0 lies inside the ending-soon range, so the
    // flag is true here without any real deadline.
    EXPECT_TRUE(r.ending_soon);
    EXPECT_FALSE(r.season_label.empty());
  }
}

// Asunción skipped the midnight of 1 October 2023 (00:00 -04 became 01:00 -03);
// a zone string that repeats the midnight of 1 July (back from 01:00 -02 to 00:00 -03).
TEST(AwardsSeason, SkippedOrRepeatedMidnightStillEndsTheSeason) {
  {
    ScopedTz tz("America/Asuncion");
    const int64_t gap_end = 1696132800000;  // 2023-10-01 04:00 UTC, 01:00 local
    auto fit = local_time::resolve(2023, 10, 1);
    ASSERT_TRUE(fit.has_value());
    // When midnight does not exist, resolve reports Skipped and returns the first instant after
    // the gap. Season ends take that instant, so they stay defined on such a day.
    EXPECT_EQ(fit->fit, local_time::Fit::Skipped);
    EXPECT_EQ(fit->ms, gap_end);
    EXPECT_EQ(repo::season_end_of(202303, 3), gap_end);
    EXPECT_EQ(repo::season_end_of(202301, 9), gap_end);
    // A month before the end: 30 days left, not "ending soon" for the whole season.
    const auto r = repo::build_rank_status(0, 202303, 3, 1693540800000);  // 2023-09-01 00:00 -04
    EXPECT_EQ(r.season_end, gap_end);
    EXPECT_EQ(r.days_left, 30);
    EXPECT_FALSE(r.ending_soon);
    // The instant after the gap already lies in the next season.
    EXPECT_EQ(repo::season_key_of(gap_end, 3), 202304);
    EXPECT_EQ(repo::season_key_of(gap_end - 1, 3), 202303);
  }
  {
    // In this POSIX rule the clock goes back at 01:00 on day 182, 1 July, so local midnight
    // happens at 02:00 UTC and again at 03:00 UTC.
    ScopedTz tz("AAA3BBB,J60/2,J182/1");
    const int64_t first = 1782871200000;  // 2026-07-01 02:00 UTC, 00:00 at -02
    auto fit = local_time::resolve(2026, 7, 1);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->fit, local_time::Fit::Repeated);
    EXPECT_EQ(fit->ms, first);
    // The earlier midnight has to be the end. With the later one, the repeated hour would already
    // have the key of the third quarter while the second had not yet ended.
    EXPECT_EQ(repo::season_end_of(202602, 3), first);
    EXPECT_EQ(repo::season_end_of(202601, 6), first);
    EXPECT_EQ(repo::season_key_of(first, 3), 202603);
    EXPECT_EQ(repo::season_key_of(first - 1, 3), 202602);
  }
  {
    ScopedTz tz("Asia/Ho_Chi_Minh");
    auto fit = local_time::resolve(2026, 7, 1);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->fit, local_time::Fit::Unique);
    EXPECT_EQ(fit->ms, local_ms(2026, 7, 1, 0));
  }
}

TEST(AwardsSeason, DaysLeftCountsWholeLocalDays) {
  ScopedTz tz("Asia/Ho_Chi_Minh");
  const int64_t end = local_ms(2027, 1, 1, 0);
  constexpr int64_t h = 3'600'000, d = 24 * h;
  struct Case {
    const char* name;
    int64_t now;
    int64_t days;
    bool soon;
  };
  // Partial days are dropped toward zero on both sides of the end: 15 days 23 hours counts as 15,
  // and 1 day 23 hours past it as -1, not -2. Ending soon holds at 15 and 0 but not at 16 or once
  // the count is negative.
  const Case cases[] = {
      {"16 days", end - 16 * d, 16, false},        {"15 days 23 hours", end - 15 * d - 23 * h, 15, true},
      {"last millisecond", end - 1, 0, true},      {"1 day 23 hours after", end + d + 23 * h, -1, false},
      {"a month before", end - 31 * d, 31, false},
  };
  for (const auto& c : cases) {
    const auto r = repo::build_rank_status(0, 202601, 12, c.now);
    EXPECT_EQ(r.season_end, end) << c.name;
    EXPECT_EQ(r.days_left, c.days) << c.name;
    EXPECT_EQ(r.ending_soon, c.soon) << c.name;
  }
}

TEST(AwardsSeason, Ladder) {
  struct Case {
    int64_t points;
    int64_t index;
    const char* label;
    int64_t into;
    std::optional<int64_t> step, to_next;
    std::optional<std::string> next;
  };
  // Eight tiers of three divisions, where a division costs 60 points in the first tier and 60 more
  // in each following one. For 5999, the last tier opens at 5040 and its step is 480, so 959
  // points in means one full division, index 22, with 479 into it and 1 to go. The top rank has no
  // step or next label, and its points into the rank stay 0 however high the total.
  const Case cases[] = {
      {INT64_MIN, 0, "Đồng 1", 0, 60, 60, "Đồng 2"},
      {-10, 0, "Đồng 1", 0, 60, 60, "Đồng 2"},
      {0, 0, "Đồng 1", 0, 60, 60, "Đồng 2"},
      {59, 0, "Đồng 1", 59, 60, 1, "Đồng 2"},
      {60, 1, "Đồng 2", 0, 60, 60, "Đồng 3"},
      {179, 2, "Đồng 3", 59, 60, 1, "Bạc 1"},
      {180, 3, "Bạc 1", 0, 120, 120, "Bạc 2"},
      {300, 4, "Bạc 2", 0, 120, 120, "Bạc 3"},
      {540, 6, "Vàng 1", 0, 180, 180, "Vàng 2"},
      {1079, 8, "Vàng 3", 179, 180, 1, "Bạch Kim 1"},
      {1080, 9, "Bạch Kim 1", 0, 240, 240, "Bạch Kim 2"},
      {1800, 12, "Kim Cương 1", 0, 300, 300, "Kim Cương 2"},
      {2700, 15, "Cao Thủ 1", 0, 360, 360, "Cao Thủ 2"},
      {3780, 18, "Chiến Thần 1", 0, 420, 420, "Chiến Thần 2"},
      {5040, 21, "Chúa Tể 1", 0, 480, 480, "Chúa Tể 2"},
      {5999, 22, "Chúa Tể 2", 479, 480, 1, "Chúa Tể 3"},
      {6000, 23, "Chúa Tể 3", 0, std::nullopt, std::nullopt, std::nullopt},
      {100000, 23, "Chúa Tể 3", 0, std::nullopt, std::nullopt, std::nullopt},
      {INT64_MAX, 23, "Chúa Tể 3", 0, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = repo::build_rank_status(c.points, 202601, 12, 0);
    // Negative totals are raised to 0 before the rank is looked up, so even INT64_MIN reports 0
    // points at the lowest rank.
    EXPECT_EQ(r.points, std::max<int64_t>(c.points, 0)) << c.points;
    EXPECT_EQ(r.index, c.index) << c.points;
    EXPECT_EQ(r.tier_index, c.index / 3) << c.points;
    EXPECT_EQ(r.division, c.index % 3 + 1) << c.points;
    EXPECT_EQ(r.label, c.label) << c.points;
    EXPECT_EQ(r.tier + " " + std::to_string(r.division), c.label) << c.points;
    EXPECT_EQ(r.points_into_rank, c.into) << c.points;
    EXPECT_EQ(r.step, c.step) << c.points;
    EXPECT_EQ(r.points_to_next, c.to_next) << c.points;
    EXPECT_EQ(r.next_label, c.next) << c.points;
    EXPECT_EQ(r.is_max, c.index == 23) << c.points;
  }
  // Every threshold opens its rank; one point less stays below it.
  for (int64_t i = 1; i < repo::kRankCount; ++i) {
    // The loop starts at 1 because rank 0 has nothing below it: one point under its threshold
    // would be clamped back to index 0.
    EXPECT_EQ(repo::build_rank_status(repo::rank_threshold(i), 202601, 12, 0).index, i);
    EXPECT_EQ(repo::build_rank_status(repo::rank_threshold(i) - 1, 202601, 12, 0).index, i - 1);
  }
  const auto r = repo::build_rank_status(0, 202603, 4, 0);
  EXPECT_EQ(r.season, 202603);
  EXPECT_EQ(r.season_months, 4);
  // The status reports the length actually applied, so an unoffered 5 comes back as 12.
  EXPECT_EQ(repo::build_rank_status(0, 202601, 5, 0).season_months, 12);
}

TEST(AwardsSeason, MilestonePoints) {
  struct Case {
    int64_t priority, milestone, points;
  };
  // Milestone 100 pays more than the earlier ones, which pay alike within a priority. Priorities
  // outside 1 to 3 earn the rate of 3: 0 gives 17 at milestone 20, and 7 gives 29 at 100.
  const Case cases[] = {{1, 20, 35}, {1, 80, 35},  {1, 100, 65}, {2, 40, 25}, {2, 100, 45},
                        {3, 60, 17}, {3, 100, 29}, {0, 20, 17},  {7, 100, 29}};
  for (const auto& c : cases)
    EXPECT_EQ(repo::milestone_points(c.priority, c.milestone), c.points) << c.priority << "/" << c.milestone;
}

}  // namespace
}  // namespace orvane
