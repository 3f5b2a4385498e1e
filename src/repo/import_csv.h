// The CSV reader of the imports and the loose dates their cells hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::repo {

using CsvRow = std::vector<std::string>;

// Rows of comma-separated cells with double-quote quoting; CR, LF and CRLF end
// rows; rows whose cells are all blank are dropped. One leading U+FEFF is not
// part of the table. Never fails.
// Reads everything at once; the imports stream with CsvReader instead.
std::vector<CsvRow> parse_csv(std::string_view text);

// A row may hold at most this many cells; a wider one ends the reading.
inline constexpr std::size_t kMaxCsvCells = 1000;

// The rows of parse_csv one at a time, so that only the current row is held:
// a file of a million blank lines costs no more than one of them.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text);
  // The next row that is not all blank into `row`; false at the end, or at a
  // row of more than kMaxCsvCells cells (then too_wide()).
  bool next(CsvRow& row);
  bool too_wide() const { return too_wide_; }

 private:
  bool read_row(CsvRow& row);
  std::string_view text_;
  std::size_t at_ = 0;
  bool too_wide_ = false;
};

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
