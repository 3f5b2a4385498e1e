// The import frame (one transaction, file reader), the CSV and date readers, and
// the tasks CSV, Trello and Notion imports over a real database.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/import_commands.h"
#include "core/errno_error.h"
#include "core/str_cat.h"
#include "core/utf8.h"
#include "db/app_state.h"
#include "db/files.h"
#include "import_fixture.h"
#include "repo/import_csv.h"
#include "repo/import_records.h"
#include "repo/import_values.h"
#include "repo/importers.h"
#include "repo/projects.h"
#include "repo/tasks.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;
using repo::CsvRow;
using repo::ImportResult;

// ------------------------------------------------------------------ CSV

std::string shown(const std::vector<CsvRow>& rows) {
  // Each row is shown in brackets with bars between its cells, so no rows at all (an empty text)
  // differ from a row with one empty cell ("[]"). Bars inside cells are not escaped, so a case
  // containing one would be ambiguous.
  std::string out;
  for (const auto& row : rows) {
    out += "[";
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "|" : "") + row[i];
    out += "]";
  }
  return out;
}

// Pins the reader's rules. CRLF, LF and a lone CR each end a row, and a quote has a meaning only
// as the first character of a cell. A row whose cells are all blank is dropped, but a blank cell
// in a row with content is kept as it stands.
TEST(ImportCsv, Dialects) {
  struct Case {
    const char* text;
    const char* rows;
  };
  // One case traced: in "a" b"c",d the first quote opens the cell and the second closes it after
  // a. What follows up to the comma is taken literally, quotes included, which gives a b"c" and
  // then d. In "a""" the doubled quote stands for one, so the cell is a".
  const Case cases[] = {
      {"a,b\r\nc,d", "[a|b][c|d]"},
      {"a,b\nc,d", "[a|b][c|d]"},
      {"a,b\rc,d", "[a|b][c|d]"},
      {"a,b\r\n", "[a|b]"},
      {"a,\"b,c\",d", "[a|b,c|d]"},
      {"\"say \"\"hi\"\"\",x", "[say \"hi\"|x]"},
      {"\"l1\r\nl2\rl3\nl4\",x\ny", "[l1\r\nl2\rl3\nl4|x][y]"},
      {"ab\"c,d", "[ab\"c|d]"},
      {" \"a,b\"", "[ \"a|b\"]"},
      {"\"abc\"def,x", "[abcdef|x]"},
      {"\"a\" b\"c\",d", "[a b\"c\"|d]"},
      {"\"a\"\"\"", "[a\"]"},
      {"a,\"\"", "[a|]"},
      {"a,b,", "[a|b|]"},
      {"a,b,\n", "[a|b|]"},
      {"a;b\tc", "[a;b\tc]"},
      {"", ""},
      {"\r\n\n,,\n   \n\r", ""},
      {"\na,b\n\n\r\nc\n", "[a|b][c]"},
      {"\xE3\x80\x80,\xC2\xA0\n1", "[1]"},
      {"x,\xC2\xA0\n", "[x|\xC2\xA0]"},
      {" a , b ", "[ a | b ]"},
      // A quote never closed ends the reading: no row of the rest.
      {"a,\"unterminated\nrest,x", ""},
      {"x\na,\"", "[x]"},
      {"Name,Due\nTên,Hạn", "[Name|Due][Tên|Hạn]"},
      // One leading byte-order mark is not part of the table; a second one is.
      {"\xEF\xBB\xBFName,Due\r\nA,1", "[Name|Due][A|1]"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "[\xEF\xBB\xBFx]"},
      {"a,\xEF\xBB\xBF"
       "b",
       "[a|\xEF\xBB\xBF"
       "b]"},
      {"\xEF\xBB\xBF", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(repo::parse_csv(c.text)), c.rows) << "text: " << c.text;
}

// A quote that nothing closes would make the rest of the file one cell; the
// reader stops there instead, copying none of it, and names the line.
TEST(ImportCsv, AnUnclosedQuoteEndsTheReadingWithoutCopyingTheRest) {
  // A megabyte of filler makes the unclosed cell large, so keeping it by mistake would show in
  // `row` after the loop.
  const std::string rest(1 << 20, 'a');
  struct Case {
    std::string text;
    std::size_t rows, line;
  };
  const Case cases[] = {
      {"Title\nMua sữa\n\"Gọi\n" + rest, 2, 3},
      {"Title\n\"a\nb\"\nc,\"" + rest, 2, 4},
      {"\"" + rest, 0, 1},
      {"a,b\r\nc,\"", 1, 2},
  };
  for (const auto& c : cases) {
    repo::CsvReader reader(c.text);
    repo::CsvRow row;
    std::size_t rows = 0;
    while (reader.next(row)) ++rows;
    EXPECT_EQ(rows, c.rows) << c.text.substr(0, 20);
    // When next() says no, the row it was filling is cleared, so a caller cannot mistake half a
    // row for a whole one.
    EXPECT_TRUE(row.empty()) << c.text.substr(0, 20);
    EXPECT_FALSE(reader.too_wide());
    EXPECT_EQ(reader.unclosed_quote_line(), c.line) << c.text.substr(0, 20);
  }
  repo::CsvReader closed("a,\"b\nc\"\n");
  repo::CsvRow row;
  // The file must be read to its end before the question about an unclosed quote has a final
  // answer; here the quote closes on the next line.
  while (closed.next(row)) {
  }
  EXPECT_EQ(closed.unclosed_quote_line(), std::nullopt);
}

// Short rows are not padded and long ones are not cut to the first row's width, so code that looks
// up a column must first check that the row reaches that far.
TEST(ImportCsv, RowsKeepTheirOwnLength) {
  auto rows = repo::parse_csv("a,b,c\nd\ne,f,g,h\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].size(), 3u);
  EXPECT_EQ(rows[1].size(), 1u);
  EXPECT_EQ(rows[2].size(), 4u);
}

// What the separator rule sees in a cell read with a separator: nothing for a
// plain value, the other candidates it holds, or a sign of code.
TEST(ImportCsv, CellMarks) {
  // The marks are separate bits, so the result for a cell can name several separators at once;
  // kCode is the library's own mark for text that looks like code or a cut-off fragment.
  constexpr unsigned kPlain = 0, kComma = 1, kSemi = 2, kTab = 4, kBar = 8, kHash = 16, kCode = repo::kCsvCodeMark;
  struct Case {
    const char* cell;
    char separator;
    unsigned marks;
  };
  // The same text can be judged differently by its spacing. Read with ';', "Hà Nội, Việt Nam" is
  // plain, since the comma ends a word and a space follows, but "Hà Nội,Việt Nam" is marked as
  // holding a comma. Numbers count as plain with decimal commas or proper groups of three:
  // "12.345.678" passes, while "1.23.456" is marked as code because its middle group has two
  // digits.
  const Case cases[] = {
      {"", ';', kPlain},
      {"  ", ',', kPlain},
      {"12", ';', kPlain},
      {"1.5", ';', kPlain},
      {"1,5", ';', kPlain},
      {",5", ';', kPlain},
      {"-2,04582E+05", ';', kPlain},
      {" 4,000000 ", ';', kPlain},
      {"1.234,5", ';', kPlain},
      {"1,234,567", ';', kPlain},
      {"12.345.678", ';', kPlain},
      {"12%", ';', kPlain},
      {"1.23.4", ';', kCode},
      {"1.2345.6", ';', kCode},
      {"5,", ';', kComma},
      {"3,4,5", ';', kPlain},
      {"1.5, -2", ';', kPlain},
      {"[1,2,3]", '\t', kCode},
      {"15/01/2024", ',', kPlain},
      {"2024-1-5", ',', kPlain},
      {"15.01.24", ',', kPlain},
      {"24-01-15", ',', kPlain},
      {"2024-13", ',', kCode},
      {"15/01/202", ',', kCode},
      {"202-01-15", ',', kCode},
      {"1.2345.678", ';', kCode},
      {"1.234.567,5", ';', kPlain},
      {"1.23.456", ';', kCode},
      {"12,34", ';', kPlain},
      {"9:05", ',', kPlain},
      {"09:05:30.250", ',', kPlain},
      {"10:30 PM", ',', kPlain},
      {"2024-01-15T10:30:00Z", ',', kPlain},
      {"15/01/2024 10:30+07:00", ',', kPlain},
      {"10:3", ',', kCode},
      {"Kế hoạch", ',', kPlain},
      {"József A. utca 45.", ';', kPlain},
      {"Prüfung1", ';', kPlain},
      {"a@b.vn", ',', kPlain},
      // The cell's own separator only stands inside quotes, as a cell's text;
      // another candidate is marked as itself.
      {"Hà Nội, Việt Nam", ',', kPlain},
      // A mark after a word and before a space is a sentence's; joined, a list's.
      {"Hà Nội, Việt Nam", ';', kPlain},
      {"Hà Nội,Việt Nam", ';', kComma},
      {"gọi A; rồi B", ',', kPlain},
      {"gọi A;rồi B", ',', kSemi},
      {"gọi A ;rồi B", ',', kSemi},
      {"A | B", ';', kPlain},
      {"A|B", ';', kBar},
      {"1; 2", ',', kPlain},
      {"gọi A; rồi B", ';', kPlain},
      {"A\tB", ';', kTab},
      {"a#b", ',', kHash},
      {"x|y", ',', kBar},
      {"say \"hi\"", ',', kCode},
      {"Account.create(:name=>'A'", ',', kCode},
      {"48.7 9.1))", ',', kCode},
      // Free text of any length is plain.
      {"abcdefghijklmnopqrstuvwxyzabcdef", ',', kPlain},
      {"abcdefghijklmnopqrstuvwxyzabcdefg", ',', kPlain},
  };
  for (const auto& c : cases)
    EXPECT_EQ(repo::csv_cell_marks(c.cell, c.separator), c.marks) << c.cell << " read with '" << c.separator << "'";
}

// ------------------------------------------------------------------ dates

constexpr int64_t kNoon15Jan2024 = 1'705'294'800'000;  // 2024-01-15 12:00 +07
// 2024-01-05 12:00 +07, ten days or 864,000,000 ms before the constant above.
constexpr int64_t kNoon5Jan2024 = 1'704'430'800'000;

// Three kinds of text are read: a count since 1970, a full time with its offset, and a plain date,
// which becomes local noon. Anything else gives no date rather than a guess.
TEST(ImportDate, Texts) {
  ScopedTz tz("Asia/Ho_Chi_Minh");
  struct Case {
    const char* text;
    std::optional<int64_t> ms;
  };
  // A bare number must be above 1,000,000,000, which keeps "20240115" from being taken for a time.
  // Up to 1,000,000,000,000 it counts as seconds and above that as milliseconds, so 1700000000 and
  // 1700000000000 give the same instant. Fractions of a second are cut and not rounded: .1239
  // gives 123 ms. A time after a space without an offset is ignored, so "2024-01-15 10:30:00"
  // gives noon, but with a T it is refused. In plain dates the day comes before the month, and
  // "01/15/2024" is not retried the other way round.
  const Case cases[] = {
      {"1700000000", 1'700'000'000'000},
      {"+1700000000", 1'700'000'000'000},
      {"1700000000000", 1'700'000'000'000},
      {"1000000000000", std::nullopt},  // counted as seconds: past the year 9999
      {"253402300799", 253'402'300'799'000},
      {"9223372036854775807", std::nullopt},
      {"253402300799999", 253'402'300'799'999},
      {"253402300800000", std::nullopt},
      {"0100-01-01T00:00:00Z", -59'011'459'200'000},
      {"0099-12-31T23:59:59Z", std::nullopt},
      {"1000000001", 1'000'000'001'000},
      {"1000000000", std::nullopt},
      {"20240115", std::nullopt},
      {"-1700000000", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"2024-01-15T10:30:00+07:00", 1'705'289'400'000},
      {"2024-01-15 10:30:00+07:00", 1'705'289'400'000},
      {"2024-01-15t10:30:00.123z", 1'705'314'600'123},
      {"2024-01-15T10:30:00.1239Z", 1'705'314'600'123},
      {"2024-01-15T10:30:00.5Z", 1'705'314'600'500},
      {"2024-01-15T10:30:00-03:30", 1'705'327'200'000},
      {"1969-12-31T23:59:59.5Z", -500},
      {"2024-01-15T10:30:00", std::nullopt},
      {"2024-01-15 10:30:00", kNoon15Jan2024},
      {"2024-01-15T10:30:00+7:00", std::nullopt},
      {"2024-02-30T10:00:00Z", std::nullopt},
      {"2000-02-29T10:00:00Z", 951'818'400'000},
      {"2100-02-29T10:00:00Z", std::nullopt},
      {"2024-01-15T24:00:00Z", std::nullopt},
      {"2024-01-15T10:30:00.Z", std::nullopt},
      {"15/01/2024", kNoon15Jan2024},
      {"15-01-2024", kNoon15Jan2024},
      {"15.01.2024", kNoon15Jan2024},
      {"2024/01/15", kNoon15Jan2024},
      {"15/01-2024", kNoon15Jan2024},
      {"+15/+01/2024", kNoon15Jan2024},
      {"\xC2\xA0 15/1/2024\xE3\x80\x80", kNoon15Jan2024},
      {"2024-1-5 10:30", kNoon5Jan2024},
      {"2024-1-5\xE3\x80\x80xyz", kNoon5Jan2024},
      {"29/02/2024", 1'709'182'800'000},
      {"01/15/2024", std::nullopt},
      {"29/02/2023", std::nullopt},
      {"31/04/2024", std::nullopt},
      {"0/01/2024", std::nullopt},
      {"1900-05-01", std::nullopt},
      {"15/01/+024", std::nullopt},
      {"24-01-15", std::nullopt},
      {"15/01/2024/1", std::nullopt},
      {"15//2024", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(repo::parse_import_date(c.text), c.ms) << "text: " << c.text;
  // The earliest and latest years that a plain date may carry; 1900 is refused in the table above.
  EXPECT_TRUE(repo::parse_import_date("01/01/1901").has_value());
  EXPECT_TRUE(repo::parse_import_date("9999-12-31").has_value());
}

// The length is counted in UTF-16 units while the text is UTF-8, so neither the byte count nor the
// number of characters can be used directly.
TEST(ImportTitle, CutAtTheFormLengthOnACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t units;
    std::string cut;
  };
  const std::string long_a(200, 'a');
  // Three units would end in the middle of the emoji's pair, so the cut falls back to "ab", two
  // units long. With four units the whole character fits.
  const Case cases[] = {
      {long_a, 160, std::string(160, 'a')},
      {"abc", 160, "abc"},
      {"", 5, ""},
      {"ảnh đẹp", 3, "ảnh"},  // each letter one unit, however many bytes
      {"ab\xF0\x9F\x98\x80"
       "c",
       3, "ab"},  // U+1F600 takes two units and does not fit in one
      {"ab\xF0\x9F\x98\x80"
       "c",
       4, "ab\xF0\x9F\x98\x80"},
  };
  // Cutting a text shorter than the limit, or an empty one, must return it unchanged.
  for (const auto& c : cases) EXPECT_EQ(repo::cut_to_units(c.text, c.units), c.cut) << c.text;
}

TEST(ImportDate, LocalNoonThatAClockChangeSkipsOrRepeatsGivesNoDate) {
  // A zone of UTC+1 whose summer time starts at 12:00 on the last Sunday of
  // March (noon skipped) and ends at 13:00 on the last Sunday of October
  // (noon repeated).
  ScopedTz tz("STD-1DST,M3.5.0/12,M10.5.0/13");
  // A date stands for local noon, so when noon does not exist, or exists twice, there is no single
  // instant to store, and the answer is no date rather than a shifted hour.
  EXPECT_EQ(repo::parse_import_date("31/03/2024"), std::nullopt);
  EXPECT_EQ(repo::parse_import_date("27/10/2024"), std::nullopt);
  // The days on either side of the change still read normally. Their noons here lie 47 hours apart
  // instead of 48, because the clock went forward between them.
  EXPECT_EQ(repo::parse_import_date("30/03/2024"), 1'711'796'400'000);  // 12:00 +01
  EXPECT_EQ(repo::parse_import_date("01/04/2024"), 1'711'965'600'000);  // 12:00 +02
}

// ------------------------------------------------------------ the file reader

class ImportFile : public ::testing::Test {
 protected:
  // A fresh folder for each test, so the files of one test cannot answer for another.
  TempDir dir;
};

// Every way a path can fail to give text has its own message, and the order matters: the kind and
// size of the file are judged before its bytes.
TEST_F(ImportFile, RefusalsAndLimits) {
  const auto exact = dir / "exact.csv";
  // A file of exactly the limit must pass and one with a single byte more must not, which pins the
  // comparison on both sides.
  write_bytes(exact, std::string(repo::kImportFileMaxBytes, 'a'));
  const auto over = dir / "over.csv";
  write_bytes(over, std::string(repo::kImportFileMaxBytes + 1, 'a'));
  // The length is given because the bytes hold NULs; a plain literal would end at the first one.
  write_bytes(dir / "utf16.csv", std::string("\xFF\xFEN\0a\0", 6));
  write_bytes(dir / "latin1.csv", "caf\xE9,1\n");
  // NUL is valid UTF-8 but no text: the first bad byte of either kind is named.
  write_bytes(dir / "nul.csv", std::string("ab\0\xFF", 4));
  write_bytes(dir / "bad-then-nul.csv", std::string("ab\xFF\0", 4));
  write_bytes(dir / "bom.csv", "\xEF\xBB\xBFName\r\n");
  fs::create_directory(dir / "folder.csv");
  // Opening a FIFO for reading normally waits for a writer, and none comes here. A reader that
  // opened it that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "p.csv").c_str(), 0600), 0);
  // The device never reaches an end, so a reader that trusted the path would go on until its
  // limit. The other link leads to an ordinary file and must be followed.
  fs::create_symlink("/dev/zero", dir / "zero.csv");
  fs::create_symlink(dir / "bom.csv", dir / "link.csv");
  // Exists so that a path cut at its NUL would find a real file. The path with "\0b" after it must
  // be reported as missing instead of reading this one.
  write_bytes(dir / "a", "x");

  struct Case {
    std::string path;
    std::string answer;  // the text, or the display text of the error
  };
  // The name of the file follows the message where there is one to show; the path with a NUL and
  // the empty path get the bare sentence.
  const std::string missing = "Dữ liệu không hợp lệ: File import không tồn tại";
  const std::string unreadable = "Dữ liệu không hợp lệ: Không đọc được file (cần văn bản UTF-8): ";
  // Positions count bytes from 0: in "caf" followed by E9 the bad byte is at 3. The mark at the
  // start of bom.csv comes back with the text, since dropping it is the job of the CSV reader.
  // Reading /proc/self/mem from its start fails with EIO, which gives a file that opens but cannot
  // be read.
  const Case cases[] = {
      {(dir / "nothing.csv").string(), missing + ": nothing.csv"},
      {(dir / "folder.csv").string(), missing + ": folder.csv"},
      // A FIFO or a device is there, but is no file to read.
      {(dir / "p.csv").string(), "Dữ liệu không hợp lệ: File import p.csv không phải file thường"},
      {(dir / "zero.csv").string(), "Dữ liệu không hợp lệ: File import zero.csv không phải file thường"},
      {(dir / "a").string() + std::string("\0b", 2), missing},
      {"", missing},
      {over.string(), "Dữ liệu không hợp lệ: File import không được lớn hơn 20 MB"},
      {(dir / "utf16.csv").string(), unreadable + "utf16.csv có byte không phải UTF-8 ở vị trí 0"},
      {(dir / "latin1.csv").string(), unreadable + "latin1.csv có byte không phải UTF-8 ở vị trí 3"},
      {(dir / "nul.csv").string(), unreadable + "nul.csv có byte NUL ở vị trí 2"},
      {(dir / "bad-then-nul.csv").string(), unreadable + "bad-then-nul.csv có byte không phải UTF-8 ở vị trí 2"},
      // A file that is there but cannot be read is not told it needs UTF-8.
      {"/proc/self/mem", "Dữ liệu không hợp lệ: Không đọc được file mem: " + errno_reason(EIO)},
      {(dir / "bom.csv").string(), "\xEF\xBB\xBFName\r\n"},
      {(dir / "link.csv").string(), "\xEF\xBB\xBFName\r\n"},
  };
  for (const auto& c : cases) {
    // Text and error are compared through one string, so a file that is read by mistake shows its
    // content in the failure.
    auto r = repo::read_import_file(c.path);
    EXPECT_EQ(r ? *r : r.error().display(), c.answer) << c.path;
  }
  // Checked apart from the table by its size, so that a failure does not print the whole file.
  auto whole = repo::read_import_file(exact.string());
  ASSERT_TRUE(whole) << whole.error().display();
  EXPECT_EQ(whole->size(), repo::kImportFileMaxBytes);
}

TEST_F(ImportFile, ReadsNoMoreThanTheLimitAndOneByte) {
  // A source that holds more than it claimed (a file that grew after its size
  // was read behaves the same way).
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Small enough to fit in the pipe's buffer, so the write finishes although nobody is reading
  // yet. Closing the write end afterwards gives the reader its end of file.
  const std::string data(3000, 'z');
  ASSERT_EQ(::write(fds[1], data.data(), data.size()), 3000);
  ::close(fds[1]);
  // The limit is 1000 and the size claimed beforehand just 10. The answer is one byte over the
  // limit, which lets a caller tell a source that is too big from one that fits exactly.
  auto r = repo::read_up_to(fds[0], 1000, 10);
  ::close(fds[0]);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 1001u);

  int small[2];
  ASSERT_EQ(::pipe(small), 0);
  ASSERT_EQ(::write(small[1], "abc", 3), 3);
  ::close(small[1]);
  // A claimed size of 0 must not be taken for an empty source: all three bytes arrive.
  auto all = repo::read_up_to(small[0], 1000, 0);
  ::close(small[0]);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, "abc");
}

// ---------------------------------------------------- the transaction frame

TEST_F(ImportDb, AnImportTakesNoCopyOfTheDatabase) {
  // Gives the database rows of several kinds, among them the one note that the work counts below.
  seed();
  // What lies beside the database while the work runs: only its own files.
  std::vector<std::string> during;
  // The frame passes its own connection to the work and hands back the work's result once
  // everything has been committed.
  auto r = repo::run_import_in_transaction(conn, [&](db::Connection& c) -> Result<ImportResult> {
    // Both places are listed from inside the work, since a copy made and removed around it would
    // leave no trace afterwards.
    for (const fs::path& where : {dir.path(), tmp_root()})
      for (const auto& e : fs::directory_iterator(where)) during.push_back(e.path().filename().string());
    ImportResult out;
    out.notes = q_int(c, "SELECT COUNT(*) FROM notes");
    return out;
  });
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->notes, 1);
  std::sort(during.begin(), during.end());
  // The prefix also covers the companions that SQLite keeps beside a database, such as
  // orvane.db-wal and orvane.db-shm.
  for (const auto& name : during) EXPECT_TRUE(name.starts_with("orvane.db")) << name;
  EXPECT_TRUE(rollback_leftovers().empty());
}

TEST_F(ImportDb, AFailedImportLeavesTheDatabaseRowForRowAndNoCopy) {
  seed();
  // The third task is refused by the database after two were committed.
  exec(
      "CREATE TRIGGER refuse_bad BEFORE INSERT ON tasks WHEN NEW.title = 'Bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  // Taken after the seed and the trigger, so the comparison covers what the import alone did.
  const auto before = content();
  ASSERT_FALSE(before.empty());

  // ABORT in a trigger undoes just the statement that fired it. The tasks One and Two are still in
  // the open transaction at that point, so it is the frame's rollback that must remove them, along
  // with their awards and log entries.
  auto r = repo::import_tasks_csv_in_transaction(conn, project_id, "Title,Done\nOne,x\nTwo,\nBad,\nFour,\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Lỗi cơ sở dữ liệu: refused by test");
  EXPECT_EQ(content(), before);
  EXPECT_TRUE(rollback_leftovers().empty());

  // The same through a Trello board: the project it made goes too.
  auto t = repo::import_trello_in_transaction(conn, R"({"name":"Board","lists":[{"id":"L","name":"Done"}],
                "cards":[{"name":"Fine","idList":"L"},{"name":"Bad","idList":"L"}]})");
  // The board's project is created before its cards are written, so it too is pending when the
  // second card is refused.
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().display(), "Lỗi cơ sở dữ liệu: refused by test");
  EXPECT_EQ(content(), before);
  EXPECT_TRUE(rollback_leftovers().empty());
}

