// A database with a project for the import tests, the system temporary
// folder pointed at a folder of the test's own (so leftovers of the rollback
// frame can be seen), and the database's whole content for comparisons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "repo/importers.h"
#include "repo/open.h"
#include "repo/projects.h"
#include "repo_fixture.h"

namespace orvane::testing {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Every row of every table, sorted per table: the database's whole content.
inline std::vector<std::string> database_content(db::Connection& conn) {
  std::vector<std::string> out;
  for (const auto& name :
       q_rows(conn,
              "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
              "ORDER BY name")) {
    auto rows = q_rows(conn, "SELECT * FROM \"" + name + "\"");
    std::sort(rows.begin(), rows.end());
    for (auto& r : rows) out.push_back(name + ": " + r);
  }
  return out;
}

// The names of everything under `root`, below it, sorted.
inline std::vector<std::string> names_under(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// A database with a project, and the system temporary folder pointed at a
// folder of the test's own, so leftovers of the frame can be seen.
class ImportDb : public RepoDb {
 protected:
  void SetUp() override {
    RepoDb::SetUp();
    // As the program opens it: with the award repairs done, so a restore
    // that runs them again finds nothing to change.
    auto warnings = repo::repair_awards_at_open(conn);
    ASSERT_TRUE(warnings.empty()) << warnings.front();
    if (const char* old = std::getenv("TMPDIR")) old_tmp_ = old;
    fs::create_directories(tmp_root());
    setenv("TMPDIR", tmp_root().c_str(), 1);
    repo::ProjectInput p;
    p.name = "Website";
    auto created = repo::create_project(conn, p);
    ASSERT_TRUE(created) << created.error().display();
    project_id = created->project.id;
  }
  void TearDown() override {
    if (old_tmp_) setenv("TMPDIR", old_tmp_->c_str(), 1);
    else unsetenv("TMPDIR");
    RepoDb::TearDown();
  }
  fs::path tmp_root() const { return tmp.path() / "tmp"; }

  // Rollback folders of the frame: beside the database (the temporary folder
  // is looked at too, where no copy belongs).
  std::vector<fs::path> rollback_leftovers() const {
    std::vector<fs::path> out;
    for (const fs::path& where : {tmp_root(), dir.path()})
      for (const auto& e : fs::directory_iterator(where))
        if (e.path().filename().string().starts_with(".import-rollback-")) out.push_back(e.path());
    return out;
  }

  std::vector<std::string> content() { return database_content(conn); }

  // A few rows of every kind, so a restore has something to bring back.
  void seed() {
    exec(
        "INSERT INTO tasks (id, project_id, title, sort_order, board_column, created_at, updated_at) "
        "VALUES ('t-old', '" +
        project_id + "', 'Có sẵn', 0, 'doing', 5, 5)");
    exec("INSERT INTO notes (id, title, body, created_at, updated_at) VALUES ('n-old', 'Ghi chú', 'x', 5, 5)");
    exec("INSERT INTO settings (key, value, updated_at) VALUES ('theme', 'dark', 5)");
  }

  std::vector<std::string> tasks() {
    return q_rows(conn,
                  "SELECT title, coalesce(due_at, '-'), board_column, done_at IS NOT NULL FROM tasks "
                  "WHERE project_id = '" +
                      project_id + "' ORDER BY sort_order");
  }

  ScopedTz tz{"Asia/Ho_Chi_Minh"};
  TempDir tmp;
  std::string project_id;

 private:
  std::optional<std::string> old_tmp_;
};

}  // namespace orvane::testing
