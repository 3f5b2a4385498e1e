// A fresh database with a pinned clock, and a scoped TZ: the base of the
// note, project, category and task tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/clock.h"
#include "storage_fixture.h"

namespace orvane::testing {

// The opened database with the clock pinned at kStart.
class RepoDb : public OpenedDb {
 protected:
  void SetUp() override {
    OpenedDb::SetUp();
    clock::set_fixed(kStart);
  }
  void TearDown() override {
    clock::set_fixed(std::nullopt);
    conn.close();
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
  // Local noon of kStart's day in Ho Chi Minh City (03:26 on 29 May there), as a note's day is stored.
  static constexpr int64_t kStartNoon = 1'780'030'800'000;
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
