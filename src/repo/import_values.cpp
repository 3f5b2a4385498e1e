// The loose date reader and the name cut of the import readers. Neither
// fails: text that does not fit gives no date.
#include "repo/import_values.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/local_time.h"
#include "core/utf8.h"

namespace orvane::repo {

namespace {

// Empty text counts as not all digits, so a lone "+" or "-" is refused once a caller has stripped
// the sign.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A signed decimal integer that fits 64 bits: an optional sign, then digits only.
std::optional<int64_t> whole_integer(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!all_digits(s)) return std::nullopt;
  // Read the magnitude as unsigned so INT64_MIN fits.
  uint64_t magnitude = 0;
  // Overflow past 64 bits comes back in ec, as all_digits alone sets no limit on length.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (!negative) {
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(magnitude);
  }
  if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
  // The magnitude 2^63 has no positive int64_t to negate, so INT64_MIN is answered directly.
  return magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

// `width` decimal digits at `s[at]`.
std::optional<int> fixed_digits(std::string_view s, std::size_t at, std::size_t width) {
  // A text too short for the field gives no value, which lets rfc3339_ms probe all six fields
  // before it knows the length.
  if (at + width > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t k = at; k < at + width; ++k) {
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
    v = v * 10 + (s[k] - '0');
  }
  return v;
}

// YYYY-MM-DD(T|t| )hh:mm:ss[.fraction](Z|z|+hh:mm|-hh:mm), fractions below a
// millisecond dropped.
std::optional<int64_t> rfc3339_ms(std::string_view s) {
  auto year = fixed_digits(s, 0, 4), month = fixed_digits(s, 5, 2), day = fixed_digits(s, 8, 2);
  auto hour = fixed_digits(s, 11, 2), minute = fixed_digits(s, 14, 2), second = fixed_digits(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The seconds field was read up to index 18, so these fixed indexes lie inside the text.
  if (s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  // The month is tested first, so days_in_month is asked only about months 1 to 12.
  if (*month < 1 || *month > 12 || *day < 1 || *day > local_time::days_in_month(*year, *month)) return std::nullopt;
  // 60 is a leap second; it reads as the first second of the next minute.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  std::size_t at = 19;
  int64_t fraction_ms = 0;
  if (at < s.size() && s[at] == '.') {
    std::size_t digits = 0;
    ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      // Only the first three digits count, and the loop after pads shorter fractions: ".05" gives
      // 5, then 50 ms; ".123456" gives 123 ms. A dot with no digit after it is refused.
      if (digits < 3) fraction_ms = fraction_ms * 10 + (s[at] - '0');
      ++digits;
      ++at;
    }
    if (digits == 0) return std::nullopt;
    for (std::size_t k = digits; k < 3; ++k) fraction_ms *= 10;
  }
  if (at >= s.size()) return std::nullopt;
  int64_t offset_s = 0;
  if (s[at] == 'Z' || s[at] == 'z') {
    ++at;
  } else if (s[at] == '+' || s[at] == '-') {
    auto oh = fixed_digits(s, at + 1, 2), om = fixed_digits(s, at + 4, 2);
    if (!oh || !om || at + 3 >= s.size() || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    // The offset is how far local time runs ahead of UTC, so it is subtracted below:
    // 12:00:00+07:00 gives 25200 s and becomes 05:00:00 UTC.
    offset_s = (*oh * 3600 + *om * 60) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Anything left after the zone refuses the whole text.
  if (at != s.size()) return std::nullopt;
  const int64_t seconds =
      local_time::days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset_s;
  return seconds * 1000 + fraction_ms;
}

// An optional "+", then digits (leading zeros allowed), within 32 bits.
std::optional<uint32_t> unsigned_part(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<int32_t> signed_part(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  auto v = unsigned_part(s);
  // Capping the magnitude at INT32_MAX keeps the negation in range; INT32_MIN itself is therefore
  // refused.
  if (!v || *v > static_cast<uint32_t>(INT32_MAX)) return std::nullopt;
  return negative ? -static_cast<int32_t>(*v) : static_cast<int32_t>(*v);
}

// Compares just the six calendar and clock fields. The wall time built by unique_local_noon leaves
// the weekday, offset and daylight fields at zero, so comparing those too would reject real
// matches.
bool same_wall(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// The one instant whose local time is 12:00:00 on y-m-d; none when a clock
// change skips or repeats it.
std::optional<int64_t> unique_local_noon(int64_t y, int m, int d) {
  // Noon as if the zone were UTC. The true instant is this minus the zone's offset, which is not
  // yet known.
  const int64_t as_utc = local_time::days_from_civil(y, m, d) * 86400 + 12 * 3600;
  std::tm wall{};
  wall.tm_year = static_cast<int>(y - 1900);
  wall.tm_mon = m - 1;
  wall.tm_mday = d;
  wall.tm_hour = 12;
  // The zone's offsets around that wall time give the candidates; those that
  // read back as the same wall time are where local noon occurs.
  std::set<long> offsets;
  // Samples nine instants, 12 hours apart, from two days before to two days after, so the offsets
  // on both sides of a nearby clock change are collected. The set keeps a repeated offset once.
  for (int64_t around = as_utc - 172800; around <= as_utc + 172800; around += 43200) {
    std::time_t t = static_cast<std::time_t>(around);
    std::tm lt{};
    if (localtime_r(&t, &lt)) offsets.insert(lt.tm_gmtoff);
  }
  std::set<int64_t> hits;
  for (long off : offsets) {
    std::time_t cand = static_cast<std::time_t>(as_utc - off);
    std::tm lt{};
    // An offset not in force at its own candidate instant reads back as another wall time and
    // drops out.
    if (localtime_r(&cand, &lt) && same_wall(lt, wall)) hits.insert(static_cast<int64_t>(cand));
  }
  // No hit means that noon was skipped, two mean it occurred twice; either way the date is refused
  // rather than guessed.
  if (hits.size() != 1) return std::nullopt;
  return *hits.begin() * 1000;
}

}  // namespace

namespace {

// Tries three forms in turn: a whole number, a full timestamp, then a day-month-year or
// year-month-day date, which becomes local noon.
std::optional<int64_t> parse_loose_date(std::string_view text) {
  const std::string_view s = trim_unicode_space(text);
  if (s.empty()) return std::nullopt;

  if (auto n = whole_integer(s)) {
    // Above 10^12 the number is taken as milliseconds, above 10^9 as seconds: 1700000000 becomes
    // 1700000000000. Smaller and negative numbers give no date, and no other form is tried, so
    // "20240305" is refused.
    if (*n > 1'000'000'000'000) return *n;
    if (*n > 1'000'000'000) return *n * 1000;
    return std::nullopt;
  }
  // Must come before the split into parts, which would keep only the date of "2024-03-05
  // 10:00:00Z" and answer local noon.
  if (auto instant = rfc3339_ms(s)) return instant;

  const std::string_view word = first_word(s);
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  // Runs one step past the end so that the last part is stored too. Separators may be mixed, and
  // "5//2024" yields an empty middle part that unsigned_part refuses.
  for (std::size_t k = 0; k <= word.size(); ++k) {
    if (k == word.size() || word[k] == '/' || word[k] == '-' || word[k] == '.') {
      parts.push_back(word.substr(from, k - from));
      from = k + 1;
    }
  }
  if (parts.size() != 3) return std::nullopt;
  std::string_view day_text, month_text, year_text;
  // The four-byte part is the year and fixes the order; the day comes before the month when the
  // year is last. "05/03/2024" and "2024-03-05" are both 5 March, while "03/25/2024" fails on
  // month 25.
  if (parts[2].size() == 4) {
    day_text = parts[0], month_text = parts[1], year_text = parts[2];
  } else if (parts[0].size() == 4) {
    year_text = parts[0], month_text = parts[1], day_text = parts[2];
  } else {
    return std::nullopt;
  }
  auto day = unsigned_part(day_text), month = unsigned_part(month_text);
  auto year = signed_part(year_text);
  if (!day || !month || !year) return std::nullopt;
  if (*day < 1 || *day > 31 || *month < 1 || *month > 12 || *year < 1901) return std::nullopt;
  const int m = static_cast<int>(*month), d = static_cast<int>(*day);
  if (d > local_time::days_in_month(*year, m)) return std::nullopt;
  return unique_local_noon(*year, m, d);
}

}  // namespace

// The range check covers all three forms, so a number or timestamp outside the limits gives no
// date, just like unreadable text.
std::optional<int64_t> parse_import_date(std::string_view text) {
  auto at = parse_loose_date(text);
  if (at && (*at < kImportDateMin || *at > kImportDateMax)) return std::nullopt;
  return at;
}

// Counts UTF-16 units: a code point above U+FFFF takes two, others one. A character that does not
// fit whole is left out, so "a" followed by U+1F600 cut to 2 units gives "a".
std::string cut_to_units(std::string_view text, std::size_t units) {
  std::size_t end = 0, used = 0;
  while (end < text.size()) {
    const Utf8Step step = decode_utf8_at(text, end);
    const std::size_t need = step.cp > 0xFFFF ? 2 : 1;
    if (used + need > units) break;
    used += need;
    end += step.size;
  }
  return std::string(text.substr(0, end));
}

}  // namespace orvane::repo
