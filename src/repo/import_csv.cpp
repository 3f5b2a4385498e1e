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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits at `i`, at most `max` of them; their count, 0 when there are none
// or more.
std::size_t digits_at(std::string_view s, std::size_t& i, std::size_t max) {
  const std::size_t start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  const std::size_t len = i - start;
  return len <= max ? len : 0;
}

// "12", "1.5", "1,5", ",5", "-2,04582E+05", "1.234,5", "1,234,567", "12%":
// groups of three after the first one, all marked alike, and the last mark
// another one (the decimal mark) or the same before a group of three.
bool is_number(std::string_view s) {
  constexpr std::size_t kMaxGroups = 8;
  std::size_t lens[kMaxGroups];
  char marks[kMaxGroups];
  std::size_t groups = 0, i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  for (;;) {
    if (groups == kMaxGroups) return false;
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    lens[groups] = i - start;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
      marks[groups++] = s[i++];
      continue;
    }
    ++groups;
    break;
  }
  const std::size_t last = groups - 1;
  if (lens[last] == 0 || (lens[0] == 0 && groups != 2)) return false;
  if (groups > 2) {
    const char thousands = marks[0];
    if (lens[0] > 3) return false;
    for (std::size_t g = 1; g < last; ++g)
      if (lens[g] != 3 || marks[g - 1] != thousands) return false;
    if (marks[last - 1] == thousands && lens[last] != 3) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits_at(s, i, 3) == 0) return false;
  }
  if (i < s.size() && s[i] == '%') ++i;
  return i == s.size();
}

// Two or more numbers with decimal points between commas: "3,4,5", "1.5, -2".
bool is_number_list(std::string_view s) {
  std::size_t items = 0, i = 0;
  for (;;) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits_at(s, i, 18) == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      if (digits_at(s, i, 18) == 0) return false;
    }
    ++items;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return items >= 2;
    if (s[i++] != ',') return false;
  }
}

// Three parts of digits between '/', '-' or '.': day, month and a year of
// two or four digits, or a four-digit year first.
bool is_date(std::string_view s) {
  std::size_t lens[3];
  std::size_t parts = 0, i = 0;
  for (;;) {
    const std::size_t len = digits_at(s, i, 4);
    if (len == 0 || parts == 3) return false;
    lens[parts++] = len;
    if (i == s.size()) break;
    if (s[i] != '/' && s[i] != '-' && s[i] != '.') return false;
    ++i;
  }
  if (parts != 3) return false;
  if (lens[0] == 4) return lens[1] <= 2 && lens[2] <= 2;
  return lens[0] <= 2 && lens[1] <= 2 && (lens[2] == 2 || lens[2] == 4);
}

// "9:05", "09:05:30", "09:05:30.250", then "Z", an offset or AM / PM.
bool is_time(std::string_view s) {
  std::size_t i = 0;
  if (digits_at(s, i, 2) == 0 || i >= s.size() || s[i++] != ':' || digits_at(s, i, 2) != 2) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (digits_at(s, i, 2) != 2) return false;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
      ++i;
      if (digits_at(s, i, 9) == 0) return false;
    }
  }
  std::string_view rest = s.substr(i);
  if (rest.empty() || rest == "Z") return true;
  if (rest[0] == '+' || rest[0] == '-') {
    std::size_t j = 1;
    if (digits_at(rest, j, 2) != 2) return false;
    if (j == rest.size()) return true;
    if (rest[j] == ':') ++j;
    return digits_at(rest, j, 2) == 2 && j == rest.size();
  }
  if (rest[0] == ' ') rest.remove_prefix(1);
  return rest == "AM" || rest == "PM" || rest == "am" || rest == "pm";
}

bool is_date_or_time(std::string_view s) {
  if (is_date(s) || is_time(s)) return true;
  const std::size_t cut = s.find_first_of(" T");
  return cut != std::string_view::npos && is_date(s.substr(0, cut)) && is_time(s.substr(cut + 1));
}

// Letters, digits, spaces and the punctuation of ordinary words; the cell's
// own separator only inside quotes, where it stands.
bool is_phrase(std::string_view s, char separator) {
  std::size_t chars = 0;
  bool letter = false;
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step step = decode_utf8_at(s, i);
    i += step.size;
    if (++chars > kCsvPhraseMax || !step.valid) return false;
    const char32_t c = step.cp;
    if (c >= 0x80) {
      letter = letter || !is_unicode_white_space(c);
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      letter = true;
    } else if (!(is_digit(static_cast<char>(c)) || c == ' ' || c == static_cast<unsigned char>(separator) ||
                 std::string_view(".-_'()/:&+!?%*@$").find(static_cast<char>(c)) != std::string_view::npos)) {
      return false;  // another separator, a quote, a control or a sign of code
    }
  }
  return letter;
}

// The measure's floor for a width of one cell, which (L - 1) / L puts at 0:
// one-column readings still compare by their type score.
constexpr double kOneColumn = 1e-3;
// Scores closer than this are a tie.
constexpr double kTie = 1e-9;

struct Reading {
  double score = 0;
  std::size_t records = 0;
  std::size_t split = 0;  // records of two or more cells
};

// The sample read with `separator`: the pattern score, the mean over the
// widths met of each width's share of the records times (L - 1) / L, times
// the share of plain cells.
Reading read_with(std::string_view text, char separator) {
  CsvReader reader(text, separator);
  CsvRow row;
  std::vector<std::size_t> widths;
  widths.reserve(kCsvSeparatorSample);
  std::size_t cells = 0, plain = 0;
  while (widths.size() < kCsvSeparatorSample && reader.next(row)) {
    widths.push_back(row.size());
    cells += row.size();
    for (const auto& cell : row)
      if (plain_csv_value(cell, separator)) ++plain;
  }
  Reading r;
  r.records = widths.size();
  if (widths.empty() || cells == 0) return r;
  std::sort(widths.begin(), widths.end());
  double pattern = 0;
  std::size_t kinds = 0;
  for (std::size_t i = 0; i < widths.size();) {
    std::size_t j = i;
    while (j < widths.size() && widths[j] == widths[i]) ++j;
    const double width = static_cast<double>(widths[i]);
    pattern +=
        static_cast<double>(j - i) / static_cast<double>(widths.size()) * std::max(kOneColumn, (width - 1) / width);
    if (widths[i] >= 2) r.split += j - i;
    ++kinds;
    i = j;
  }
  pattern /= static_cast<double>(kinds);
  r.score = pattern * static_cast<double>(plain) / static_cast<double>(cells);
  return r;
}

}  // namespace

bool plain_csv_value(std::string_view cell, char separator) {
  const std::string_view value = trim_unicode_space(cell);
  return value.empty() || is_number(value) || is_number_list(value) || is_date_or_time(value) ||
         is_phrase(value, separator);
}

std::optional<char> foreign_csv_separator(std::string_view text) {
  // The comma first: it is the format's own, and keeps every tie.
  char best = ',';
  Reading winner = read_with(text, ',');
  for (char sep : {'#', '|', ';', '\t'}) {
    const Reading r = read_with(text, sep);
    if (r.score > winner.score + kTie) {
      best = sep;
      winner = r;
    }
  }
  if (best != ';' && best != '\t') return std::nullopt;
  if (winner.split < 2 || winner.split * 2 < winner.records) return std::nullopt;
  return best;
}

std::vector<CsvRow> parse_csv(std::string_view text) {
  CsvReader reader(text);
  std::vector<CsvRow> rows;
  CsvRow row;
  while (reader.next(row)) rows.push_back(std::move(row));
  return rows;
}

}  // namespace orvane::repo