// The frame has work of its own to do after the callback succeeds, and a failure there must undo
// the callback's rows as well, although the callback reported success.
TEST_F(ImportDb, AFailedCleanUpAfterTheWorkUndoesTheImport) {
  seed();
  const auto before = content();
  // The work succeeds but leaves a done task without its award and a trigger
  // that refuses every new award, so the season clean-up fails.
  auto r = repo::run_import_in_transaction(conn, [&](db::Connection& c) -> Result<ImportResult> {
    // The row is inserted by hand as already done, bypassing set_task_done, so no award exists for
    // it. The clean-up therefore tries to add one and meets the trigger below.
    TRY_VOID(
        c.exec("INSERT INTO tasks (id, project_id, title, sort_order, board_column, done_at, created_at, "
               "updated_at) VALUES ('t-new', '" +
               project_id + "', 'Done by hand', 1, 'done', " + std::to_string(kStart) + ", 5, 5)"));
    // The trigger is created inside the same transaction. SQLite rolls back schema changes too, so
    // a proper undo removes it together with the task.
    TRY_VOID(
        c.exec("CREATE TRIGGER refuse_awards BEFORE INSERT ON task_awards "
               "BEGIN SELECT RAISE(ABORT, 'award refused by test'); END"));
    ImportResult out;
    out.tasks = 1;
    return out;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Lỗi cơ sở dữ liệu: award refused by test");
  EXPECT_EQ(content(), before);
  // content() compares the rows of tables and does not list triggers, so the schema needs this
  // check of its own.
  EXPECT_EQ(q_int(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'refuse_awards'"), 0);
  EXPECT_TRUE(rollback_leftovers().empty());
}

TEST_F(ImportDb, DoneRowsEarnTheirTaskAwards) {
  // An empty Done cell leaves the task open, while "x" and "yes" both mean done.
  auto r = repo::import_tasks_csv_in_transaction(conn, project_id, "Title,Done\nOpen,\nFinished,x\nAlso,yes\n");
  ASSERT_TRUE(r) << r.error().display();
  // Joining through the task id shows that each award belongs to a real task, and that the open
  // one has none.
  EXPECT_EQ(q_rows(conn, "SELECT t.title FROM task_awards a JOIN tasks t ON t.id = a.task_id ORDER BY t.sort_order"),
            (std::vector<std::string>{"Finished", "Also"}));
  EXPECT_EQ(q_int(conn, "SELECT COUNT(*) FROM tasks WHERE done_at IS NOT NULL AND board_column = 'done'"), 2);
}

// Every row of every table, with each id of a category, project, task or award written
// as the name it carries, and the device id left out: two databases that did
// the same work compare equal, whatever ids they drew.
std::vector<std::string> content_by_name(db::Connection& c) {
  // Pairs of an id and the readable label that replaces it. The label starts with the kind of row,
  // so a task and a project of the same name stay distinct.
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& row : q_rows(c,
                                "SELECT id, 'project:' || name FROM projects UNION ALL "
                                "SELECT id, 'task:' || title FROM tasks UNION ALL "
                                "SELECT id, 'task_award:' || task_title FROM task_awards UNION ALL "
                                "SELECT id, 'award:' || project_name || milestone FROM project_awards UNION ALL "
                                "SELECT id, 'category:' || name FROM categories")) {
    // The row is split at its first bar, so the id must not contain one; the label may.
    const auto bar = row.find('|');
    names.emplace_back(row.substr(0, bar), row.substr(bar + 1));
  }
  std::vector<std::string> out;
  for (const auto& table :
       q_rows(c,
              "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
              "ORDER BY name")) {
    for (auto row : q_rows(c, "SELECT * FROM \"" + table + "\"")) {
      // Each database carries a device id of its own, so this row differs even when the same work
      // was done.
      if (table == "sync_meta" && row.starts_with("device_id|")) continue;
      // Ids are replaced wherever they occur in the row, which covers references from other tables
      // as well as ids inside longer texts. The search goes on behind the inserted label, so a
      // label that contained the id would not be replaced for ever.
      for (const auto& [id, name] : names)
        for (std::size_t at = row.find(id); at != std::string::npos; at = row.find(id, at + name.size()))
          row.replace(at, id.size(), name);
      out.push_back(table + ": " + row);
    }
  }
  // Sorting has to wait until the ids are replaced: rows ordered by their random ids would stand
  // in a different order in each database.
  std::sort(out.begin(), out.end());
  return out;
}

// The same rows written one by one through create_task and set_task_done,
// in a second database opened the same way, leave the very same content as
// the import: tasks, sort orders, change log, awards, award activity and the
// achievements that 100 done rows reach (tasks_50, points_500).
TEST_F(ImportDb, DoneRowsEarnWhatDoingThemOneByOneEarns) {
  // One list of rows feeds the CSV text, the board and the row-by-row writes, so the three
  // describe the same work.
  struct Row {
    std::string title, due;
    bool done;
  };
  std::vector<Row> rows;
  // The 20 multiples of 6 stay open, which leaves 100 of the 120 rows done, and the 40 multiples
  // of 3 have no due date. Row 7, for example, is done and due on 8/5/2026.
  for (int i = 0; i < 120; ++i)
    rows.push_back({"Việc " + std::to_string(i), i % 3 ? std::to_string(1 + i % 28) + "/5/2026" : "", i % 6 != 0});
  std::string csv = "Title,Due,Done\n";
  // The titles and dates hold neither commas nor quotes, so the cells can be joined without
  // quoting.
  for (const Row& r : rows) csv += r.title + "," + r.due + "," + (r.done ? "x" : "") + "\n";
  std::string board =
      R"({"name": "Bảng", "lists": [{"id": "L1", "name": "Done"}, {"id": "L2", "name": "Làm"}], "cards": [)";
  // Done rows reach that state in two ways: those with an odd number sit in the list named Done,
  // those with an even number are archived cards in the other list. Open rows are unarchived cards
  // in that other list. The day is 10 plus a rest below 18, so it has two digits without padding.
  for (std::size_t i = 0; i < rows.size(); ++i)
    board +=
        std::string(i ? "," : "") + R"({"name": ")" + rows[i].title + R"(", "idList": ")" +
        (rows[i].done && i % 2 ? "L1" : "L2") + R"(", "closed": )" + (rows[i].done && i % 2 == 0 ? "true" : "false") +
        (rows[i].due.empty() ? "" : R"(, "due": "2026-05-)" + std::to_string(10 + i % 18) + R"(T10:00:00Z")") + "}";
  board += "]}";

  // What each source asks of the ordinary operations, row by row.
  struct Case {
    // A source and its counterpart: `import` runs the import under test, and `one_by_one` produces
    // the same content through the ordinary operations. Both receive the fixture-like project,
    // which the Trello pair does not use.
    const char* name;
    std::function<Result<ImportResult>(db::Connection&, const std::string&)> import;
    std::function<void(db::Connection&, const std::string&)> one_by_one;
  };
  // Writes the rows the way a user would, in file order, because the order decides the sort
  // positions and the sequence in the change log.
  auto each_row = [&](db::Connection& c, const std::string& project, bool trello) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      repo::TaskInput in;
      const bool in_done_list = trello && rows[i].done && i % 2;
      // A card outside a done list carries its list's name in front, as in "[Làm] Việc 2", even
      // when it counts as done for being archived. Cards of the done list and CSV rows keep the
      // bare title.
      in.title = trello && !in_done_list ? "[Làm] " + rows[i].title : rows[i].title;
      // The due text goes through the same parser that the import uses, so a difference between
      // the databases points at the writes and not at the reading of dates.
      if (!rows[i].due.empty())
        in.due_at =
            repo::parse_import_date(trello ? "2026-05-" + std::to_string(10 + i % 18) + "T10:00:00Z" : rows[i].due);
      auto task = repo::create_task(c, project, in);
      ASSERT_TRUE(task) << task.error().display();
      // The task is created open and then marked done, since that second step is where awards and
      // activity arise.
      if (rows[i].done) {
        ASSERT_TRUE(repo::set_task_done(c, task->id, true));
      }
    }
  };
  const Case cases[] = {
      {"tasks CSV",
       [&](db::Connection& c, const std::string& project) {
         return repo::import_tasks_csv_in_transaction(c, project, csv);
       },
       [&](db::Connection& c, const std::string& project) { each_row(c, project, false); }},
      {"Trello board",
       [&](db::Connection& c, const std::string&) { return repo::import_trello_in_transaction(c, board); },
       [&](db::Connection& c, const std::string&) {
         // A board brings its own project, so the counterpart must create one of the same name
         // before it writes the cards.
         repo::ProjectInput p;
         p.name = "Bảng";
         auto created = repo::create_project(c, p);
         ASSERT_TRUE(created) << created.error().display();
         each_row(c, created->project.id, true);
       }},
  };
  // A database opened as the program opens it, with the fixture's project
  // and one task done before.
  struct Fresh {
    // Members are destroyed in reverse order, so the connection goes before the folder that holds
    // its file.
    TempDir dir;
    db::Connection conn;
    std::string project;
  };
  // Fills the struct through a reference and returns nothing, because ASSERT can only be used in a
  // function without a result. A failure inside does not stop the test itself.
  auto fresh = [](Fresh& f) {
    auto opened = db::open_database(f.dir.path() / "orvane.db");
    ASSERT_TRUE(opened) << opened.error().display();
    f.conn = std::move(*opened);
    ASSERT_TRUE(repo::repair_awards_at_open(f.conn).empty());
    repo::ProjectInput p;
    p.name = "Website";
    auto project = repo::create_project(f.conn, p);
    ASSERT_TRUE(project);
    f.project = project->project.id;
    // With one task done beforehand, the import has to add to existing totals and sort positions
    // instead of starting from nothing.
    repo::TaskInput in;
    in.title = "Có sẵn";
    auto task = repo::create_task(f.conn, f.project, in);
    ASSERT_TRUE(task);
    ASSERT_TRUE(repo::set_task_done(f.conn, task->id, true));
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fresh imported_db, other_db;
    // Both databases go through identical steps before they part, so whatever differs at the end
    // comes from the import or its counterpart.
    fresh(imported_db);
    fresh(other_db);
    db::Connection& other = other_db.conn;
    auto r = k.import(imported_db.conn, imported_db.project);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->tasks, 120);
    k.one_by_one(other, other_db.project);
    // Makes sure the thresholds were really crossed; otherwise two databases that both missed the
    // achievements would also compare equal.
    EXPECT_EQ(
        q_rows(imported_db.conn, "SELECT id FROM achievements WHERE id IN ('tasks_50', 'points_500') ORDER BY id"),
        (std::vector<std::string>{"points_500", "tasks_50"}));
    // Only the differences, when there are any.
    const auto imported = content_by_name(imported_db.conn), by_one = content_by_name(other);
    std::vector<std::string> only_imported, only_by_one;
    // set_difference needs sorted input, which content_by_name returns. A row cannot be left over
    // on both sides at once, so the two lists are equal just when both are empty.
    std::set_difference(imported.begin(), imported.end(), by_one.begin(), by_one.end(),
                        std::back_inserter(only_imported));
    std::set_difference(by_one.begin(), by_one.end(), imported.begin(), imported.end(),
                        std::back_inserter(only_by_one));
    EXPECT_EQ(only_imported, only_by_one);
    EXPECT_EQ(imported.size(), by_one.size());
  }
}

