// The separator rule over a space of generated spreadsheets rather than a
// list: comma, ';' and tab files of any size and column mix. Every comma file
// is read with commas; every ';' or tab file of two or more columns is refused
// naming its separator. ORVANE_CSV_SEED picks another seed; a failure prints
// the seed, the file's number and the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "commands/import_commands.h"
#include "core/utf8.h"
#include "db/app_state.h"
#include "import_fixture.h"
#include "repo/import_csv.h"

namespace orvane::testing {
namespace {

constexpr std::uint64_t kDefaultSeed = 20261218;
constexpr int kFiles = 3000;

std::uint64_t space_seed() {
  const char* set = std::getenv("ORVANE_CSV_SEED");
  return set && *set ? std::strtoull(set, nullptr, 10) : kDefaultSeed;
}

// What a column holds; a file's columns each take one kind.
enum class Kind { Word, FreeText, Number, Date, Email, Url, SemicolonList, CommaList, BarList, Quoted };
constexpr const char* kKindNames[] = {"word", "free text", "number",     "date",     "e-mail",
                                      "URL",  "';' list",  "comma list", "'|' list", "quoted"};

struct Generated {
  std::string text;
  char separator = ',';
  std::size_t columns = 0;
  std::vector<std::vector<std::string>> records;  // the cells as written, unquoted
  bool header = false;
  std::vector<Kind> kinds;

  std::string shape() const {
    std::string out = separator == ',' ? "comma" : separator == ';' ? "';'" : "tab";
    out += ", " + std::to_string(records.size()) + " records of " + std::to_string(columns) + " columns" +
           (header ? ", a header" : "") + "; columns:";
    for (Kind k : kinds) out += std::string(" ") + kKindNames[static_cast<int>(k)] + ",";
    out.pop_back();
    return out;
  }
};

const char* kWords[] = {"Xong", "An", "todo", "Hà Nội", "x", "Bình", "gấp", "review", "Huế", "mới", "A1", "Đã gửi"};
const char* kText[] = {"mua",  "hàng", "gọi", "điện", "cho", "khách", "về",  "hợp đồng", "tuần",   "sau",
                       "kiểm", "tra",  "lại", "báo",  "giá", "trước", "khi", "gửi",      "Nguyễn", "Văn"};
// Title names both imports know.
const char* kTitles[] = {"Title", "Name", "Công việc"};
const char* kNames[] = {"Ghi chú", "Tags", "Giá", "Email", "Liên kết", "Người làm", "Mã", "Nhóm", "Thành phố, vùng"};

class Space {
 public:
  explicit Space(std::uint64_t seed) : rng_(seed) {}

  Generated file() {
    Generated g;
    const int sep = pick(3);
    g.separator = sep == 0 ? ',' : sep == 1 ? ';' : '\t';
    const bool wide = chance(1, 100);
    // A file of one column has no separator: it is a comma file.
    g.columns = wide ? 1200 : g.separator == ',' ? 1 + pick(40) : 2 + pick(39);
    const std::size_t records = wide ? 1 + pick(4) : chance(1, 3) ? 1 + pick(5) : 1 + pick(200);
    g.header = chance(2, 3);
    for (std::size_t c = 0; c < g.columns; ++c) g.kinds.push_back(kind_for(g.separator, c));
    if (g.header) {
      std::vector<std::string> names;
      for (std::size_t c = 0; c < g.columns; ++c) names.push_back(c == 0 ? kTitles[pick(3)] : kNames[pick(9)]);
      g.records.push_back(std::move(names));
    }
    while (g.records.size() < records) {
      std::vector<std::string> row;
      for (std::size_t c = 0; c < g.columns; ++c)
        row.push_back(c > 0 && chance(1, 8) ? std::string() : cell(g.kinds[c], g.separator));
      g.records.push_back(std::move(row));
    }
    const bool crlf = chance(1, 3);
    if (chance(1, 5)) g.text = "\xEF\xBB\xBF";
    for (const auto& row : g.records) {
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (c > 0) g.text += g.separator;
        g.text += written(row[c], g.separator, g.kinds[c] == Kind::Quoted);
      }
      g.text += crlf ? "\r\n" : "\n";
    }
    return g;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(int in, int of) { return static_cast<int>(pick(static_cast<std::size_t>(of))) < in; }

  Kind kind_for(char separator, std::size_t column) {
    if (column == 0) return chance(1, 2) ? Kind::Word : Kind::FreeText;
    static constexpr Kind comma_kinds[] = {Kind::Word,  Kind::FreeText, Kind::Number,        Kind::Date,
                                           Kind::Email, Kind::Url,      Kind::SemicolonList, Kind::Quoted};
    static constexpr Kind other_kinds[] = {Kind::Word, Kind::FreeText,  Kind::Number,  Kind::Date,  Kind::Email,
                                           Kind::Url,  Kind::CommaList, Kind::BarList, Kind::Quoted};
    return separator == ',' ? comma_kinds[pick(8)] : other_kinds[pick(9)];
  }

