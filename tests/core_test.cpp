#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/text_case.h"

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

TEST(IdsTest, V7FormatAndOrderWithinOneMillisecond) {
  // The generator never goes back in time, so a fixed millisecond earlier than
  // ids made before in this process is stamped with that later millisecond.
  const int64_t ms = clock::now_ms() + 60'000;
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
  // The leading 48 bits are the millisecond.
  char hex[13];
  std::snprintf(hex, sizeof hex, "%012llx", static_cast<unsigned long long>(ms));
  EXPECT_EQ(ids[0].substr(0, 8) + ids[0].substr(9, 4), hex);
  EXPECT_LT(ids.back(), new_id_at(ms - 1000)) << "an earlier clock must not make smaller ids";
  EXPECT_FALSE(is_uuid_v7("018bcfe5-6800-4000-8000-000000000000"));
  EXPECT_FALSE(is_uuid_v7("018BCFE5-6800-7000-8000-000000000000"));
}

TEST(ClockTest, PinnedClock) {
  clock::set_fixed(42);
  EXPECT_EQ(clock::now_ms(), 42);
  clock::set_fixed(std::nullopt);
  EXPECT_GT(clock::now_ms(), 1'700'000'000'000);
}

}  // namespace
TEST(TextCaseTest, FullLowerCasingInTheRootLocale) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"DAILY", "daily"},
      {"ΟΔΟΣ", "οδος"},                     // final sigma at the end of a word
      {"ΣΑΣ Σ", "σας σ"},                   // and only there
      {"DA\u0130LY", "dai\u0307ly"},        // dotted capital I: two code points
      {"I", "i"},                           // no Turkish rule in the root locale
      {"ĐỀ ÁN Ǆ", "đề án ǆ"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // outside the basic plane: Deseret
      {"A\xFF" "B", "a\uFFFDb"},            // invalid UTF-8 read as U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(lower_full(c.in), c.out) << c.in;
}

}  // namespace orvane
