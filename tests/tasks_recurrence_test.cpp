// The next due time of a recurring task, in local wall-clock time.
#include <gtest/gtest.h>

#include "projects_fixture.h"
#include "repo/tasks.h"

namespace orvane {
namespace {

using repo::next_occurrence;
using testing::local_ms;
using testing::ScopedTz;

// A local date and time with months counted from 1. It carries no zone, so it names a moment only
// together with the zone in force.
struct Wall {
  int y, mon, d, h, mi, s, ms;
};

struct Case {
  const char* name;
  const char* tz;
  const char* rule;
  std::optional<Wall> due;  // none: the base is `now`
  Wall now;
  std::optional<Wall> expected;  // none: no next occurrence
};

// Converts in the zone in force at the time of the call, so it may run only after the case's zone
// is set.
int64_t at(const Wall& w) { return local_ms(w.y, w.mon, w.d, w.h, w.mi, w.s, w.ms); }

// Due and expected times are written as wall times and converted in the same zone, so a case fails
// when the clock reading is wrong, whatever the offset from UTC.
TEST(TasksRecurrence, NextOccurrenceTable) {
  // Days are added on the calendar: 25 April plus 14 is 9 May. Months keep the day or fall back to
  // the month's last one, and the lost day does not return: 31 January gives 28 February, which
  // gives 28 March. A result on a local time that is skipped or comes twice is none: 28 March
  // 02:30 in Berlin would lead to 29 March 02:30, which does not exist.
  const Case cases[] = {
      {"daily at noon",
       "Asia/Ho_Chi_Minh",
       "daily",
       Wall{2026, 3, 10, 12, 0, 0, 0},
       {2026, 3, 10, 9, 0, 0, 0},
       Wall{2026, 3, 11, 12, 0, 0, 0}},
      {"weekly without due date keeps the ms",
       "Asia/Ho_Chi_Minh",
       "weekly",
       std::nullopt,
       {2026, 5, 28, 17, 41, 7, 123},
       Wall{2026, 6, 4, 17, 41, 7, 123}},
      {"biweekly across a month end",
       "Asia/Ho_Chi_Minh",
       "biweekly",
       Wall{2026, 4, 25, 8, 0, 0, 0},
       {2026, 4, 1, 0, 0, 0, 0},
       Wall{2026, 5, 9, 8, 0, 0, 0}},
      {"monthly 31 Jan to 28 Feb",
       "Asia/Ho_Chi_Minh",
       "monthly",
       Wall{2026, 1, 31, 12, 0, 0, 0},
       {2026, 1, 31, 0, 0, 0, 0},
       Wall{2026, 2, 28, 12, 0, 0, 0}},
      {"monthly 31 Jan to 29 Feb in a leap year",
       "Asia/Ho_Chi_Minh",
       "monthly",
       Wall{2028, 1, 31, 12, 0, 0, 0},
       {2028, 1, 31, 0, 0, 0, 0},
       Wall{2028, 2, 29, 12, 0, 0, 0}},
      {"monthly 31 Jan to 28 Feb in a century that is no leap year",
       "Asia/Ho_Chi_Minh",
       "monthly",
       Wall{2100, 1, 31, 12, 0, 0, 0},
       {2100, 1, 31, 0, 0, 0, 0},
       Wall{2100, 2, 28, 12, 0, 0, 0}},
      {"monthly from a clamped 28th stays on the 28th",
       "Asia/Ho_Chi_Minh",
       "monthly",
       Wall{2026, 2, 28, 12, 0, 0, 0},
       {2026, 2, 28, 0, 0, 0, 0},
       Wall{2026, 3, 28, 12, 0, 0, 0}},
      {"monthly 31 Mar to 30 Apr",
       "Asia/Ho_Chi_Minh",
       "monthly",
       Wall{2026, 3, 31, 12, 0, 0, 0},
       {2026, 3, 1, 0, 0, 0, 0},
       Wall{2026, 4, 30, 12, 0, 0, 0}},
      {"monthly across the year end",
       "Asia/Ho_Chi_Minh",
       "monthly",
       Wall{2026, 12, 15, 12, 0, 0, 0},
       {2026, 12, 1, 0, 0, 0, 0},
       Wall{2027, 1, 15, 12, 0, 0, 0}},
      {"overdue daily stays overdue",
       "Asia/Ho_Chi_Minh",
       "daily",
       Wall{2026, 5, 25, 12, 0, 0, 0},
       {2026, 5, 28, 12, 0, 0, 0},
       Wall{2026, 5, 26, 12, 0, 0, 0}},
      {"early completion steps from the due date",
       "Asia/Ho_Chi_Minh",
       "daily",
       Wall{2026, 5, 29, 12, 0, 0, 0},
       {2026, 5, 28, 8, 0, 0, 0},
       Wall{2026, 5, 30, 12, 0, 0, 0}},
      {"before 1970 splits on the right second",
       "Asia/Ho_Chi_Minh",
       "daily",
       Wall{1969, 12, 31, 23, 59, 59, 500},
       {2026, 1, 1, 0, 0, 0, 0},
       Wall{1970, 1, 1, 23, 59, 59, 500}},
      {"unknown rule",
       "Asia/Ho_Chi_Minh",
       "yearly",
       Wall{2026, 3, 10, 12, 0, 0, 0},
       {2026, 3, 10, 0, 0, 0, 0},
       std::nullopt},
      {"rule compared exactly",
       "Asia/Ho_Chi_Minh",
       "Daily",
       Wall{2026, 3, 10, 12, 0, 0, 0},
       {2026, 3, 10, 0, 0, 0, 0},
       std::nullopt},
      {"daily across the spring change keeps noon",
       "Europe/Berlin",
       "daily",
       Wall{2026, 3, 28, 12, 0, 0, 0},
       {2026, 3, 28, 0, 0, 0, 0},
       Wall{2026, 3, 29, 12, 0, 0, 0}},
      {"weekly across the autumn change keeps 09:00",
       "Europe/Berlin",
       "weekly",
       Wall{2026, 10, 20, 9, 0, 0, 0},
       {2026, 10, 20, 0, 0, 0, 0},
       Wall{2026, 10, 27, 9, 0, 0, 0}},
      {"skipped hour gives none",
       "Europe/Berlin",
       "daily",
       Wall{2026, 3, 28, 2, 30, 0, 0},
       {2026, 3, 28, 0, 0, 0, 0},
       std::nullopt},
      {"repeated hour gives none",
       "Europe/Berlin",
       "daily",
       Wall{2026, 10, 24, 2, 30, 0, 0},
       {2026, 10, 24, 0, 0, 0, 0},
       std::nullopt},
      {"skipped local midnight gives none",
       "America/Santiago",
       "daily",
       Wall{2026, 9, 5, 0, 30, 0, 0},
       {2026, 9, 5, 0, 0, 0, 0},
       std::nullopt},
      {"the day after a skipped midnight",
       "America/Santiago",
       "daily",
       Wall{2026, 9, 6, 1, 30, 0, 0},
       {2026, 9, 5, 0, 0, 0, 0},
       Wall{2026, 9, 7, 1, 30, 0, 0}},
  };
  for (const auto& c : cases) {
    // Has to stand before the calls of at() below, which would otherwise convert in the wrong
    // zone.
    ScopedTz tz(c.tz);
    std::optional<int64_t> due = c.due ? std::optional<int64_t>(at(*c.due)) : std::nullopt;
    // The current time is the base only when there is no due time. It never pushes the result
    // forward: due 25 May and completed 28 May gives 26 May, still overdue.
    auto got = next_occurrence(due, c.rule, at(c.now));
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, at(*c.expected)) << c.name;
    } else {
      // The message reads the value only when the check fails, and then there is one, so an empty
      // result is not dereferenced.
      EXPECT_FALSE(got.has_value()) << c.name << ": " << *got;
    }
  }
}

// The table compares wall times; this measures the real distance between two of them.
TEST(TasksRecurrence, SpringDayIsTwentyThreeHours) {
  ScopedTz tz("Europe/Berlin");
  const int64_t due = local_ms(2026, 3, 28, 12);
  auto next = next_occurrence(due, "daily", due);
  ASSERT_TRUE(next.has_value());
  // Noon on 28 March is 11:00 UTC and noon on 29 March, in summer time, is 10:00 UTC: 23 hours, or
  // 82,800,000 ms. Adding a fixed 24 hours would land on 13:00.
  EXPECT_EQ(*next - due, 23LL * 3600 * 1000);
}

}  // namespace
}  // namespace orvane
