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
  // The next row that is not all blank into `row`; false at the end, at a
  // row of more than kMaxCsvCells cells (then too_wide(), and `row` holds
  // its first kMaxCsvCells cells), or at a quote that no quote closes (then
  // unclosed_quote_line(), and nothing after the quote is copied: the rest
  // of the file would be one cell).
  bool next(CsvRow& row);
  bool too_wide() const { return too_wide_; }
  // The line (from 1) where the quote that ended the reading opened.
  std::optional<std::size_t> unclosed_quote_line() const;
  // Quotes met inside cells that did not open with one, so far.
  std::size_t stray_quotes() const { return stray_quotes_; }

 private:
  bool read_row(CsvRow& row);
  std::string_view text_;
  char separator_;
  char stops_[5];  // the separator, CR, LF and the quote: where a plain run ends
  std::size_t at_ = 0;
  bool too_wide_ = false;
  std::size_t stray_quotes_ = 0;
  std::optional<std::size_t> unclosed_at_;
};

// The separator a CSV uses instead of the comma. Each candidate (the comma,
// ';', the tab, '|', '#') reads the first kCsvSeparatorSample records that
// are not all blank, quotes honoured, and scores the product of
//  - a pattern score, after van den Burg, Nazábal and Sutton (2019): how
//    consistently it splits them into one number of cells, a record split
//    only as a sentence is ("a, b", "a; b": the mark after a word and before
//    a space; "a | b") counting as one cell;
//  - a type score: the share of cells that hold no sign of code and no other
//    candidate that explains the file (splits at least half of the records
//    into one width of two or more cells), a mark standing as in a sentence
//    ("a; b") not counting, nor quotes and line breaks of a record the
//    reading quotes cleanly; the length of a cell never counts;
//  - a header weight (kCsvHeaderWeight) when the first record splits into the
//    width that most of the others take, two cells or more.
// Only the readings that meet the fewest stray quotes (a quote inside a cell
// that did not open with one) compete. The highest wins, a tie going to the
// earlier candidate: the comma keeps every tie and every file no other
// candidate explains better. '|' or '#' wins over ';' or the tab only with
// kCsvClearly times its score, and never on a lone record that ';' or the
// tab splits not as a sentence does. The winner is
// answered when
//  - its reading meets a record wider than kMaxCsvCells, or
//  - the sample is one record that the winner splits into three or more
//    cells, or, for ';' and the tab, into two not as a sentence does, and
//    that the comma splits into one cell or only as a sentence does, or that
//    the winner, splitting it not as a sentence does, scores kCsvClearly
//    times the comma's score or more, or
//  - it splits two or more, and at least half, of the records, unless the
//    file is a one-column list: the first record holds no winner, and the
//    other records it splits, not counting sentences, share no width (no
//    width that two or more of them, and at least half, take).
inline constexpr std::size_t kCsvSeparatorSample = 50;
inline constexpr double kCsvHeaderWeight = 2;
inline constexpr double kCsvClearly = 2;
std::optional<char> foreign_csv_separator(std::string_view text);

// The candidates of foreign_csv_separator in the order that breaks ties.
inline constexpr char kCsvCandidates[] = {',', ';', '\t', '|', '#'};
// The bit of csv_cell_marks for a cell no reading explains.
inline constexpr unsigned kCsvCodeMark = 1u << 5;

// What a cell, read with `separator`, shows the separator rule: a bit
// (1 << its index in kCsvCandidates) for each other candidate it holds, or
// kCsvCodeMark for a quote, a control, a sign of code or markup, or text
// without a letter. 0 for a plain value: empty, a number in either decimal
// form ("1.5", "1,5", "-2,04582E+05", "1.234,5"), a list of numbers
// ("3,4,5"), a date or a time, or text of any length in letters, digits,
// spaces and the punctuation of ordinary words.
unsigned csv_cell_marks(std::string_view cell, char separator);

}  // namespace orvane::repo
