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
  // `separator` other than the comma only serves foreign_csv_separator.
  explicit CsvReader(std::string_view text, char separator = ',');
  // The next row that is not all blank into `row`; false at the end, or at a
  // row of more than kMaxCsvCells cells (then too_wide()).
  bool next(CsvRow& row);
  bool too_wide() const { return too_wide_; }

 private:
  bool read_row(CsvRow& row);
  std::string_view text_;
  char separator_;
  char stops_[5];  // the separator, CR, LF and the quote: where a plain run ends
  std::size_t at_ = 0;
  bool too_wide_ = false;
};

// The separator a CSV uses instead of the comma, told by its rows: among its
// first kCsvSeparatorSample records that are not all blank, ';' (or else a
// tab) splits most into the same number (2 or more) of cells, outside
// quotes, while the comma does not. Such a file would read as one column, a
// line a record. Anything else (a '#' file too) is read with commas.
inline constexpr std::size_t kCsvSeparatorSample = 50;
std::optional<char> foreign_csv_separator(std::string_view text);

}  // namespace orvane::repo
