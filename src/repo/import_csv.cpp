// The CSV reader of the tasks, Trello and Notion imports. Text that does not
// fit gives cells as they come; only a row too wide or a quote never closed
// ends the reading.
#include "repo/import_csv.h"

#include <algorithm>
#include <array>
#include <optional>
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
  row.clear();
  if (too_wide_) return false;
  while (at_ < text_.size()) {
    row.clear();
    if (!read_row(row)) {  // too wide (the row keeps its first cells) or unclosed
      if (unclosed_at_) row.clear();
      return false;
    }
    if (!all_blank(row)) return true;
  }
  row.clear();
  return false;
}

std::optional<std::size_t> CsvReader::unclosed_quote_line() const {
  if (!unclosed_at_) return std::nullopt;
  return 1 + static_cast<std::size_t>(
                 std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(*unclosed_at_), '\n'));
}

bool CsvReader::read_row(CsvRow& row) {
  std::string cell;
  bool started = false;  // the cell has taken a character or opened quotes
  bool quoted = false;
  std::size_t opened = 0;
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
        const std::size_t next = text.find('"', i);
        if (next == std::string_view::npos) {
          unclosed_at_ = opened;
          at_ = n;
          return false;
        }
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
          opened = i;
        } else {
          cell += '"';
          ++stray_quotes_;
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
  if (quoted) {  // a quote as the text's last character
    unclosed_at_ = opened;
    return false;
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

// How much of a cell the rule looks at: it reads a sample, and a cell's
// start tells what the cell is.
constexpr std::size_t kCellLook = 4096;

int candidate_index(char c) {
  for (int k = 0; k < 5; ++k)
    if (kCsvCandidates[k] == c) return k;
  return -1;
}

// Whether the separator between `before` and `after` stands as it does in
// text: "a; b" (after a word, before a space), "a | b", "#12" (after a space,
// before a word).
bool as_in_text(char separator, std::string_view before, std::string_view after) {
  const bool space_before = before.empty() || before.back() == ' ';
  const bool space_after = !after.empty() && after.front() == ' ';
  switch (separator) {
    case ';':
    case ',':
      return !space_before && space_after;
    case '|':
      return space_before && space_after;
    case '#':
      return space_before && !after.empty() && !space_after;
    default:
      return false;
  }
}

// Letters, digits, spaces and the punctuation of ordinary words give 0; each
// other candidate adds its bit; anything else, or no letter and no other
// candidate, is a sign of code.
unsigned text_marks(std::string_view s, char separator) {
  // What each ASCII character is to the rule: 1 a letter, 2 a character of
  // ordinary words, 0 anything else.
  static constexpr auto kAscii = [] {
    std::array<unsigned char, 128> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = 1;
    for (int c = '0'; c <= '9'; ++c) t[c] = 2;
    for (char c : std::string_view(" .-_'()/:&+!?%*@$")) t[static_cast<unsigned char>(c)] = 2;
    return t;
  }();
  unsigned marks = 0;
  bool letter = false, sentence = false;
  s = s.substr(0, kCellLook);
  for (std::size_t i = 0; i < s.size();) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < 0x80) {
      ++i;
      if (kAscii[byte] == 1) {
        letter = true;
      } else if (kAscii[byte] == 2 || s[i - 1] == separator) {
      } else if (const int k = candidate_index(s[i - 1]); k >= 0) {
        // "a; b" in a cell is a sentence's mark, not a split another reading explains.
        if (as_in_text(s[i - 1], s.substr(0, i - 1), s.substr(i))) sentence = true;
        else marks |= 1u << k;
      } else {
        return kCsvCodeMark;  // a quote, a control or a sign of code
      }
      continue;
    }
    const Utf8Step step = decode_utf8_at(s, i);
    i += step.size;
    if (!step.valid) {
      if (i >= s.size()) break;  // a character cut at kCellLook
      return kCsvCodeMark;
    }
    letter = letter || !is_unicode_white_space(step.cp);
  }
  return letter || marks || sentence ? marks : kCsvCodeMark;
}

