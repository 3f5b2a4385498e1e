// The CSV reader of the tasks, Trello and Notion imports. It never fails:
// text that does not fit gives cells as they come.
#include "repo/import_csv.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"

namespace orvane::repo {

namespace {

bool all_blank(const CsvRow& row) {
  for (const auto& cell : row)
    if (!is_blank(cell)) return false;
  return true;
}

}  // namespace

CsvReader::CsvReader(std::string_view text, char separator)
    : text_(text), separator_(separator), stops_{separator, '\r', '\n', '"', '\0'} {
  // Spreadsheets and Notion start their exports with a byte-order mark; left
  // in, it would hide the first header cell.
  if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
}

bool CsvReader::next(CsvRow& row) {
  while (!too_wide_ && at_ < text_.size()) {
    row.clear();
    if (read_row(row) && !all_blank(row)) return true;
  }
  row.clear();
  return false;
}

bool CsvReader::read_row(CsvRow& row) {
  std::string cell;
  bool started = false;  // the cell has taken a character or opened quotes
  bool quoted = false;
  auto end_cell = [&] {
    if (row.size() >= kMaxCsvCells) {
      too_wide_ = true;
      return false;
    }
    row.push_back(std::move(cell));
    cell.clear();
    started = false;
    return true;
  };
  const std::string_view text = text_;
  const std::size_t n = text.size();
  std::size_t& i = at_;
  while (i < n) {
    const char ch = text[i];
    if (quoted) {
      if (ch != '"') {
        // Everything up to the next quote, line ends and commas included.
        std::size_t next = text.find('"', i);
        if (next == std::string_view::npos) next = n;
        cell.append(text.substr(i, next - i));
        i = next;
        continue;
      }
      if (i + 1 < n && text[i + 1] == '"') {
        cell += '"';
        i += 2;
        continue;
      }
      quoted = false;  // the next character is read outside quotes
      ++i;
      continue;
    }
    if (ch == separator_) {
      ++i;
      if (!end_cell()) return false;
      continue;
    }
    switch (ch) {
      case '\n':
        ++i;
        return end_cell();
      case '\r':
        ++i;
        if (i < n && text[i] == '\n') ++i;
        return end_cell();
      case '"':
        if (!started) {
          quoted = true;
          started = true;
        } else {
          cell += '"';
        }
        ++i;
        break;
      default: {
        // A run of plain characters at once.
        std::size_t stop = text.find_first_of(stops_, i);
        if (stop == std::string_view::npos) stop = n;
        cell.append(text.substr(i, stop - i));
        started = true;
        i = stop;
      }
    }
  }
  return end_cell();  // the last row, without a line end
}

namespace {

// Whether most of the first records, read with `separator`, have one and the
// same number of cells, two or more.
bool splits_rows(std::string_view text, char separator) {
  CsvReader reader(text, separator);
  CsvRow row;
  std::vector<std::size_t> widths;
  while (widths.size() < kCsvSeparatorSample && reader.next(row)) widths.push_back(row.size());
  std::sort(widths.begin(), widths.end());
  std::size_t best = 0;
  for (std::size_t i = 0; i < widths.size();) {
    std::size_t j = i;
    while (j < widths.size() && widths[j] == widths[i]) ++j;
    if (widths[i] >= 2) best = std::max(best, j - i);
    i = j;
  }
  return best * 2 > widths.size();
}

}  // namespace

std::optional<char> foreign_csv_separator(std::string_view text) {
  for (char sep : {';', '\t'})
    if (splits_rows(text, sep)) return splits_rows(text, ',') ? std::nullopt : std::optional<char>(sep);
  return std::nullopt;
}

std::vector<CsvRow> parse_csv(std::string_view text) {
  CsvReader reader(text);
  std::vector<CsvRow> rows;
  CsvRow row;
  while (reader.next(row)) rows.push_back(std::move(row));
  return rows;
}

}  // namespace orvane::repo
