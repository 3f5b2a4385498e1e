// What the import readers (tasks CSV, Trello, Notion) make of their cells:
// loose dates, and names cut to the length the page's forms allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::repo {

// An instant (ms since epoch, UTC) from a date cell: epoch ms or seconds, an
// RFC 3339 date-time with its offset, or a D/M/Y or Y/M/D date (separators
// "/", "-", "."), which gives local noon of that day. None for anything else,
// a year before 1901, a date that does not exist, or a local noon that a clock
// change skips or repeats.
// Also none for an instant outside the years 100 to 9999, which the page
// cannot show (kImportDateMin/Max, UTC).
std::optional<int64_t> parse_import_date(std::string_view text);

inline constexpr int64_t kImportDateMin = -59'011'459'200'000;  // 0100-01-01T00:00:00Z
inline constexpr int64_t kImportDateMax = 253'402'300'799'999;  // 9999-12-31T23:59:59.999Z

// The length of a board's name that becomes a project's name, in UTF-16 code
// units as the page's form counts them. Titles of tasks and notes come in
// whole (the file limit bounds them).
inline constexpr std::size_t kProjectNameMax = 120;

// The longest prefix of the UTF-8 `text` within `units` UTF-16 code units,
// cut on a character boundary.
std::string cut_to_units(std::string_view text, std::size_t units);

}  // namespace orvane::repo