  // Vietnamese words of 1 to `max` characters; in ';' and tab files a comma
  // may stand in it, as in text.
  std::string free_text(char separator, std::size_t max = 200) {
    const std::size_t want = 1 + pick(max);
    std::string out;
    for (std::size_t chars = 0; chars < want;) {
      if (!out.empty()) out += separator != ',' && chance(1, 12) ? ", " : chance(1, 10) ? ". " : " ";
      const std::string_view word = kText[pick(20)];
      out += word;
      chars += char_count(word) + 2;
    }
    std::size_t cut = 0;
    for (std::size_t chars = 0; cut < out.size() && chars < want; ++chars) cut += decode_utf8_at(out, cut).size;
    out.resize(cut);
    while (!out.empty() && (out.back() == ' ' || out.back() == ',' || out.back() == '.')) out.pop_back();
    return out.empty() ? "An" : out;
  }

  std::string number(char separator) {
    std::string whole = std::to_string(pick(100000));
    if (chance(1, 3)) return whole;
    const std::string frac = std::to_string(pick(100));
    if (separator == ',') return whole + "." + frac;
    if (whole.size() > 3 && chance(1, 2)) whole.insert(whole.size() - 3, ".");
    return whole + "," + frac;
  }

  std::string cell(Kind kind, char separator) {
    auto two = [&](std::size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    switch (kind) {
      case Kind::Word:
        return kWords[pick(12)];
      case Kind::FreeText:
        return free_text(separator);
      case Kind::Number:
        return number(separator);
      case Kind::Date: {
        const std::string d = two(1 + pick(28)), m = two(1 + pick(12)), y = std::to_string(2000 + pick(30));
        switch (pick(4)) {
          case 0:
            return d + "/" + m + "/" + y;
          case 1:
            return y + "-" + m + "-" + d;
          case 2:
            return d + "." + m + "." + y.substr(2);
          default:
            return y + "-" + m + "-" + d + " " + two(pick(24)) + ":" + two(pick(60));
        }
      }
      case Kind::Email:
        return std::string(pick(2) ? "an" : "binh") + std::to_string(pick(100)) + "@example.com";
      case Kind::Url:
        return "https://example.com/" + std::string(chance(1, 2) ? "p/" : "") + std::to_string(pick(1000)) +
               (chance(1, 4) ? "#top" : "");
      case Kind::SemicolonList:
      case Kind::CommaList:
      case Kind::BarList: {
        const char mark = kind == Kind::SemicolonList ? ';' : kind == Kind::CommaList ? ',' : '|';
        const bool spaced = chance(1, 2);
        std::string out;
        const std::size_t items = 2 + pick(3);
        for (std::size_t i = 0; i < items; ++i) {
          if (i) out += spaced && mark != '|' ? std::string(1, mark) + " " : std::string(1, mark);
          out += chance(1, 3) ? std::to_string(pick(10)) : chance(1, 2) ? free_text(',', 12) : kWords[pick(12)];
        }
        return out;
      }
      case Kind::Quoted: {
        static constexpr const char* marks[] = {",", ";", "\t", "|", "\n", "\r\n", "\"", "#"};
        std::string out = kWords[pick(12)];
        const std::size_t parts = 1 + pick(3);
        for (std::size_t i = 0; i < parts; ++i) out += std::string(marks[pick(8)]) + kWords[pick(12)];
        return out;
      }
    }
    return {};
  }

  // A cell as the file holds it: quoted when it must be (or was drawn so).
  static std::string written(const std::string& value, char separator, bool quote) {
    if (!quote && value.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  }

  std::mt19937_64 rng_;
};

std::string excerpt(const std::string& text) {
  std::string out = text.substr(0, 400);
  if (text.size() > 400) out += "…";
  return out;
}

const char* separator_name(std::optional<char> sep) {
  if (!sep) return "none";
  switch (*sep) {
    case ',':
      return "comma";
    case ';':
      return "';'";
    case '\t':
      return "tab";
    case '|':
      return "'|'";
    default:
      return "'#'";
  }
}

// Whether the comma reads the file's first record as one cell, or splits it
// only as text is split ("a, b").
bool comma_splits_no_data(const std::string& text) {
  repo::CsvReader reader(text);
  repo::CsvRow row;
  if (!reader.next(row)) return true;
  for (std::size_t i = 1; i < row.size(); ++i)
    if (!row[i].starts_with(' ') || row[i - 1].ends_with(' ') || row[i - 1].empty()) return false;
  return true;
}

// The answers a generated file may get: none for a comma file, its separator
// for the others. A record alone that the comma splits as data reads both
// ways (the same bytes are a comma file): no answer but another separator is
// wrong then.
std::vector<std::optional<char>> owed(const Generated& g) {
  if (g.separator == ',') return {std::nullopt};
  if (g.records.size() == 1 && g.columns <= repo::kMaxCsvCells && !comma_splits_no_data(g.text))
    return {g.separator, std::nullopt};
  return {g.separator};
}

TEST(CsvSeparatorSpace, EveryGeneratedFileIsToldItsSeparator) {
  const std::uint64_t seed = space_seed();
  Space space(seed);
  std::map<std::string, int> wrong_by_kind;
  std::vector<std::string> shown;
  int wrong = 0;
  for (int i = 0; i < kFiles; ++i) {
    const Generated g = space.file();
    const std::optional<char> told = repo::foreign_csv_separator(g.text);
    const auto may = owed(g);
    if (std::find(may.begin(), may.end(), told) != may.end()) continue;
    ++wrong;
    ++wrong_by_kind[std::string(separator_name(may.front())) + " told " + separator_name(told)];
    if (shown.size() < 5)
      shown.push_back("file " + std::to_string(i) + " (" + g.shape() + "): told " + separator_name(told) + "\n" +
                      excerpt(g.text));
  }
  std::string summary;
  for (const auto& [kind, n] : wrong_by_kind) summary += "  " + kind + ": " + std::to_string(n) + "\n";
  for (const auto& s : shown) summary += "---\n" + s + "\n";
  EXPECT_EQ(wrong, 0) << "seed " << seed << " (ORVANE_CSV_SEED): " << wrong << " of " << kFiles
                      << " files told a wrong separator\n"
                      << summary;
}

// A sample of the same files through both CSV commands, as the page sends
// them: a comma file comes in as the comma reads it, another is refused
// naming the file and its separator, leaving the tables, the data folder
// and the temporary folder as they were.
class CsvSpaceCommands : public ImportDb {
 protected:
  void SetUp() override {
    ImportDb::SetUp();
    fs::create_directories(tmp.path() / "in");
    state = std::make_unique<AppState>(dir / "orvane.db", dir / "attachments", dir / "backups", std::move(conn), true);
  }
  void TearDown() override {
    state.reset();
    ImportDb::TearDown();
  }
  std::unique_ptr<AppState> state;
};

std::string answer(const Result<repo::ImportResult>& r) {
  return r ? "tasks " + std::to_string(r->tasks) + ", notes " + std::to_string(r->notes) : r.error().display();
}

bool blank(const std::vector<std::string>& row) {
  for (const auto& cell : row)
    if (!is_blank(cell)) return false;
  return true;
}

TEST_F(CsvSpaceCommands, ASampleThroughBothImports) {
  const std::uint64_t seed = space_seed();
  Space space(seed);
  for (int i = 0; i < kFiles; ++i) {
    const Generated g = space.file();
    if (i % 100 != 0) continue;
    const std::string file = "bảng " + std::to_string(i) + ".csv";
    const fs::path path = tmp.path() / "in" / file;
    write_bytes(path, g.text);
    const std::string what =
        "seed " + std::to_string(seed) + ", file " + std::to_string(i) + " (" + g.shape() + ")\n" + excerpt(g.text);
    const auto before = database_content(**state->db.lock());
    const auto data = names_under(dir.path());
    const auto temp = names_under(tmp_root());
    const std::string tasks = answer(commands::import_tasks_csv(*state, project_id, path.string()));
    const std::string notes = answer(commands::import_notion_csv(*state, path.string()));
    if (g.separator != ',') {
      const std::string refused = "Dữ liệu không hợp lệ: File CSV " + file + " dùng " +
                                  (g.separator == ';' ? "dấu chấm phẩy (;)" : "dấu tab") +
                                  " để ngăn cách các cột; hãy lưu lại file với dấu phẩy (,) làm dấu ngăn cách rồi "
                                  "nhập lại";
      EXPECT_EQ(tasks, refused) << what;
      EXPECT_EQ(notes, refused) << what;
      EXPECT_EQ(database_content(**state->db.lock()), before) << what;
      EXPECT_EQ(names_under(dir.path()), data) << what;
      EXPECT_EQ(names_under(tmp_root()), temp) << what;
      continue;
    }
    if (g.columns > repo::kMaxCsvCells) {
      const std::string too_wide = "Dữ liệu không hợp lệ: File CSV có dòng quá 1000 cột";
      EXPECT_EQ(tasks, too_wide) << what;
      EXPECT_EQ(notes, too_wide) << what;
      continue;
    }
    // The comma's reading: the header's first cell names the title column, a
    // record without a title is no task, a Notion file's first record is its
    // header.
    std::size_t titled = 0, rows = 0;
    for (std::size_t r = g.header ? 1 : 0; r < g.records.size(); ++r) titled += !is_blank(g.records[r][0]);
    for (std::size_t r = 1; r < g.records.size(); ++r) rows += !blank(g.records[r]);
    EXPECT_EQ(tasks, titled ? "tasks " + std::to_string(titled) + ", notes 0"
                            : "Dữ liệu không hợp lệ: File CSV không có dòng task nào hợp lệ")
        << what;
    EXPECT_EQ(notes, rows ? "tasks 0, notes " + std::to_string(rows)
                          : "Dữ liệu không hợp lệ: File Notion CSV cần hàng tiêu đề và ít nhất một dòng dữ liệu")
        << what;
  }
}

}  // namespace
}  // namespace orvane::testing
