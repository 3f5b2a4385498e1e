// Local wall-clock time under the C library's zone (TZ or the system's
// setting): the one place that turns instants into local dates and back.
#pragma once

#include <cstdint>
#include <optional>

namespace orvane::local_time {

struct Wall {
  int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The local wall time of `ms` (epoch milliseconds, floor-divided to seconds so
// instants before 1970 land on the right second); none when the calendar
// cannot hold it.
std::optional<Wall> wall_of(int64_t ms);

// The wall time counted in seconds as if it were UTC: differences of two of
// these are differences of local wall-clock readings.
int64_t wall_seconds(const Wall& w);

// The proleptic Gregorian leap rule: every fourth year, but not the centuries
// other than every fourth one (2000 and 2400 are leap years, 1900 and 2100 not).
bool is_leap_year(int64_t year);

// Days of `month` (1..12) in `year`.
int days_in_month(int64_t year, int month);

// Days from 1970-01-01 to a proleptic Gregorian date, and back (year, month,
// day; the time of day 00:00:00).
int64_t days_from_civil(int64_t year, int month, int day);
Wall civil_from_days(int64_t days);

// How often a local wall time occurs.
enum class Fit { Unique, Repeated, Skipped };

struct Resolved {
  Fit fit = Fit::Unique;
  // The instant in epoch ms: the one occurrence, the earlier of two, or for a
  // skipped time the first instant after the gap.
  int64_t ms = 0;
};

// Resolves a valid local date and time (month 1..12, day within the month);
// none when the year lies beyond what the calendar can convert.
std::optional<Resolved> resolve(int64_t year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Local noon of the local day of `ms`, the one form a day-level date is
// stored in (as resolve: a skipped noon is the first instant after the gap, a
// repeated one the earlier); `ms` itself when the calendar cannot hold it.
int64_t noon_of_day(int64_t ms);

}  // namespace orvane::local_time