// The measure's floor for a width of one cell, which (L - 1) / L puts at 0:
// one-column readings still compare by their type score.
constexpr double kOneColumn = 1e-3;
// Scores closer than this are a tie.
constexpr double kTie = 1e-9;
constexpr std::size_t kTooWide = kMaxCsvCells + 1;

struct Reading {
  std::vector<std::size_t> widths;  // per record of the sample; kTooWide ends it
  std::vector<bool> as_text;        // per record: split only as text is
  std::size_t cells = 0, code = 0, stray_quotes = 0;
  std::array<std::size_t, 32> by_marks{};  // cells by the other candidates they hold
  bool too_wide = false;

  std::size_t records() const { return widths.size(); }
  // The width of two or more cells that at least half of `from`.. take.
  std::optional<std::size_t> table_width(std::size_t from = 0) const {
    std::size_t best = 0, count = 0;
    for (std::size_t i = from; i < widths.size(); ++i) {
      const std::size_t n = static_cast<std::size_t>(
          std::count(widths.begin() + static_cast<std::ptrdiff_t>(from), widths.end(), widths[i]));
      if (n > count) {
        best = widths[i];
        count = n;
      }
    }
    if (best < 2 || count * 2 < widths.size() - from) return std::nullopt;
    return best;
  }
};

Reading read_with(std::string_view text, char separator) {
  CsvReader reader(text, separator);
  CsvRow row;
  Reading r;
  r.widths.reserve(kCsvSeparatorSample);
  std::string value;
  while (r.records() < kCsvSeparatorSample) {
    const std::size_t stray = reader.stray_quotes();
    const bool whole = reader.next(row);
    if (!whole && !reader.too_wide()) break;
    // Without a stray quote, every quote and line break in the record is the
    // reading's own quoting, not a sign of code.
    const bool own_quoting = reader.stray_quotes() == stray;
    r.widths.push_back(whole ? row.size() : kTooWide);
    bool text_only = row.size() >= 2;
    for (std::size_t i = 0; i < row.size(); ++i) {
      value = row[i];
      if (own_quoting)
        std::replace_if(
            value.begin(), value.end(), [](char c) { return c == '"' || c == '\r' || c == '\n'; }, ' ');
      const unsigned marks = csv_cell_marks(value, separator);
      ++r.cells;
      if (marks & kCsvCodeMark) ++r.code;
      else ++r.by_marks[marks];
      if (i > 0 && !as_in_text(separator, row[i - 1], row[i])) text_only = false;
    }
    r.as_text.push_back(text_only);
    r.stray_quotes = reader.stray_quotes();
    if (!whole) {
      r.too_wide = true;
      break;
    }
  }
  return r;
}

// The pattern score: the mean over the widths met of each width's share of
// the records times (L - 1) / L.
double pattern_score(const Reading& r) {
  // A record split only as text is split ("a, b") is one sentence.
  std::vector<std::size_t> widths = r.widths;
  for (std::size_t i = 0; i < widths.size(); ++i)
    if (r.as_text[i]) widths[i] = 1;
  std::sort(widths.begin(), widths.end());
  double pattern = 0;
  std::size_t kinds = 0;
  for (std::size_t i = 0; i < widths.size();) {
    std::size_t j = i;
    while (j < widths.size() && widths[j] == widths[i]) ++j;
    const double width = static_cast<double>(widths[i]);
    pattern +=
        static_cast<double>(j - i) / static_cast<double>(widths.size()) * std::max(kOneColumn, (width - 1) / width);
    ++kinds;
    i = j;
  }
  return kinds ? pattern / static_cast<double>(kinds) : 0;
}

// `explaining`: the bits of the candidates whose reading is a table.
double score(const Reading& r, unsigned explaining) {
  if (r.cells == 0) return 0;
  std::size_t plain = 0;
  for (unsigned marks = 0; marks < r.by_marks.size(); ++marks)
    if ((marks & explaining) == 0) plain += r.by_marks[marks];
  double s = pattern_score(r) * static_cast<double>(plain) / static_cast<double>(r.cells);
  // The header splits as the records do.
  if (r.records() >= 2 && r.widths[0] >= 2 && r.table_width(1) == r.widths[0]) s *= kCsvHeaderWeight;
  return s;
}

