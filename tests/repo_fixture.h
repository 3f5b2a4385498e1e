// A fresh database in a temp folder with a pinned clock, and a scoped TZ:
// the base of the note, project, category and task tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/ids.h"
#include "db/open.h"
#include "db/sqlite.h"

namespace orvane::testing {

class RepoDb : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("orvane-repo-" + new_id());
    std::filesystem::create_directories(dir);
    auto c = db::open_database(dir / "orvane.db");
    ASSERT_TRUE(c.has_value()) << c.error().display();
    conn = std::move(*c);
    clock::set_fixed(kStart);
  }
  void TearDown() override {
    clock::set_fixed(std::nullopt);
    conn.close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  int64_t count(const std::string& sql) {
    auto n = conn.query_int(sql);
    EXPECT_TRUE(n.has_value()) << (n ? "" : n.error().display());
    return n.value_or(-1);
  }
  // Runs raw SQL that sets up a case (never built from input).
  void exec(const std::string& sql) {
    auto r = conn.exec(sql);
    ASSERT_TRUE(r.has_value()) << r.error().display();
  }

  static constexpr int64_t kStart = 1'780'000'000'000;  // 2026-05-28
  std::filesystem::path dir;
  db::Connection conn;
};

// Sets TZ for the life of the object (tests run single-threaded here).
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace orvane::testing