// Once the work has ended the transaction by itself, the frame cannot keep its promise to undo. It
// must say so instead of returning the work's error as if the data were back to what it was.
TEST_F(ImportDb, AWorkThatCommittedBeforeItFailedNamesBothFailures) {
  seed();
  auto r = repo::run_import_in_transaction(conn, [&](db::Connection& c) -> Result<ImportResult> {
    // Its transaction ended by a commit: nothing is left to undo.
    TRY_VOID(c.exec("COMMIT"));
    return fail(AppError::invalid("boom"));
  });
  ASSERT_FALSE(r);
  // The kind changes as well: the work failed with an invalid-input error, but the combined one is
  // no longer a plain complaint about the input.
  EXPECT_EQ(r.error().kind(), AppError::Kind::Other);
  const std::string text = r.error().display();
  // The check stops at the opening bracket, since what follows is the database's own reason for
  // the failed rollback.
  EXPECT_TRUE(text.starts_with("Import thất bại (Dữ liệu không hợp lệ: boom); hoàn tác cũng thất bại (")) << text;
  EXPECT_TRUE(rollback_leftovers().empty());
}

// The ordinary failure: the work deletes the seeded task and then gives up.
TEST_F(ImportDb, AFailureTheTransactionUndoesLeavesTheDatabaseAsItWas) {
  seed();
  const auto before = content();
  auto r = repo::run_import_in_transaction(conn, [&](db::Connection& c) -> Result<ImportResult> {
    TRY_VOID(c.exec("DELETE FROM tasks"));
    return fail(AppError::invalid("boom"));
  });
  ASSERT_FALSE(r);
  // Because the undo succeeded, the work's own error comes back without any wrapping.
  EXPECT_EQ(r.error().display(), "Dữ liệu không hợp lệ: boom");
  EXPECT_EQ(content(), before);
}