// Whether the records after the first that `r` splits, sentences left out,
// share a width: two or more of them, and at least half, take it.
bool split_records_share_a_width(const Reading& r) {
  std::vector<std::size_t> split;
  for (std::size_t i = 1; i < r.records(); ++i)
    if (r.widths[i] >= 2 && !r.as_text[i]) split.push_back(r.widths[i]);
  for (std::size_t w : split) {
    const auto n = static_cast<std::size_t>(std::count(split.begin(), split.end(), w));
    if (n >= 2 && n * 2 >= split.size()) return true;
  }
  return false;
}

// `r` won with `score`, the comma scoring `comma_score`.
bool refused_by(const Reading& r, double score, const Reading& comma, double comma_score, char separator) {
  if (r.too_wide) return true;
  if (r.records() == 1) {
    const std::size_t width = r.widths[0];
    const bool split = width >= 3 || (width == 2 && (separator == ';' || separator == '\t') && !r.as_text[0]);
    if (!split) return false;
    // The comma splits none, or only as text does.
    if (comma.widths[0] == 1 || comma.as_text[0]) return true;
    return width >= 3 && !r.as_text[0] && score >= kCsvClearly * comma_score;
  }
  if (r.widths[0] == 1 && !split_records_share_a_width(r)) return false;  // a one-column list
  const auto split =
      static_cast<std::size_t>(std::count_if(r.widths.begin(), r.widths.end(), [](std::size_t w) { return w >= 2; }));
  return split >= 2 && split * 2 >= r.records();
}

}  // namespace

unsigned csv_cell_marks(std::string_view cell, char separator) {
  const std::string_view value = trim_unicode_space(cell);
  if (value.empty() || value.size() > kCellLook) return value.empty() ? 0 : text_marks(value, separator);
  if (is_number(value) || is_number_list(value) || is_date_or_time(value)) return 0;
  return text_marks(value, separator);
}

std::optional<char> foreign_csv_separator(std::string_view text) {
  std::array<Reading, 5> readings;
  unsigned explaining = 0;
  for (int k = 0; k < 5; ++k) {
    readings[k] = read_with(text, kCsvCandidates[k]);
    if (readings[k].table_width() || readings[k].too_wide) explaining |= 1u << k;
  }
  // A quote inside a cell is stray where another reading opens a cell with
  // it: only the readings with the fewest stray quotes compete.
  std::size_t fewest = readings[0].stray_quotes;
  for (const Reading& r : readings) fewest = std::min(fewest, r.stray_quotes);
  // The comma first: it is the format's own, and keeps every tie.
  int best = -1;
  std::array<double, 5> scores{};
  for (int k = 0; k < 5; ++k) {
    scores[k] = score(readings[k], explaining);
    if (readings[k].stray_quotes == fewest && (best < 0 || scores[k] > scores[best] + kTie)) best = k;
  }
  // '|' and '#' stand in lists and links far more often than between
  // columns: they win over ';' or the tab only clearly, and never on a lone
  // record, which shows no columns to be consistent in.
  if (const int rare = best; rare >= 3) {
    for (int k = 1; k <= 2; ++k) {
      const Reading& r = readings[k];
      const bool splits_lone = r.records() == 1 && r.widths[0] >= 2 && !r.as_text[0];
      if (r.stray_quotes == fewest && (splits_lone || scores[rare] < kCsvClearly * scores[k]) &&
          (best == rare || scores[k] > scores[best] + kTie))
        best = k;
    }
  }
  const double comma_score = scores[0], best_score = scores[best];
  if (best == 0 || readings[0].widths.empty() ||
      !refused_by(readings[best], best_score, readings[0], comma_score, kCsvCandidates[best]))
    return std::nullopt;
  return kCsvCandidates[best];
}

std::vector<CsvRow> parse_csv(std::string_view text) {
  CsvReader reader(text);
  std::vector<CsvRow> rows;
  CsvRow row;
  while (reader.next(row)) rows.push_back(std::move(row));
  return rows;
}

}  // namespace orvane::repo
