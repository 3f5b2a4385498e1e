#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/local_time.h"
#include "core/text_case.h"
#include "core/utf8.h"

namespace orvane {
namespace {

TEST(AppErrorTest, DisplayTexts) {
  struct Case {
    AppError err;
    std::string display;
  } cases[] = {
      {AppError::db(DbError{1, "no such table: x"}), "Lỗi cơ sở dữ liệu: no such table: x"},
      {AppError::invalid("Tên dự án không được để trống"), "Dữ liệu không hợp lệ: Tên dự án không được để trống"},
      {AppError::not_found("x"), "Không tìm thấy dữ liệu (x)"},
      {AppError::other(""), ""},
      {AppError::file("No such file or directory"), "Lỗi tệp: No such file or directory"},
      {AppError::json("bad"), "Lỗi JSON: bad"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.display(), c.display);
  EXPECT_TRUE(AppError::db(DbError{1, "m"}).cause().has_value());
  EXPECT_FALSE(AppError::other("m").cause().has_value());
  EXPECT_EQ(AppError::not_found("project 1").debug(), "NotFound(project 1)");
}

Result<int> half(int v) {
  if (v % 2) return fail(AppError::invalid("odd"));
  return v / 2;
}
Result<int> quarter(int v) {
  int h = TRY(half(v));
  return TRY(half(h));
}

TEST(AppErrorTest, TryReturnsEarly) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error().display(), "Dữ liệu không hợp lệ: odd");
}

// The first 48 bits of an id: the millisecond it is stamped with.
int64_t stamp_of(const std::string& id) { return std::stoll(id.substr(0, 8) + id.substr(9, 4), nullptr, 16); }

TEST(IdsTest, V7FormatAndOrderWithinOneMillisecond) {
  // Ids made earlier in the process (at any pinned clock) must not show here.
  const int64_t floor_before = id_floor_ms();
  set_id_floor_ms(-1);
  const int64_t ms = 1'780'000'000'000;  // 2026-05-28
  std::vector<std::string> ids;
  for (int i = 0; i < 2000; ++i) ids.push_back(new_id_at(ms));
  std::set<std::string> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_TRUE(is_uuid_v7(ids[i])) << ids[i];
    if (i) {
      ASSERT_LT(ids[i - 1], ids[i]);
    }
  }
  EXPECT_EQ(stamp_of(ids[0]), ms);
  // The generator never goes back: an earlier millisecond is stamped with the floor.
  const std::string after = new_id_at(ms - 1000);
  EXPECT_LT(ids.back(), after) << "an earlier clock must not make smaller ids";
  EXPECT_EQ(stamp_of(after), ms);
  EXPECT_EQ(id_floor_ms(), ms);
  EXPECT_FALSE(is_uuid_v7("018bcfe5-6800-4000-8000-000000000000"));
  EXPECT_FALSE(is_uuid_v7("018BCFE5-6800-7000-8000-000000000000"));
  set_id_floor_ms(std::max(floor_before, id_floor_ms()));
}

TEST(ClockTest, PinnedClock) {
  clock::set_fixed(42);
  EXPECT_EQ(clock::now_ms(), 42);
  clock::set_fixed(std::nullopt);
  EXPECT_GT(clock::now_ms(), 1'700'000'000'000);
}

