// A fresh database in a temp folder behind a real AppState, with row helpers
// for the calendar, reminder and git tests. Rows are written with plain SQL
// so these tests do not depend on the project, task and note writers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/ids.h"
#include "db/app_state.h"
#include "db/open.h"
#include "repo_fixture.h"
#include "storage_fixture.h"

namespace orvane::testing_schedule {

struct Row {
  std::optional<int64_t> due_at;
  std::optional<int64_t> done_at;      // task: done; project: completed_at
  std::optional<int64_t> archived_at;  // project, note
  std::optional<int64_t> deleted_at;
};

class ScheduleDb : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& dir = tmp_.path();
    auto conn = db::open_database(dir / "orvane.db");
    ASSERT_TRUE(conn) << conn.error().display();
    state_ =
        std::make_unique<AppState>(dir / "orvane.db", dir / "attachments", dir / "backups", std::move(*conn), true);
  }
  void TearDown() override {
    clock::set_fixed(std::nullopt);
    state_.reset();
  }

  AppState& state() { return *state_; }

  // Runs `fn(Connection&)` under the database mutex.
  template <class F>
  auto with_conn(F&& fn) {
    auto guard = lock_db(*state_);
    EXPECT_TRUE(guard);
    return fn(**guard);
  }

  template <class... A>
  void exec(const std::string& sql, const A&... args) {
    with_conn([&](db::Connection& c) {
      auto st = c.execute(sql, args...);
      EXPECT_TRUE(st) << sql << ": " << st.error().display();
      return 0;
    });
  }
  int64_t count(const std::string& sql) {
    return with_conn([&](db::Connection& c) {
      auto n = c.query_int(sql);
      EXPECT_TRUE(n) << sql;
      return n ? *n : -1;
    });
  }

  void add_project(const std::string& id, const std::string& name, const Row& r = {}) {
    exec(
        "INSERT INTO projects (id, name, due_at, completed_at, archived_at, deleted_at, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 1)",
        id, name, r.due_at, r.done_at, r.archived_at, r.deleted_at);
  }
  void add_task(const std::string& id, const std::string& project_id, const std::string& title, const Row& r = {}) {
    exec(
        "INSERT INTO tasks (id, project_id, title, due_at, done_at, deleted_at, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 1)",
        id, project_id, title, r.due_at, r.done_at, r.deleted_at);
  }
  void add_note(const std::string& id, const std::string& title, const std::string& body,
                std::optional<int64_t> note_date, const Row& r = {}) {
    exec(
        "INSERT INTO notes (id, title, body, note_date, archived_at, deleted_at, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 1)",
        id, title, body, note_date, r.archived_at, r.deleted_at);
  }
  void set_setting(const std::string& key, const std::optional<std::string>& value) {
    exec(
        "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, 0) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        key, value);
  }
  std::optional<std::string> setting(const std::string& key) {
    return with_conn([&](db::Connection& c) {
      auto v = c.query_opt_text("SELECT value FROM settings WHERE key = ?1", key);
      EXPECT_TRUE(v);
      return v ? *v : std::nullopt;
    });
  }

  // Due times and notification texts are local times of this zone, whatever TZ the run has; first,
  // so that it outlives every thread a test starts.
  testing::ScopedTz tz_{"Asia/Ho_Chi_Minh"};
  testing::TempDir tmp_;
  std::unique_ptr<AppState> state_;
};

}  // namespace orvane::testing_schedule