// As in the test with COMMIT, the transaction is gone when the frame wants to undo it. This time
// the changes went with it, so the frame must tell the two apart and report just the work's error.
TEST_F(ImportDb, ATransactionSqliteRolledBackItselfCountsAsUndone) {
  seed();
  const auto before = content();
  auto r = repo::run_import_in_transaction(conn, [&](db::Connection& c) -> Result<ImportResult> {
    TRY_VOID(c.exec("DELETE FROM tasks"));
    // What SQLite does on a full disk: the transaction ends without a commit.
    TRY_VOID(c.exec("ROLLBACK"));
    // The error that a work would return in that situation; it must reach the caller unchanged.
    return fail(AppError::invalid("database or disk is full"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Dữ liệu không hợp lệ: database or disk is full");
  EXPECT_EQ(content(), before);
}

// The copy an older version took before an import: put back only when the
// live database has not changed since, else removed with the data kept.
TEST_F(ImportDb, AStartSettlesACopyAnOlderVersionLeft) {
  seed();
  const auto before = content();
  const fs::path folder = dir.path() / ".import-rollback-old1";
  // Builds the folder as an interrupted import would have left it, with a complete copy of the
  // current database in it. It is called before each of the three parts, since each recovery
  // removes the folder.
  auto leave_copy = [&] {
    fs::create_directories(folder);
    ASSERT_TRUE(db::backup_to_file(conn, folder / "rollback.db"));
    ASSERT_TRUE(db::leave_wal(folder / "rollback.db"));
  };
  // Unchanged since: the copy is the data as it was, and goes back.
  leave_copy();
  // The live files are dated five seconds before the copy, because the steps that made them are
  // too close together for the file times to be relied on.
  auto mtime = fs::last_write_time(folder / "rollback.db");
  for (const char* side : {"orvane.db", "orvane.db-wal"})
    if (fs::exists(dir.path() / side)) fs::last_write_time(dir.path() / side, mtime - std::chrono::seconds(5));
  // Recovery reports what it did as warnings for the user; the one expected here says that the
  // interrupted import was undone.
  EXPECT_EQ(repo::recover_interrupted_imports(conn, dir.path()),
            std::vector<std::string>{"Lần nhập dữ liệu bị gián đoạn đã được hoàn tác: dữ liệu vẫn như trước khi nhập"});
  EXPECT_EQ(content(), before);
  EXPECT_TRUE(rollback_leftovers().empty());

  // A note written after the copy (a failed import, then the user's write):
  // it stays, and the copy goes.
  leave_copy();
  // This row is missing from the copy, so putting the copy back would lose it.
  exec("INSERT INTO notes (id, title, body, created_at, updated_at) VALUES ('n-after', 'Viết sau', '', 9, 9)");
  // Within one tick of the file clock the write carries the copy's own time.
  mtime = fs::last_write_time(folder / "rollback.db");
  // Equal times must not pass for "unchanged". When the order cannot be told, keeping the live
  // data is the choice that loses nothing.
  for (const char* side : {"orvane.db", "orvane.db-wal"})
    if (fs::exists(dir.path() / side)) fs::last_write_time(dir.path() / side, mtime);
  auto warned = repo::recover_interrupted_imports(conn, dir.path());
  ASSERT_EQ(warned.size(), 1u);
  // The warning still appears, in other words: the copy was deleted and not restored.
  EXPECT_TRUE(warned[0].starts_with("Đã xóa bản sao của một lần nhập dữ liệu bị gián đoạn mà không khôi phục"))
      << warned[0];
  EXPECT_EQ(q_text(conn, "SELECT title FROM notes WHERE id = 'n-after'"), "Viết sau");
  EXPECT_TRUE(rollback_leftovers().empty());

  // The change log alone tells as much when the clock says otherwise.
  leave_copy();
  // The live files are again dated before the copy, so by time alone nothing has changed. The
  // additional log entry has to be enough to keep the live data.
  exec("INSERT INTO change_log (entity, entity_id, op, created_at) VALUES ('note', 'n-after', 'update', 10)");
  mtime = fs::last_write_time(folder / "rollback.db");
  for (const char* side : {"orvane.db", "orvane.db-wal"})
    if (fs::exists(dir.path() / side)) fs::last_write_time(dir.path() / side, mtime - std::chrono::seconds(5));
  warned = repo::recover_interrupted_imports(conn, dir.path());
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_TRUE(warned[0].starts_with("Đã xóa bản sao")) << warned[0];
  // The entry would be gone if the copy had been put back.
  EXPECT_EQ(q_int(conn, "SELECT COUNT(*) FROM change_log WHERE entity_id = 'n-after'"), 1);
}

// A copy that was cut short lies under another name than a finished one and cannot be restored.
TEST_F(ImportDb, AStartRemovesARollbackFolderWithoutAWholeCopy) {
  const auto before = content();
  fs::create_directories(dir.path() / ".import-rollback-abc123");
  write_bytes(dir.path() / ".import-rollback-abc123" / "rollback.partial", "cut short");
  // Nothing was lost and nothing was restored, so the folder is cleared away without a warning to
  // the user.
  EXPECT_TRUE(repo::recover_interrupted_imports(conn, dir.path()).empty());
  EXPECT_TRUE(rollback_leftovers().empty());
  EXPECT_EQ(content(), before);
}

// ------------------------------------------------------------- tasks CSV

TEST_F(ImportDb, TasksCsvHeadersInVietnameseAndEnglish) {
  // The expected rows have the form that tasks() returns, ordered by sort position, so they also
  // check that tasks keep the order of the file.
  struct Case {
    const char* csv;
    std::vector<std::string> tasks;  // title|due|column|done
  };
  const std::string noon = std::to_string(kNoon15Jan2024);
  // Headers and done words match without regard to case, blanks around them or Vietnamese accents,
  // so "tieu de" serves as well as "TIÊU ĐỀ". A due text that cannot be read leaves the task
  // without a date but does not drop it. When no header is recognised, the first line becomes a
  // task itself, as "Task Name" does.
  const Case cases[] = {
      {"Công Việc,Hạn,Hoàn thành\nViết báo cáo,15/01/2024,X\n", {"Viết báo cáo|" + noon + "|done|1"}},
      {"CÔNG VIỆC,HẠN,HOÀN THÀNH\nA,15/01/2024,ĐÃ XONG\n", {"A|" + noon + "|done|1"}},
      {"TIÊU ĐỀ,DEADLINE,STATUS\nA,2024-01-15,In progress\nB,,Đã Xong\n", {"A|" + noon + "|todo|0", "B|-|done|1"}},
      {"tieu de,han,hoan thanh\nA,1700000000,1\nB,x,da xong\n", {"A|1700000000000|done|1", "B|-|done|1"}},
      {"  Title  ,Due Date,Completed\nA,,Yes\nB,, DONE \nC,,No\nD,,0\nE,,false\nF,,\nG,,True\n",
       {"A|-|done|1", "B|-|done|1", "C|-|todo|0", "D|-|todo|0", "E|-|todo|0", "F|-|todo|0", "G|-|done|1"}},
      {"Task,Date,Complete\nA,15.01.2024,complete\nB,,hoàn thành\nC,,HOAN THANH\n",
       {"A|" + noon + "|done|1", "B|-|done|1", "C|-|done|1"}},
      {"Name,DUE,done\nA,2024-13-01,y\n", {"A|-|done|1"}},
      // Header texts match whole: nothing here is a header, so every row is a task.
      {"Task Name,Due At\nfirst,15/01/2024\n", {"Task Name|-|todo|0", "first|-|todo|0"}},
      // The leftmost title column, wherever it stands.
      {"Deadline,Name,Name\n15/01/2024,Real,Second\n", {"Real|" + noon + "|todo|0"}},
      // Only a due column: titles from the first column, even when it is that column.
      {"Due,Other\n15/01/2024,x\n", {"15/01/2024|" + noon + "|todo|0"}},
      // Short rows: missing cells give no due and an open task; no title cell, no task.
      {"Notes,Title,Due,Done\nn1,short\nn2\nn3,full,15/01/2024,x\nn4,  ,15/01/2024,x\n",
       {"short|-|todo|0", "full|" + noon + "|done|1"}},
      // A leading byte-order mark does not hide the first header.
      {"\xEF\xBB\xBFTitle,Due\r\nA,15/01/2024\r\n", {"A|" + noon + "|todo|0"}},
      {"\xEF\xBB\xBF\"Tên công việc\",x\r\nA,b\r\n", {"Tên công việc|-|todo|0", "A|-|todo|0"}},
  };
  for (const auto& c : cases) {
    // Clears the tasks of the previous case, since tasks() lists everything in the project.
    exec("DELETE FROM tasks");
    auto r = repo::import_tasks_csv_in_transaction(conn, project_id, c.csv);
    ASSERT_TRUE(r) << c.csv << ": " << r.error().display();
    EXPECT_EQ(r->projects, 0);
    // The reported count must agree with the rows written, so skipped lines, such as one with a
    // blank title, are not counted.
    EXPECT_EQ(r->tasks, static_cast<int64_t>(c.tasks.size())) << c.csv;
    EXPECT_EQ(r->notes, 0);
    EXPECT_EQ(tasks(), c.tasks) << c.csv;
  }
  EXPECT_TRUE(rollback_leftovers().empty());
}

TEST_F(ImportDb, TasksCsvRefusals) {
  seed();
  // A project in the trash: its row exists, yet the import must treat it like an id that was never
  // used.
  exec("INSERT INTO projects (id, name, created_at, updated_at, deleted_at) VALUES ('gone', 'Old', 1, 1, 2)");
  const auto before = content();
  struct Case {
    std::string project;
    const char* csv;
    const char* error;
  };
  const Case cases[] = {
      {project_id, "", "Dữ liệu không hợp lệ: File CSV không có dữ liệu"},
      {project_id, "\xEF\xBB\xBF\n ,\r\n", "Dữ liệu không hợp lệ: File CSV không có dữ liệu"},
      {project_id, "Title,Due,Done\n", "Dữ liệu không hợp lệ: File CSV không có dòng task nào hợp lệ"},
      {project_id, "Title,Due\n ,15/01/2024\n", "Dữ liệu không hợp lệ: File CSV không có dòng task nào hợp lệ"},
      // Rows read before an unclosed quote are undone with the rest.
      {project_id, "Title\nMua sữa\n\"Gọi điện\nĐi chợ\n",
       "Dữ liệu không hợp lệ: File CSV có dấu ngoặc kép (\") mở ở dòng 3 mà không được đóng"},
      {project_id, "\"Title\nA\n",
       "Dữ liệu không hợp lệ: File CSV có dấu ngoặc kép (\") mở ở dòng 1 mà không được đóng"},
      {"nope", "A\nB\n", "Không tìm thấy dữ liệu (project nope)"},
      {"gone", "Title\nA\n", "Không tìm thấy dữ liệu (project gone)"},
  };
  for (const auto& c : cases) {
    auto r = repo::import_tasks_csv_in_transaction(conn, c.project, c.csv);
    ASSERT_FALSE(r) << c.csv;
    EXPECT_EQ(r.error().display(), c.error) << c.csv;
    // The snapshot is compared after each case, so a refusal that leaves a row behind is blamed on
    // the right input.
    EXPECT_EQ(content(), before) << c.csv;
  }
  EXPECT_TRUE(rollback_leftovers().empty());
}

TEST_F(ImportDb, CsvOfAnotherSeparatorIsRefusedNamingItAndWritesNothing) {
  seed();
  const auto before = content();
  // No file name is passed in this test, so the message speaks of the file without naming it.
  constexpr const char* kSemicolon =
      "Dữ liệu không hợp lệ: File CSV dùng dấu chấm phẩy (;) để ngăn cách các cột; hãy lưu lại file với dấu phẩy "
      "(,) làm dấu ngăn cách rồi nhập lại";
  constexpr const char* kTab =
      "Dữ liệu không hợp lệ: File CSV dùng dấu tab để ngăn cách các cột; hãy lưu lại file với dấu phẩy (,) làm dấu "
      "ngăn cách rồi nhập lại";
  struct Case {
    const char* csv;
    const char* error;
  };
  // In the second case a byte-order mark and an empty line come before the header, and neither may
  // hide the separator.
  const Case cases[] = {
      {"Title;Due;Done\nMua sữa;15/01/2024;x\nGọi điện;;\n", kSemicolon},
      {"\xEF\xBB\xBF\r\nTên;Trạng thái\r\nKế hoạch;Xong\r\n", kSemicolon},
      {"Title\tDue\nMua sữa\t15/01/2024\n", kTab},
      // A header of one column with both: the semicolon is named.
      {"Title;Due\tDone\nA;B\n", kSemicolon},
  };
  for (const auto& c : cases) {
    auto tasks = repo::import_tasks_csv_in_transaction(conn, project_id, c.csv);
    ASSERT_FALSE(tasks) << c.csv;
    EXPECT_EQ(tasks.error().display(), c.error) << c.csv;
    // The Notion import must refuse with the same words as the tasks import, since both tell the
    // separator by the same rule.
    auto notes = repo::import_notion_in_transaction(conn, c.csv);
    ASSERT_FALSE(notes) << c.csv;
    EXPECT_EQ(notes.error().display(), c.error) << c.csv;
    EXPECT_EQ(content(), before) << c.csv;
  }
  EXPECT_TRUE(rollback_leftovers().empty());

  // Commas with a semicolon or a tab inside a cell, or a one-column file
  // without either, are ours.
  for (const char* csv : {"Title,Note\nMua sữa;bánh,x\n", "Title\nMua sữa; bánh\n", "Title,Due\nA\tB,\n"}) {
    // The detector is asked directly as well, so that a wrong verdict can be told from an import
    // that fails for another reason.
    EXPECT_FALSE(repo::foreign_csv_separator(csv)) << csv;
    auto r = repo::import_tasks_csv_in_transaction(conn, project_id, csv);
    EXPECT_TRUE(r) << csv << ": " << r.error().display();
  }
}

// The separator is told by the rows, not by the header alone: each shape
// both ways, for the tasks and the Notion import, with the file named.
TEST_F(ImportDb, AnotherSeparatorIsToldByTheRows) {
  seed();
  // Nine fields to a line, with no comma anywhere. The header below has nine fields too but holds
  // one comma, so looking at the header alone could mislead.
  const std::string hungarian_line = "Uj-agrárius  Kft.;2942;Nagyigmánd;József A. utca 45.;EMVA-ból önálló;x;y;z;w\n";
  std::string hungarian = "Név;Irsz;Település;Cím;Forrás, megjegyzés;a;b;c;d\n";
  for (int i = 0; i < 60; ++i) hungarian += hungarian_line;
  // Thirty rows of two fields and no header, so nothing but the rows themselves points to the
  // separator.
  std::string codes;
  for (int i = 1; i <= 30; ++i) codes += std::to_string(i) + ";Legislators\n";
  struct Case {
    const char* what;
    std::string csv;
    const char* refused;  // the separator named, or nullptr: imported
    int64_t tasks, notes;
  };
  const char* kSemi = "dấu chấm phẩy (;)";
  const char* kTab = "dấu tab";
  // For accepted files the two counts can differ by one. The Notion import takes the first line as
  // a header in any case, while the tasks import counts it as a task unless it recognises a
  // header. The list starting with "Việc" therefore gives 4 tasks but 3 notes, and the one
  // starting with "Title,Note" gives 3 of each.
  const Case cases[] = {
      {"';' rows, a comma in the header", "Tên;Thành phố, vùng;Mã\nAn;Huế;1\nBình;Vinh;2\nChi;Hà Nội;3\n", kSemi, 0, 0},
      {"a real ';' export with commas in some lines", hungarian, kSemi, 0, 0},
      {"';' rows under a bare word", "SEQUENTIAL\n1;Mua sữa;x\n2;Gọi điện;\n3;Đi chợ;x\n", kSemi, 0, 0},
      {"two-field code rows", codes, kSemi, 0, 0},
      {"tab rows", "Title\tDue\tDone\nA\t15/01/2024\tx\nB\t\t\n", kTab, 0, 0},
      {"one column, ';' inside quotes in the first line", "\"Mua sữa; trứng\"\nBánh mì\nGạo\n", nullptr, 3, 2},
      {"one column, ';' in one line only", "Việc\nMua sữa; trứng\nBánh mì\nGạo\n", nullptr, 4, 3},
      {"one-column Notion header with ';'", "\"Name;Status\"\nPlan;Done\nOther\n", nullptr, 3, 2},
      {"commas, ';' in some cells", "Title,Note\nMua sữa;bánh,x\nGọi;điện;ngay,y\nĐi chợ,z\n", nullptr, 3, 3},
      {"'#'-separated", "Title#Due\nMua sữa#x\nGọi điện#y\n", "dấu thăng (#)", 0, 0},
      {"a header with ';' in one cell, comma rows", "Name;Alias,Status\nAn,x\nBình,y\nChi,z\n", nullptr, 3, 3},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, because the accepted files before it have added tasks and notes.
    const auto before = content();
    auto tasks = repo::import_tasks_csv_in_transaction(conn, project_id, c.csv, "danh sách.csv");
    auto notes = repo::import_notion_in_transaction(conn, c.csv, "danh sách.csv");
    if (c.refused) {
      // The file name handed to the import appears in the message, so someone who imports several
      // files knows which one to save again.
      const std::string error =
          std::string("Dữ liệu không hợp lệ: File CSV danh sách.csv dùng ") + c.refused +
          " để ngăn cách các cột; hãy lưu lại file với dấu phẩy (,) làm dấu ngăn cách rồi nhập lại";
      ASSERT_FALSE(tasks) << c.what;
      EXPECT_EQ(tasks.error().display(), error) << c.what;
      ASSERT_FALSE(notes) << c.what;
      EXPECT_EQ(notes.error().display(), error) << c.what;
      EXPECT_EQ(content(), before) << c.what;
    } else {
      ASSERT_TRUE(tasks) << c.what << ": " << tasks.error().display();
      EXPECT_EQ(tasks->tasks, c.tasks) << c.what;
      ASSERT_TRUE(notes) << c.what << ": " << notes.error().display();
      EXPECT_EQ(notes->notes, c.notes) << c.what;
    }
  }
  // One comma record whose quoted cell holds tabs and a line break: the tab
  // reading cuts that cell and leaves its quotes stray, so it may not compete.
  const std::string lone = "\xEF\xBB\xBFtrướ,\"An\tAn\nXong\tBình\"\n";
  // The whole text is one record, and its first cell is no known header, so it becomes a single
  // task.
  auto task = repo::import_tasks_csv_in_transaction(conn, project_id, lone, "một dòng.csv");
  ASSERT_TRUE(task) << task.error().display();
  EXPECT_EQ(task->tasks, 1);
  // For Notion the same single record is the header, and no data row is left. The complaint is
  // about that and not about a foreign separator.
  auto note = repo::import_notion_in_transaction(conn, lone, "một dòng.csv");
  ASSERT_FALSE(note);
  EXPECT_EQ(note.error().display(),
            "Dữ liệu không hợp lệ: File Notion CSV cần hàng tiêu đề và ít nhất một dòng dữ liệu");
}

// Real spreadsheets through both CSV commands, as the page sends them: each
// file of another separator is refused naming it, with the database, the data
// folder and the temporary folder as they were; each comma file comes in.
class CsvCommands : public ImportDb {
 protected:
  // The base creates the database and its project first, then the connection moves into the
  // AppState. From here on the fixture's own `conn` must not be used; the tests read through
  // `state`.
  void SetUp() override {
    ImportDb::SetUp();
    fs::create_directories(in());
    state = std::make_unique<AppState>(dir / "orvane.db", dir / "attachments", dir / "backups", std::move(conn), true);
  }
  // The state owns the connection, so it is released before the base takes down what lies beneath
  // it.
  void TearDown() override {
    state.reset();
    ImportDb::TearDown();
  }
  // Beside the redirected temporary folder, not in it, and outside the data folder, so the input
  // files do not appear in the listings that the test compares.
  fs::path in() const { return tmp.path() / "in"; }
  // Reads through the state's lock, which is held until the whole content has been collected.
  std::vector<std::string> rows() { return database_content(**state->db.lock()); }
  std::unique_ptr<AppState> state;
};

// Joins the lines for 1 to n, both included, so the generated rows count from 1.
std::string repeated(int n, const std::function<std::string(int)>& line) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += line(i);
  return out;
}

// Each file goes to disk and through both commands, so the test covers reading, telling the
// separator, importing and the wording of the answer together.
TEST_F(CsvCommands, SeparatorsOfRealSpreadsheets) {
  auto uses = [](const std::string& file, const char* separator) {
    return "Dữ liệu không hợp lệ: File CSV " + file + " dùng " + separator +
           " để ngăn cách các cột; hãy lưu lại file với dấu phẩy (,) làm dấu ngăn cách rồi nhập lại";
  };
  // The same prefix as for other unreadable files, followed by the name and the byte that gave it
  // away.
  auto not_text = [](const std::string& file, const char* why) {
    return "Dữ liệu không hợp lệ: Không đọc được file (cần văn bản UTF-8): " + file + " " + why;
  };
  const char* kSemi = "dấu chấm phẩy (;)";
  const char* kTab = "dấu tab";
  const char* kBar = "dấu gạch đứng (|)";
  const char* kHash = "dấu thăng (#)";
  auto n = [](int i) { return std::to_string(i); };
  // A measurement file: decimal commas, each row split by the comma into one
  // width too.
  const std::string measured =
      repeated(20, [&](int i) { return n(i) + ",000000 ; 2,0" + n(i) + "582E+05 ; 3," + n(i % 10) + "\n"; });
  std::string wide_header, wide_row;
  // Sixteen columns of words. The case that uses them adds a separator and a quoted line break to
  // the row, which makes it 17 cells wide against the header's 16.
  for (int i = 1; i <= 16; ++i) {
    wide_header += (i > 1 ? ";" : "") + ("Cột " + n(i));
    wide_row += (i > 1 ? ";" : "") + ("giá trị " + n(i));
  }
  std::string utf16;
  // Every character here is ASCII, so putting a zero byte before each gives big-endian UTF-16.
  // Dropping the first zero and adding one at the end turns it into little-endian, which moves the
  // first NUL from position 0 to 1.
  for (char c : std::string("Title;Due\nA;B\nC;D\n")) utf16 += std::string(1, '\0') + c;
  // Three rows of 1,200 cells.
  auto wide = [&](char sep) {
    // With 1,200 cells the rows are wider than the reader accepts. A foreign separator must still
    // be recognised and named, while the comma version is refused for its width.
    std::string row;
    for (int i = 1; i <= 1200; ++i) row += (i > 1 ? std::string(1, sep) : "") + "ô " + n(i);
    return row + "\n" + row + "\n" + row + "\n";
  };
  // An empty `refused` means that the file comes in, and the two counts matter only then; they
  // stay at 0 for the refused files.
  struct Case {
    const char* what;
    std::string file, text;
    std::string refused;  // the answer, or empty: imported
    int64_t tasks = 0, notes = 0;
  };
  // The cases come in pairs that pull in opposite directions: files separated by something else
  // whose cells hold commas, and comma files whose cells hold ';' or '|'. The measurements show
  // why counting is not enough: a row like "3,000000 ; 2,03582E+05 ; 3,3" splits evenly into four
  // cells by the comma and three by the semicolon. A change to the scoring that mends one side
  // should be run against the other.
  const Case cases[] = {
      {"a German grade sheet: a mark, decimal commas", "Noten.csv",
       "\xEF\xBB\xBFName;Prüfung1;Prüfung2;Prüfung3\r\nAnna;1,5;33,33;15,55\r\nBen;2,3;12,5;7\r\n"
       "Cem;1,7;28;9,25\r\nDora;3,0;19,75;11\r\nEmil;2;30,5;14,5\r\n",
       uses("Noten.csv", kSemi)},
      {"measurements without a header", "Messung.csv", measured, uses("Messung.csv", kSemi)},
      {"measurements under a header", "Messung2.csv", "Zeit ; Druck ; Temperatur\n" + measured,
       uses("Messung2.csv", kSemi)},
      {"comma lists in a cell", "nhóm.csv", "1;3,4,5\n2;6,7,8\n3;9,10,11\n4;12,13,14\n", uses("nhóm.csv", kSemi)},
      {"';' rows, a comma inside one cell of each", "địa chỉ.csv",
       "An;Huế, Việt Nam;Xong\nBình;Vinh, Nghệ An;Chưa\nChi;Hà Nội, Việt Nam;Xong\n", uses("địa chỉ.csv", kSemi)},
      {"code with commas", "accounts.csv",
       "id;name;code\n1;A;Account.create(:name=>'A',:parent=>'1')\n2;B;Account.create(:name=>'B',:parent=>'1')\n"
       "3;C;Account.create(:name=>'C',:parent=>'2')\n",
       uses("accounts.csv", kSemi)},
      {"WKT geometry", "geo.csv",
       "id;name;geom\n1;Park;POLYGON((48.7 9.1, 48.8 9.2, 48.9 9.1, 48.7 9.1))\n"
       "2;Lake;POLYGON((48.1 9.0, 48.2 9.3, 48.3 9.0, 48.1 9.0))\n3;Road;LINESTRING(48.7 9.1, 48.8 9.2)\n",
       uses("geo.csv", kSemi)},
      {"JSON lists in a tab file", "thẻ.tsv", "id\tname\ttags\n1\tAn\t[1,2,3]\n2\tBình\t[4,5]\n3\tChi\t[]\n",
       uses("thẻ.tsv", kTab)},
      {"four records, two of one width, a comment line", "tuần.csv",
       "# Báo cáo tuần\nTên;Số;Ghi chú\nAn;1\nBình;2;xong\n", uses("tuần.csv", kSemi)},
      {"16 columns, one row of 17 with a quoted line break", "rộng.csv", wide_header + "\n" + wide_row + ";\"\n\"\n",
       uses("rộng.csv", kSemi)},
      {"half the records ';' rows, half free lines", "tháng 5.csv",
       "Báo cáo tháng 5\nTên;Số\nLập bởi An\nBình;2\nXem trang sau\nChi;3\n", uses("tháng 5.csv", kSemi)},
      {"as many ';' rows as tab rows: the ';' is named", "lẫn.csv", "Tên;Số\nAn;1\nBình\t2\nChi\t3\n",
       uses("lẫn.csv", kSemi)},
      // Half of the first 50 records are ';' rows; the 51st is a free line.
      {"the sample: fifty records", "dài.csv",
       repeated(25, [&](int i) { return "Dòng ghi chú " + n(i) + "\n"; }) +
           repeated(25, [&](int i) { return "Việc " + n(i) + ";" + n(i) + "\n"; }) +
           repeated(30, [&](int i) { return "Ghi chú cuối " + n(i) + "\n"; }),
       uses("dài.csv", kSemi)},
      {"UTF-16 without a mark, big-endian", "utf16.csv", utf16, not_text("utf16.csv", "có byte NUL ở vị trí 0")},
      {"UTF-16 without a mark, little-endian", "utf16le.csv", utf16.substr(1) + std::string(1, '\0'),
       not_text("utf16le.csv", "có byte NUL ở vị trí 1")},
      // '#' or '|' explaining the file best is named, never read as junk.
      {"'#'-separated, ';' in its cells", "thuộc tính.csv", "id#data#name\n1#a:1;b:2#Foo\n2#c:3;d:4#Bar\n",
       uses("thuộc tính.csv", kHash)},
      {"'|'-separated, ';' in its cells", "ống.csv", "Title|Tags\nA|x;y\nB|u;v\n", uses("ống.csv", kBar)},
      {"commas, one ';' in every row's free text", "việc.csv",
       "Việc 1,gọi A; rồi B lúc 3 giờ\nViệc 2,gọi C; rồi D lúc 4 giờ\nViệc 3,gọi E; rồi F lúc 5 giờ\n", "", 3, 2},
      {"commas, free text of two to four ';' parts", "việc3.csv",
       "Việc 1,gọi A; rồi B\nViệc 2,gọi C; rồi D; xong\nViệc 3,gọi E; rồi F; hỏi G; xong\n", "", 3, 2},
      {"the same under a header", "việc2.csv",
       "Tiêu đề,Ghi chú\nViệc 1,gọi A; rồi B lúc 3 giờ\nViệc 2,gọi C; rồi D lúc 4 giờ\n", "", 2, 2},
      {"commas, ';' inside quoted cells", "ghi chú.csv",
       "Title,Note\n\"Mua sữa; trứng\",\"gọi; nhắn\"\nBánh,\"a; b; c\"\n", "", 2, 2},
      {"a Notion export, ';' lists in quotes", "notion.csv",
       "Tên,Thẻ,Trạng thái\nKế hoạch,\"ui; web; mobile\",Xong\nBáo cáo,\"api; docs\",Chưa\n", "", 3, 2},
      {"one column, ';' in one line", "danh sách.csv", "Việc cần làm\nMua sữa; trứng\nBánh mì\nGạo\n", "", 4, 3},
      {"two lines, one with ';'", "hai dòng.csv", "Mua sữa; trứng\nBánh mì\n", "", 2, 1},
      {"commas, decimal points", "giá.csv", "Title,Price,Due\nSữa,1.5,15/01/2024\nBánh,2.25,16/01/2024\n", "", 2, 2},
      // Long titles beside ';' lists, e-mail lists, every cell a list: commas.
      {"long titles, ';' tag lists", "thẻ.csv",
       "Title,Tags\nChuẩn bị báo cáo tài chính quý ba cho ban giám đốc,mua hàng; gấp; kế toán\n"
       "Liên hệ nhà cung cấp về đơn hàng thiết bị văn phòng,mua hàng; kế toán\n"
       "Kiểm tra hợp đồng thuê kho trước khi gia hạn năm sau,gấp; pháp lý\n",
       "", 3, 3},
      {"e-mail lists", "giao.csv",
       "Title,Assignees\nSoạn thảo kế hoạch truyền thông cho sự kiện ra mắt,an@example.com; binh@example.com\n"
       "Cập nhật tài liệu hướng dẫn sử dụng phiên bản mới,chi@example.com\n",
       "", 2, 2},
      {"every cell a ';' list", "lists.csv", "col1,col2\n1;2;3,4;5;6\na;b;c,d;e;f\n", "", 3, 2},
      {"a one-column list with ';' in some lines", "chợ.csv", "Title\nMua sữa; bánh mì\nGọi mẹ; hỏi thăm\nĐi chợ\n", "",
       3, 3},
      {"a one-column list, ';' without spaces in some lines", "chợ2.csv",
       "Title\nMua sữa;bánh mì\nGọi mẹ;hỏi thăm;gấp\nĐi chợ\n", "", 3, 3},
      // One record of another separator is refused, however it is laid out.
      {"a header-only ';' export", "export.csv", "priority;Subject;start_date;parent;status;assigned_to\n",
       uses("export.csv", kSemi)},
      {"one ';' record over three lines", "một.csv", "Họp nhóm;\"Phòng 2\nTầng 3\nToà A\";15/01/2024;x\n",
       uses("một.csv", kSemi)},
      {"'|' lists in the last column of a ';' file", "đài.csv",
       "1;Orange VUHF;K6CF AnhmHlls|W6ABC Oakland|N6XYZ Hayward\n2;Bay UHF;W6DEF Hills|K6GHI Berkeley\n"
       "3;Coast;N6JKL Marin|W6MNO Napa|K6PQR Sonoma|W6STU Vallejo\n4;Valley;K6VWX Fresno\n",
       uses("đài.csv", kSemi)},
      // Few records, many list columns: the readings score close.
      {"two short comma records, a quoted cell with a quote, a ';' list", "ngắn.csv",
       "x,\"Đã gửi\"\"A1\",Đã gửi;Đã gửi;sau\ny,\"Huế\"\"B\",mới;gấp;An\n", "", 2, 1},
      {"one ';' record, '|' lists, a quoted ';'", "lẻ.csv",
       "hợp đồng gửi Nguyễn. tra khách gửi, tuần Văn báo;3|l|gửi về;;https://example.com/529;;0|8|x;"
       "\"Huế;Hà Nội\";Nguy|hàng điện|điện|Bình\n",
       uses("lẻ.csv", kSemi)},
      {"one ';' record, a '|' list", "lẻ2.csv", "gửi Văn điện báo;s|Bình|hợp đồng|8\n", uses("lẻ2.csv", kSemi)},
      {"one tab record, a '|' list", "lẻ.tsv", "báo cho tra, khách, gọi mua\t2|tra|6|Xong\n", uses("lẻ.tsv", kTab)},
      {"four tab records, a '|' list", "bốn.tsv",
       "Huế\t9|4|8|7\nXong\t8|N|7\ngấp\tt|kiểm lại|kiểm|Bình\nXong\tbáo về|3|Nguyễn cho|Hà Nội\n",
       uses("bốn.tsv", kTab)},
      {"a ';' file of 1,200 columns", "rộng1200.csv", wide(';'), uses("rộng1200.csv", kSemi)},
      {"a tab file of 1,200 columns", "rộng1200.tsv", wide('\t'), uses("rộng1200.tsv", kTab)},
      {"free lines, then a ';' row of 1,200 cells", "dòng rộng.csv",
       "Báo cáo tuần\nLập bởi An\n" + wide(';').substr(0, wide(';').find('\n') + 1), uses("dòng rộng.csv", kSemi)},
      {"a comma file of 1,200 columns", "rộng1200c.csv", wide(','),
       "Dữ liệu không hợp lệ: File CSV có dòng quá 1000 cột"},
  };
  // What a command answered: its counts, or its refusal.
  auto answer = [](const Result<ImportResult>& r) {
    // Turns either outcome into one text, so that a file wrongly accepted or refused shows up in a
    // readable comparison.
    return r ? "tasks " + std::to_string(r->tasks) + ", notes " + std::to_string(r->notes) : r.error().display();
  };
  for (const auto& c : cases) {
    const fs::path path = in() / c.file;
    write_bytes(path, c.text);
    // The snapshots are taken after the input is written and before either command runs, so one
    // comparison at the end covers both commands.
    const auto before = rows();
    const auto data = names_under(dir.path());
    const auto temp = names_under(tmp_root());
    const std::string what = std::string("case: ") + c.what;
    const bool refused = !c.refused.empty();
    // The tasks command reports no notes and the Notion command below reports no tasks, so each
    // count also shows that the right kind of row was made.
    EXPECT_EQ(answer(commands::import_tasks_csv(*state, project_id, path.string())),
              refused ? c.refused : "tasks " + std::to_string(c.tasks) + ", notes 0")
        << what;
    EXPECT_EQ(answer(commands::import_notion_csv(*state, path.string())),
              refused ? c.refused : "tasks 0, notes " + std::to_string(c.notes))
        << what;
    if (refused) {
      // A refusal must leave three things alone: the rows, the files in the data folder and the
      // temporary folder.
      EXPECT_EQ(rows(), before) << what;
      EXPECT_EQ(names_under(dir.path()), data) << what;
      EXPECT_EQ(names_under(tmp_root()), temp) << what;
    }
  }
}

// --------------------------------------------------------------- Trello

// A board export in the shape Trello writes: lists (one archived, one without
// a name, one repeated id), labels, checklists, actions and members, cards
// with descriptions, due dates, labels and checklists, archived cards.
constexpr const char* kBoard = R"({
  "id": "65a1f0c2e4b0a1b2c3d4e5f6",
  "name": "  Website relaunch  ",
  "desc": "Q1 launch of the new site",
  "closed": false,
  "url": "https://example.invalid/b/abc/website-relaunch",
  "prefs": {"permissionLevel": "private", "background": "blue"},
  "labels": [
    {"id": "lab1", "idBoard": "65a1f0c2e4b0a1b2c3d4e5f6", "name": "frontend", "color": "green"},
    {"id": "lab2", "idBoard": "65a1f0c2e4b0a1b2c3d4e5f6", "name": "urgent", "color": "red"}
  ],
  "lists": [
    {"id": "L1", "name": "Backlog", "closed": false, "pos": 16384, "idBoard": "65a1f0c2e4b0a1b2c3d4e5f6"},
    {"id": "L2", "name": "Doing", "closed": false, "pos": 32768},
    {"id": "L3", "name": "  DONE ", "closed": false, "pos": 49152},
    {"id": "L4", "name": "Ý tưởng cũ", "closed": true, "pos": 65536},
    {"id": "L5", "closed": false, "pos": 81920},
    {"id": "", "name": "No id"},
    {"name": "Missing id"},
    {"id": "L2", "name": "Đang làm", "closed": false, "pos": 98304}
  ],
  "cards": [
    {"id": "c1", "name": "Design header", "idList": "L1", "closed": false,
     "desc": "Logo left, menu right.\n\nSee the mock-up.", "due": "2024-01-15T10:30:00.000Z", "dueComplete": false,
     "idLabels": ["lab1"], "labels": [{"id": "lab1", "name": "frontend", "color": "green"}],
     "idChecklists": ["k1"], "pos": 16384, "shortUrl": "https://example.invalid/c/x1"},
    {"id": "c2", "name": "Viết nội dung trang chủ", "idList": "L2", "closed": false, "due": null, "desc": ""},
    {"id": "c3", "name": " Set up CI ", "idList": "L3", "closed": false, "due": "2024-02-01T00:00:00.000Z",
     "dueComplete": true, "idChecklists": ["k2"]},
    {"id": "c4", "name": "Dark mode", "idList": "L4", "closed": false},
    {"id": "c5", "name": "Old banner", "idList": "L1", "closed": true, "labels": [{"id": "lab2", "name": "urgent"}]},
    {"id": "c6", "name": "   ", "idList": "L1", "closed": false},
    {"id": "c7", "idList": "L1", "closed": false},
    {"id": "c8", "name": "Orphan", "idList": "ZZZ", "closed": false},
    {"id": "c9", "name": "In a list without a name", "idList": "L5"},
    {"id": "c10", "name": 42, "idList": "L1"},
    {"id": "c11", "name": "Due as a number", "idList": "L1", "due": 1700000000000},
    {"id": "c12", "name": "Due unreadable", "idList": "L1", "due": "next week"},
    {"id": "c13", "name": "Closed as text", "idList": "L1", "closed": "true"},
    {"id": "c14", "name": "Archived and done", "idList": "L3", "closed": true}
  ],
  "checklists": [
    {"id": "k1", "idCard": "c1", "name": "Steps",
     "checkItems": [{"id": "i1", "name": "Sketch", "state": "complete"}, {"id": "i2", "name": "Review", "state": "incomplete"}]},
    {"id": "k2", "idCard": "c3", "name": "Pipeline", "checkItems": []}
  ],
  "members": [{"id": "m1", "username": "dev", "fullName": "Dev One"}],
  "actions": [{"id": "a1", "type": "createCard", "date": "2024-01-02T08:00:00.000Z",
               "data": {"card": {"id": "c1", "name": "Design header"}, "list": {"id": "L1", "name": "Backlog"}}}]
})";

// The board mixes usable cards with odd ones. A card needs a text name that is not blank; lists,
// due dates and the archived flag are optional, and a value of the wrong type counts as absent.
TEST_F(ImportDb, TrelloBoardBecomesAProjectWithItsCards) {
  auto r = repo::import_trello_in_transaction(conn, kBoard);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->projects, 1);
  // Of the 14 cards three are skipped: c6 has a blank name, c7 has none and c10 has a number.
  EXPECT_EQ(r->tasks, 11);
  EXPECT_EQ(r->notes, 0);
  const std::string board_id = q_text(conn, "SELECT id FROM projects WHERE name = 'Website relaunch'");
  // The new project starts with the values of a fresh one, and its progress stays 0 although three
  // of its cards arrive as done.
  EXPECT_EQ(
      q_text(conn, "SELECT status || '|' || priority || '|' || progress FROM projects WHERE id = '" + board_id + "'"),
      "idea|2|0");
  // tasks() reads the project named here, so it is pointed at the board's project first.
  project_id = board_id;
  // The id L2 occurs twice and the later name, "Đang làm", wins. A card in the list "  DONE " is
  // done and gets no prefix, while an archived card elsewhere is done and keeps it. An archived
  // list does not make its cards done, as Dark mode shows. A card whose list is unknown or
  // nameless comes in under its bare title.
  EXPECT_EQ(tasks(), (std::vector<std::string>{
                         "[Backlog] Design header|1705314600000|todo|0",
                         "[Đang làm] Viết nội dung trang chủ|-|todo|0",
                         "Set up CI|1706745600000|done|1",
                         "[Ý tưởng cũ] Dark mode|-|todo|0",
                         "[Backlog] Old banner|-|done|1",
                         "Orphan|-|todo|0",
                         "In a list without a name|-|todo|0",
                         "[Backlog] Due as a number|-|todo|0",
                         "[Backlog] Due unreadable|-|todo|0",
                         "[Backlog] Closed as text|-|todo|0",
                         "Archived and done|-|done|1",
                     }));
  EXPECT_TRUE(rollback_leftovers().empty());
}

