/*
 * Converts between epoch instants and wall times in the process's local zone. The calendar part is
 * plain integer arithmetic on day numbers; only localtime_r brings in the zone. Going from wall
 * time to instant, resolve guesses instants from nearby offsets and reads each back through
 * wall_at to confirm it.
 */
#include "core/local_time.h"

#include <algorithm>
#include <ctime>

namespace orvane::local_time {
namespace {

std::optional<Wall> wall_at(int64_t secs) {
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return Wall{static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Years whose instants still fit in epoch milliseconds (about 292 million
// years either side of 1970), with room to spare.
constexpr int64_t kMinYear = -290'000'000;
constexpr int64_t kMaxYear = 290'000'000;

}  // namespace

bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked.
int days_in_month(int64_t year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Counts years from March, so a leap day falls at the year's end, in eras of 400 years or 146097
// days. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 -
// 719468 = 0.
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Wall civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next civil year.
  return Wall{yoe + era * 400 + (m <= 2), m, d, 0, 0, 0};
}

std::optional<Wall> wall_of(int64_t ms) {
  int64_t secs = ms / 1000;
  // Division truncates toward zero, so -1 ms would land in second 0; this moves it to second -1.
  if (ms % 1000 < 0) --secs;
  return wall_at(secs);
}

int64_t wall_seconds(const Wall& w) {
  return days_from_civil(w.year, w.month, w.day) * 86400 + w.hour * 3600 + w.minute * 60 + w.second;
}

std::optional<Resolved> resolve(int64_t year, int month, int day, int hour, int minute, int second) {
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  const Wall want{year, month, day, hour, minute, second};
  const int64_t as_utc = wall_seconds(want);
  // The zone's offsets around that wall time give the candidate instants;
  // those that read back as the same wall time are where it occurs.
  long offsets[5];
  int n = 0;
  // Sampling two days either side catches the offsets before and after a nearby zone change.
  for (int64_t around : {as_utc - 172800, as_utc - 86400, as_utc, as_utc + 86400, as_utc + 172800}) {
    const std::time_t t = static_cast<std::time_t>(around);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    if (std::find(offsets, offsets + n, tm.tm_gmtoff) == offsets + n) offsets[n++] = tm.tm_gmtoff;
  }
  const long lo_off = *std::min_element(offsets, offsets + n);
  const long hi_off = *std::max_element(offsets, offsets + n);
  int hits = 0;
  int64_t first = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t cand = as_utc - offsets[i];
    auto w = wall_at(cand);
    if (!w || wall_seconds(*w) != as_utc) continue;
    // A repeated wall time keeps its earlier instant.
    first = hits == 0 ? cand : std::min(first, cand);
    ++hits;
  }
  if (hits > 0) return Resolved{hits > 1 ? Fit::Repeated : Fit::Unique, first * 1000};
  // Skipped: the first instant whose wall reading is at or past the wanted one.
  // Between the two candidates the readings only move forward.
  int64_t lo = as_utc - hi_off, hi = as_utc - lo_off;
  // With offsets of +1 h and +2 h, a skipped 02:30 is searched from 00:30 to 01:30 UTC and gives
  // 01:00 UTC, which reads 03:00.
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    auto w = wall_at(mid);
    if (!w) return std::nullopt;
    if (wall_seconds(*w) >= as_utc) hi = mid;
    else lo = mid + 1;
  }
  return Resolved{Fit::Skipped, lo * 1000};
}

// Falls back to ms itself when either conversion fails.
int64_t noon_of_day(int64_t ms) {
  const auto wall = wall_of(ms);
  if (!wall) return ms;
  const auto noon = resolve(wall->year, wall->month, wall->day, 12);
  return noon ? noon->ms : ms;
}

}  // namespace orvane::local_time
