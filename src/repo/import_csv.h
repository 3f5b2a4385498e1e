// The CSV reader of the imports.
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

// The separator a CSV uses instead of the comma, when its header row (the
// first row that is not all blank) is a single cell holding a semicolon or
// a tab: ';' or '\t'. Such a file would read as one column, a row a record.
std::optional<char> foreign_csv_separator(std::string_view text);

}  // namespace orvane::repo