// Titles come in whole, however long: a card name of the kind real boards
// hold (a pasted bug report), past the 160 characters imports once cut at.
TEST_F(ImportDb, LongTitlesComeInWhole) {
  const std::string card =
      "Khách hàng báo lỗi: khi đổi ngôn ngữ sang tiếng Nhật trong lúc đang tải trang thanh toán, nút Xác nhận "
      "đơn hàng bị mất và giỏ hàng trống sau khi tải lại – cần tái hiện trên Safari 17 và Chrome 120, kèm "
      "ảnh chụp màn hình từ ticket #4821";
  // Guards the test's own input: with a shorter text the check below would prove nothing about
  // long titles.
  ASSERT_GT(card.size(), 200u);
  // The title is bound as a parameter, so its characters cannot disturb the SQL. A failed query
  // gives -1, which no expected count equals.
  auto count = [&](const char* sql, const std::string& title) {
    auto n = conn.query_int(sql, title);
    return n ? *n : -1;
  };
  // The list is named Done, so no list name is put in front and the stored title can be compared
  // with the card's text directly.
  auto r = repo::import_trello_in_transaction(
      conn, R"({"name":"Shop","lists":[{"id":"L","name":"Done"}],"cards":[{"name":")" + card + R"(","idList":"L"}]})");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title = ?1", card), 1);

  const std::string long_task(400, 'x');
  // The same must hold for the other two sources, here with 400 characters and below with a note
  // title of 304.
  auto csv = repo::import_tasks_csv_in_transaction(conn, project_id, "Title\n" + long_task + "\n");
  ASSERT_TRUE(csv) << csv.error().display();
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title = ?1", long_task), 1);

  const std::string long_note(304, 'n');
  auto notes = repo::import_notion_in_transaction(conn, "Name,Tags\n" + long_note + ",a\n");
  ASSERT_TRUE(notes) << notes.error().display();
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE title = ?1", long_note), 1);
}

