// A fresh database in a temp folder with a pinned clock, for the notes tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/ids.h"
#include "db/open.h"
#include "db/sqlite.h"
#include "repo/notes.h"

namespace orvane::testing {

class NotesDb : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("orvane-notes-" + new_id());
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

  // Creates a note at the pinned clock (advanced by 1 ms afterwards so that
  // writes get distinct times unless a test pins them on purpose).
  repo::Note add(const std::string& title, const std::string& body = "", bool pinned = false,
                 std::optional<int64_t> note_date = std::nullopt) {
    repo::NoteInput in;
    in.title = title;
    in.body = body;
    in.is_pinned = pinned;
    in.note_date = note_date;
    auto n = repo::create_note(conn, in);
    EXPECT_TRUE(n.has_value()) << (n ? "" : n.error().display());
    tick();
    return n.value_or(repo::Note{});
  }
  void tick(int64_t ms = 1) {
    now += ms;
    clock::set_fixed(now);
  }
  int64_t count(const std::string& sql) {
    auto n = conn.query_int(sql);
    EXPECT_TRUE(n.has_value()) << (n ? "" : n.error().display());
    return n.value_or(-1);
  }
  void exec(const std::string& sql) {
    auto r = conn.exec(sql);
    ASSERT_TRUE(r.has_value()) << r.error().display();
  }
  // Titles of a search page (first 200), in order.
  std::vector<std::string> search(const std::string& query, bool include_archived = false) {
    repo::NoteFilter f;
    f.query = query;
    f.include_archived = include_archived;
    auto p = repo::page_notes(conn, f, 0, 200);
    EXPECT_TRUE(p.has_value()) << query << ": " << (p ? "" : p.error().display());
    std::vector<std::string> out;
    if (p)
      for (const auto& it : p->items) out.push_back(it.title);
    return out;
  }

  static constexpr int64_t kStart = 1'780'000'000'000;  // 2026-05-28
  int64_t now = kStart;
  std::filesystem::path dir;
  db::Connection conn;
};

}  // namespace orvane::testing
