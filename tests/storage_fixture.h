// Small helpers for tests over real database files in a temp folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ids.h"
#include "db/migrations.h"
#include "db/open.h"
#include "db/sqlite.h"

namespace orvane::testing {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir() : path_(std::filesystem::temp_directory_path() / ("orvane-test-" + new_id())) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A database opened the normal way (open sequence, migrations) in a fresh
// temp folder.
class OpenedDb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = db::open_database(dir / "orvane.db");
    ASSERT_TRUE(c) << c.error().display();
    conn = std::move(*c);
  }
  TempDir dir;
  db::Connection conn;
};

// A plain read-write connection, without the open sequence.
inline db::Connection raw_open(const std::filesystem::path& p) {
  auto c = db::Connection::open(p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (!c) ADD_FAILURE() << c.error().display();
  return std::move(*c);
}

inline int64_t q_int(db::Connection& c, const std::string& sql) {
  auto v = c.query_int(sql);
  if (!v) {
    ADD_FAILURE() << sql << ": " << v.error().display();
    return -999;
  }
  return *v;
}

inline std::string q_text(db::Connection& c, const std::string& sql) {
  auto v = c.query_opt_text(sql);
  if (!v) {
    ADD_FAILURE() << sql << ": " << v.error().display();
    return "<error>";
  }
  return v->value_or("<null>");
}

// Every row of `sql`, columns joined by "|" (NULL as "<null>").
inline std::vector<std::string> q_rows(db::Connection& c, const std::string& sql) {
  std::vector<std::string> out;
  auto st = c.prepare(sql);
  if (!st) {
    ADD_FAILURE() << sql << ": " << st.error().display();
    return out;
  }
  for (;;) {
    auto row = st->step();
    if (!row) {
      ADD_FAILURE() << sql << ": " << row.error().display();
      break;
    }
    if (!*row) break;
    std::string line;
    for (int i = 0; i < st->column_count(); ++i) {
      if (i) line += "|";
      line += st->is_null(i) ? "<null>" : st->text(i);
    }
    out.push_back(line);
  }
  return out;
}

// A database built by hand at schema version `n` (scripts 1..n), as an older
// installation left it; the caller adds its rows.
inline db::Connection at_version(const std::filesystem::path& p, int n) {
  auto c = raw_open(p);
  for (int k = 1; k <= n; ++k) {
    auto r = c.exec(db::migration_script(k));
    if (!r) ADD_FAILURE() << "script " << k << ": " << r.error().display();
  }
  auto r = c.exec("PRAGMA user_version = " + std::to_string(n));
  if (!r) ADD_FAILURE() << r.error().display();
  return c;
}

// Writes `bytes` to a new file at `p`.
inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr) << p;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace orvane::testing