// Any valid JSON is accepted, even when it is not a board: a project is made without tasks. A name
// that is blank, missing or no text falls back to "Trello board".
TEST_F(ImportDb, TrelloShapesWithoutCards) {
  struct Case {
    const char* json;
    const char* project;
  };
  const Case cases[] = {
      {R"({"name":"   ","cards":[]})", "Trello board"},
      {R"({"name":"Empty board"})", "Empty board"},
      {R"({"name":7,"cards":{"name":"x"}})", "Trello board"},
      {R"([{"name":"x"}])", "Trello board"},
      {"null", "Trello board"},
      {"12", "Trello board"},
  };
  for (const auto& c : cases) {
    // Removes the project of the previous case, so that the query for the name finds exactly one
    // beside the fixture's own.
    exec("DELETE FROM projects WHERE id <> '" + project_id + "'");
    auto r = repo::import_trello_in_transaction(conn, c.json);
    ASSERT_TRUE(r) << c.json << ": " << r.error().display();
    EXPECT_EQ(r->projects, 1);
    EXPECT_EQ(r->tasks, 0);
    EXPECT_EQ(q_text(conn, "SELECT name FROM projects WHERE id <> '" + project_id + "'"), c.project) << c.json;
  }
}

TEST_F(ImportDb, TrelloTextThatIsNotJson) {
  seed();
  const auto before = content();
  // The cases are an empty text, an object cut off after a comma, a page of markup and a complete
  // object with text behind it; the last must fail although its beginning is valid.
  for (const char* text : {"", "{\"name\": \"x\",", "<html>", "{\"a\":1} trailing"}) {
    auto r = repo::import_trello_in_transaction(conn, text);
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().display().starts_with("Dữ liệu không hợp lệ: File Trello JSON không hợp lệ: "))
        << r.error().display();
    // A message longer than the prefix shows that some reason follows it.
    EXPECT_GT(r.error().display().size(), std::string("Dữ liệu không hợp lệ: File Trello JSON không hợp lệ: ").size());
    EXPECT_EQ(content(), before) << text;
  }
  EXPECT_TRUE(rollback_leftovers().empty());
}

