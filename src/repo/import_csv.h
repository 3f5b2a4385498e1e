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

// The separator a CSV uses instead of the comma, by the data-consistency
// measure of van den Burg, Nazábal and Sutton (2019). Each candidate (the
// comma, '#', '|', ';', the tab) reads the first kCsvSeparatorSample records
// that are not all blank, quotes honoured, and scores the product of a
// pattern score (how consistently it splits them into one number of cells)
// and a type score (the share of cells that are plain values, see
// plain_csv_value). The highest wins; a tie goes to the earlier candidate, so
// the comma wins every tie. Answers ';' or the tab only when it wins and
// splits two or more, and at least half, of its records into several cells;
// a file '#' or '|' explains best is read with commas.
inline constexpr std::size_t kCsvSeparatorSample = 50;
std::optional<char> foreign_csv_separator(std::string_view text);

// Whether a cell, read with `separator`, looks like a plain value: empty, a
// number in either decimal form ("1.5", "1,5", "-2,04582E+05", "1.234,5"), a
// list of numbers ("3,4,5"), a date or a time, or a short word or phrase (at most kCsvPhraseMax
// characters, a letter among them) that holds no other candidate separator
// nor a character of code or markup.
inline constexpr std::size_t kCsvPhraseMax = 32;
bool plain_csv_value(std::string_view cell, char separator);

}  // namespace orvane::repo