TEST(CalendarTest, MonthLengthsAndTheLeapRule) {
  struct Case {
    int64_t year;
    bool leap;
  } cases[] = {
      {1900, false}, {2000, true}, {2100, false}, {2400, true}, {2023, false},
      {2024, true},  {1, false},   {4, true},     {-4, true},   {-100, false},
  };
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (const auto& c : cases) {
    EXPECT_EQ(local_time::is_leap_year(c.year), c.leap) << c.year;
    for (int m = 1; m <= 12; ++m) {
      const int want = m == 2 && c.leap ? 29 : lengths[m - 1];
      EXPECT_EQ(local_time::days_in_month(c.year, m), want) << c.year << "-" << m;
      // The day count agrees with the civil-date arithmetic, which has no table.
      const int64_t next = local_time::days_from_civil(m == 12 ? c.year + 1 : c.year, m % 12 + 1, 1);
      EXPECT_EQ(next - local_time::days_from_civil(c.year, m, 1), want) << c.year << "-" << m;
    }
  }
}

}  // namespace
TEST(TextCaseTest, FullLowerCasingInTheRootLocale) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"DAILY", "daily"},
      {"ΟΔΟΣ", "οδος"},               // final sigma at the end of a word
      {"ΣΑΣ Σ", "σας σ"},             // and only there
      {"DA\u0130LY", "dai\u0307ly"},  // dotted capital I: two code points
      {"I", "i"},                     // no Turkish rule in the root locale
      {"ĐỀ ÁN Ǆ", "đề án ǆ"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // outside the basic plane: Deseret
      {"A\xFF"
       "B",
       "a\uFFFDb"},  // invalid UTF-8 read as U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(lower_full(c.in), c.out) << c.in;
}

// One decoding step for every reader of UTF-8: a well-formed sequence whole,
// anything else one byte at a time as U+FFFD.
TEST(Utf8Test, DecodeStep) {
  struct Case {
    const char* text;
    std::size_t at;
    char32_t cp;
    std::size_t size;
    bool valid;
  } cases[] = {
      {"a", 0, U'a', 1, true},
      {"\xC3\xA9", 0, U'\u00E9', 2, true},
      {"x\xE1\xBB\x87", 1, U'\u1EC7', 3, true},
      {"\xF0\x9F\x98\x80", 0, U'\U0001F600', 4, true},
      {"\xF4\x8F\xBF\xBF", 0, U'\U0010FFFF', 4, true},
      {"\x80", 0, 0xFFFD, 1, false},              // a continuation byte alone
      {"\xC0\x80", 0, 0xFFFD, 1, false},          // overlong
      {"\xE0\x80\xAF", 0, 0xFFFD, 1, false},      // overlong
      {"\xED\xA0\x80", 0, 0xFFFD, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", 0, 0xFFFD, 1, false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0xFFFD, 1, false},
      {"\xE2\x82", 0, 0xFFFD, 1, false},  // cut short by the end
      {"\xE2\x82"
       "A",
       0, 0xFFFD, 1, false},  // cut short by an ASCII byte
  };
  for (const auto& c : cases) {
    const Utf8Step step = decode_utf8_at(c.text, c.at);
    EXPECT_EQ(step.cp, c.cp) << c.text;
    EXPECT_EQ(step.size, c.size) << c.text;
    EXPECT_EQ(step.valid, c.valid) << c.text;
  }
}

TEST(Utf8Test, WhiteSpaceIsTheUnicodeProperty) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029,
                     0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<uint32_t>(c);
  for (char32_t c :
       {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0x200B, 0x200C, 0x2027, 0x202A, 0x205E, 0x2060, 0xFEFF, 0xFFFD})
    EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<uint32_t>(c);
  // Stray bytes count one character each and are no white space.
  EXPECT_EQ(char_count("a\xE2\x82"
                       "b"),
            4u);
  EXPECT_FALSE(is_blank(" \x80 "));
}

TEST(QuotedPrefix, CutsLongTokensOnACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string quoted;
  };
  const Case cases[] = {
      {"short", 40, "short"},
      {std::string(40, '7'), 40, std::string(40, '7')},
      {std::string(41, '7'), 40, std::string(40, '7') + "…"},
      {"ab" + std::string("ệệ"), 4, "ab…"},  // ệ is three bytes: the first no longer fits whole
      {"ab" + std::string("ệệ"), 5, "abệ…"},
      {std::string("ab\xff\xff"
                   "cd"),
       3, "ab\xff…"},  // a stray byte counts as one
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_prefix(c.text, c.max), c.quoted) << c.text;
}

TEST(WithoutLeadingTag, DropsOnlyALibraryTag) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[json.exception.parse_error.101] parse error at line 1", "parse error at line 1"},
      {"[x] y", "y"},
      {"[not a tag] text", "[not a tag] text"},  // a tag holds no spaces
      {"[unclosed text", "[unclosed text"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(without_leading_tag(message), shown) << message;
}

}  // namespace orvane