// ------------------------------------------------------ bounded reading

// The growth of the peak resident memory, in MiB, while `work` runs in a
// child process of its own (so that no earlier test's peak hides it). The
// child's answer is its exit status: the MiB, or 255 when `work` said no.
int peak_growth_mib(const std::function<bool()>& work) {
  // Reads the kernel's record of the highest resident memory, in KiB. If the line is not found the
  // answer is 0, so the growth would then read as 0 and not as a failure.
  auto hwm_kib = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    return 0L;
  };
  // The child works on its own copy of the memory. Nothing it changes there is seen by the parent,
  // which learns the result from the exit status alone.
  const pid_t pid = ::fork();
  // An exit status has eight bits: without the cap, a growth of 300 MiB would come back as 44 and
  // pass. Stopping at 254 also keeps 255 free for a wrong answer. Leaving through _exit skips the
  // test program's exit handlers and buffered output, which belong to the parent.
  if (pid == 0) {
    const long before = hwm_kib();
    const bool answered = work();
    const long grown = (hwm_kib() - before) / 1024;
    ::_exit(answered ? static_cast<int>(std::min(grown, 254L)) : 255);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal, for instance when memory runs out, has no exit status and counts
  // as a failure too.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// 20 MB files of the shapes that made the tree reader take gigabytes: deep
// nesting, closed and unclosed, and one huge token. Each is refused with a
// short message; nesting costs next to nothing, and a huge token at most ten
// times itself (the reader's buffer, the library's copies for its error),
// where the tree reader took up to 1.5 GB.
TEST_F(ImportDb, TrelloFilesOfHostileShapeAreRefusedWithinBoundedMemory) {
  const std::size_t mb20 = 20'000'000;
  const std::string prefix = "Dữ liệu không hợp lệ: File Trello JSON không hợp lệ: ";
  struct Case {
    std::string what;
    std::string json;
    std::string error_part;
    int max_mib;
  };
  const std::vector<Case> cases = {
      {"unclosed arrays", std::string(mb20, '['), "lồng sâu quá 512 cấp", 16},
      {"closed arrays", std::string(mb20 / 2, '[') + std::string(mb20 / 2, ']'), "lồng sâu quá 512 cấp", 16},
      {"objects in cards",
       R"({"cards":[)" +
           [&] {
             std::string s;
             for (std::size_t i = 0; s.size() < mb20; ++i) s += R"({"a":)";
             return s;
           }(),
       "lồng sâu quá 512 cấp", 16},
      // Where it stopped, in the user's words, not the library's text.
      {"a huge number", R"({"cards":[{"name":"x","pos":)" + std::string(mb20, '9') + "}]}",
       "có số quá lớn ở dòng 1, cột ", 200},
      {"a huge unclosed string", R"({"name":")" + std::string(mb20, 'a'), "sai cú pháp JSON ở dòng 1, cột ", 200},
      {"a cut line", "{\"name\": \"Bảng\",\n  \"cards\": [}", "sai cú pháp JSON ở dòng 2, cột 13", 16},
  };
  // One level below the bound is still read.
  const std::string deep_ok =
      R"({"name":"Sâu","cards":[{"name":"x","desc":)" + std::string(509, '[') + std::string(509, ']') + "}]}";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message;
    // The child can report no more than yes or no, so the whole expectation is checked in there: a
    // refusal, with the right prefix and part, in a short message.
    const int grown = peak_growth_mib([&] {
      auto r = repo::import_trello_board(conn, c.json);
      return !r && r.error().display().starts_with(prefix) &&
             r.error().display().find(c.error_part) != std::string::npos && r.error().display().size() < 400;
    });
    EXPECT_LE(grown, c.max_mib) << "MiB grown; 255 means the answer was not the expected refusal";
    // Runs the import again in the parent, this time inside the transaction frame, where the
    // message itself can be checked and shown.
    auto r = repo::import_trello_in_transaction(conn, c.json);
    ASSERT_FALSE(r);
    // The bound on the length makes sure that a token of 20 MB is not repeated in the error.
    EXPECT_LT(r.error().display().size(), 400u) << r.error().display().substr(0, 400);
    EXPECT_NE(r.error().display().find(c.error_part), std::string::npos) << r.error().display().substr(0, 400);
  }
  EXPECT_EQ(q_int(conn, "SELECT COUNT(*) FROM projects"), 1);  // the fixture's own
  // The 509 arrays lie inside the root object, the cards array and the card, which makes 512
  // levels, the deepest nesting accepted. The unused desc member must be skipped without harm to
  // the card.
  auto deep = repo::import_trello_in_transaction(conn, deep_ok);
  ASSERT_TRUE(deep) << deep.error().display();
  EXPECT_EQ(deep->tasks, 1);
}

// What a member given twice, or with another type, leaves of a board.
TEST_F(ImportDb, TrelloMembersGivenTwiceOrWithAnotherTypeCountAsTheLastOne) {
  // A repeated member replaces the earlier one entirely, even when its new value has the wrong
  // type and so counts as absent. Two card arrays are not joined.
  struct Case {
    const char* json;
    const char* tasks;  // titles joined by "|", done ones marked "+"
  };
  // In the fourth case the first card loses its name to an object and is skipped, the second is
  // open because "yes" is no boolean, and the third is done: "b|c+". Lists may come after the
  // cards that refer to them, and just objects directly inside the cards array are cards.
  const Case cases[] = {
      {R"({"cards":[{"name":"a"}],"cards":[{"name":"b"}]})", "b"},
      {R"({"cards":[{"name":"a"}],"cards":"none"})", ""},
      {R"({"lists":[{"id":"L","name":"Doing"}],"lists":7,"cards":[{"name":"a","idList":"L"}]})", "a"},
      {R"({"cards":[{"name":"a","name":{"x":1}},{"name":"b","closed":true,"closed":"yes"},{"name":"c","closed":true}]})",
       "b|c+"},
      {R"({"cards":[{"name":"a","idList":"L","idList":null}],"lists":[{"id":"L","name":"Doing"}]})", "a"},
      {R"({"cards":[{"name":"a","idList":"L"}],"lists":[{"id":"L","name":"Doing","name":"Done"}]})", "a+"},
      {R"({"cards":[[{"name":"nested"}],"text",{"name":"a","labels":[{"name":"not a card"}]}]})", "a"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM tasks");
    auto r = repo::import_trello_in_transaction(conn, c.json);
    ASSERT_TRUE(r) << c.json << ": " << r.error().display();
    std::string got;
    // A row reads like "a|1". Cutting the last two characters leaves the title, and the final
    // digit decides about the plus sign. Ordering by rowid gives the order of insertion.
    for (const auto& row : q_rows(conn, "SELECT title, done_at IS NOT NULL FROM tasks ORDER BY rowid"))
      got += str_cat(got.empty() ? "" : "|", row.substr(0, row.size() - 2), row.ends_with("|1") ? "+" : "");
    EXPECT_EQ(got, c.tasks) << c.json;
  }
}

// A million and a half blank rows are read one at a time; a row wider than
// the bound is refused rather than held.
TEST_F(ImportDb, CsvRowsAreStreamedAndTooWideRowsRefused) {
  const std::string blank(1'500'000 * 11, '\n');
  // The blank text already exists when the child starts, so the growth shows what reading adds to
  // it. Holding the rows in memory would push it far past the bound.
  const int grown = peak_growth_mib([&] {
    auto r = repo::import_tasks_from_csv(conn, project_id, blank);
    return !r && r.error().display() == "Dữ liệu không hợp lệ: File CSV không có dữ liệu";
  });
  EXPECT_LT(grown, 20) << "MiB grown; 255 means the answer was not the expected refusal";

  seed();
  const auto before = content();
  // A row with n commas has n + 1 cells, so the first text is one cell over the bound and the
  // second exactly on it.
  const std::string wide = "Title\nA" + std::string(repo::kMaxCsvCells, ',') + "\n";
  const std::string widest_ok = "Title\nA" + std::string(repo::kMaxCsvCells - 1, ',') + "\n";
  auto r = repo::import_tasks_csv_in_transaction(conn, project_id, wide);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Dữ liệu không hợp lệ: File CSV có dòng quá 1000 cột");
  // The additional first line serves as the header that the Notion import needs, so the wide row
  // is met among the data.
  auto n = repo::import_notion_in_transaction(conn, "Name\n" + wide);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().display(), "Dữ liệu không hợp lệ: File CSV có dòng quá 1000 cột");
  EXPECT_EQ(content(), before);
  // The widest row allowed still gives its one task; the empty cells behind the title do no harm.
  auto fits = repo::import_tasks_csv_in_transaction(conn, project_id, widest_ok);
  ASSERT_TRUE(fits) << fits.error().display();
  EXPECT_EQ(fits->tasks, 1);
}

// --------------------------------------------------------------- Notion

std::vector<std::string> notes_of(db::Connection& c) {
  // The three flags at the end of each row say that the note has no category, has no project and
  // is not pinned, so an ordinary imported note ends in "|1|1|0".
  return q_rows(c,
                "SELECT title, body, category_id IS NULL, project_id IS NULL, is_pinned FROM notes "
                "WHERE deleted_at IS NULL ORDER BY rowid");
}

TEST_F(ImportDb, NotionExportWithAMarkCrlfARenamedTitleAndMultiLineCells) {
  // Notion writes a byte-order mark and CRLF; here the title column was
  // renamed from "Name" and is not the first column.
  const std::string csv =
      "\xEF\xBB\xBF"
      "Created,Tên,Status,Tags,Ghi chú\r\n"
      "\"January 5, 2024 9:30 AM\",Kế hoạch quý 1,Done,\"ui, backend\",\"Dòng 1\r\nDòng 2\"\r\n"
      "January 6 2024,  ,In progress,,\r\n"
      ",Ghi chú dài,,,\"Câu có \"\"ngoặc\"\" và\ndòng mới\"\r\n"
      ",,,,\r\n"
      "Jan 7,Extra,,,,surplus\r\n";
  auto r = repo::import_notion_in_transaction(conn, csv);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->projects, 0);
  EXPECT_EQ(r->tasks, 0);
  // Five of the six outcomes are decided by content: the row of bare commas gives no note, while a
  // row with a blank title but other cells gives a note with an empty title. Hence 4 notes from 5
  // data rows.
  EXPECT_EQ(r->notes, 4);
  // The body has one line per filled cell, with the column's header in bold; the title column and
  // empty cells are left out. Line breaks inside a cell are kept as they were, CRLF included. A
  // cell beyond the last header is kept under "?" so that its text is not lost.
  EXPECT_EQ(notes_of(conn),
            (std::vector<std::string>{
                "Kế hoạch quý 1|- **Created**: January 5, 2024 9:30 AM\n- **Status**: Done\n- **Tags**: ui, backend\n"
                "- **Ghi chú**: Dòng 1\r\nDòng 2\n|1|1|0",
                "|- **Created**: January 6 2024\n- **Status**: In progress\n|1|1|0",
                "Ghi chú dài|- **Ghi chú**: Câu có \"ngoặc\" và\ndòng mới\n|1|1|0",
                "Extra|- **Created**: Jan 7\n- **?**: surplus\n|1|1|0",
            }));
  // The note's date is the day of the import at noon; the Created column stays plain text in the
  // body.
  EXPECT_EQ(q_int(conn, "SELECT COUNT(*) FROM notes WHERE note_date = " + std::to_string(kStartNoon)), 4);
  EXPECT_TRUE(rollback_leftovers().empty());
}

TEST_F(ImportDb, NotionTitleColumnAndRefusals) {
  struct Case {
    const char* csv;
    std::vector<std::string> notes;
  };
  // The title column is found by name, without regard to case, blanks or accents, and falls back
  // to the first column when no header is known, as with "Heading". A column with a blank header
  // still keeps its value, between empty bold marks.
  const Case cases[] = {
      {"Name,Status,Tags\nPlan,Done,ui\n", {"Plan|- **Status**: Done\n- **Tags**: ui\n|1|1|0"}},
      {"Status,TITLE\nDone,Plan\n", {"Plan|- **Status**: Done\n|1|1|0"}},
      {"Status, ten \nDone,Plan\n", {"Plan|- **Status**: Done\n|1|1|0"}},
      {"Status,TÊN\nDone,Plan\n", {"Plan|- **Status**: Done\n|1|1|0"}},
      {"Heading,Status\nPlan,Done\n", {"Plan|- **Status**: Done\n|1|1|0"}},
      {"Name, ,c,d,e\nPlan,x,,,\n", {"Plan|- ****: x\n|1|1|0"}},
  };
  for (const auto& c : cases) {
    // Starts each case with no notes, since notes_of() lists those of earlier imports too.
    exec("DELETE FROM notes");
    auto r = repo::import_notion_in_transaction(conn, c.csv);
    ASSERT_TRUE(r) << c.csv << ": " << r.error().display();
    EXPECT_EQ(notes_of(conn), c.notes) << c.csv;
  }

  seed();
  const auto before = content();
  // In the first text a complete note stands before the open quote, so there is a row to undo; in
  // the second the quote swallows the header itself.
  for (const char* csv : {"Name,Status\nPlan,Done\nOther,\"Doing\n", "\"Name,Status\nPlan,Done\n"}) {
    auto r = repo::import_notion_in_transaction(conn, csv);
    ASSERT_FALSE(r) << csv;
    EXPECT_TRUE(r.error().display().starts_with("Dữ liệu không hợp lệ: File CSV có dấu ngoặc kép (\") mở ở dòng "))
        << r.error().display();
    EXPECT_EQ(content(), before);
  }
  // A header alone is refused as well, and rows with nothing but blanks do not count as data.
  for (const char* csv : {"", "Name,Status\n", "Name,Status\n , \n,\n", "\xEF\xBB\xBF\r\n"}) {
    auto r = repo::import_notion_in_transaction(conn, csv);
    ASSERT_FALSE(r) << csv;
    // An empty file and one without data rows share this message, unlike in the tasks import,
    // which tells the two apart.
    EXPECT_EQ(r.error().display(),
              "Dữ liệu không hợp lệ: File Notion CSV cần hàng tiêu đề và ít nhất một dòng dữ liệu");
    EXPECT_EQ(content(), before);
  }
  EXPECT_TRUE(rollback_leftovers().empty());
}

}  // namespace
}  // namespace orvane::testing
