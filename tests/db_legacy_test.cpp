/*
 * Runs db::migrate_app_data against small databases in a temporary folder and checks which one
 * ends up as the live file. The legacy file holds project 'old' and the live one 'new', so a
 * single id query tells the winner, while the names in the data folder show whether the marker,
 * the kept copy or work files are there. The fixed clock and the rename hook are set through free
 * functions and outlast a test unless they are put back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "core/clock.h"
#include "db/legacy.h"
#include "db/open.h"
#include "storage_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::q_int;
using testing::q_rows;

std::string read_all(const fs::path& p) {
  // A file that cannot be opened reads as an empty string, so a match with non-empty text also
  // proves that the file exists.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// SetUp makes the two folders but no database, so each test decides which files exist before the
// migration runs.
class LegacyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data);
    fs::create_directories(old_dir);
  }
  void TearDown() override {
    // A failed ASSERT leaves the test body early; resetting here keeps the hook and the fixed time
    // out of the next test.
    db::set_rename_for_tests(nullptr);
    clock::set_fixed(std::nullopt);
  }

  // An older installation's database at version 3 whose latest change is `at`.
  void make_legacy(int64_t at) {
    auto c = testing::at_version(legacy, 3);
    ASSERT_TRUE(
        c.execute("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('old', 'Legacy', 1, ?1)", at));
  }
  // A current live database whose latest change is `at`.
  void make_live(int64_t at) {
    // With the real clock these rows would be dated far later than 400 or 600, and the live file
    // would look newer than the legacy one.
    clock::set_fixed(at);  // the default categories carry the open's time
    auto c = db::open_database(live);
    clock::set_fixed(std::nullopt);
    ASSERT_TRUE(c) << c.error().display();
    ASSERT_TRUE(
        c->execute("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('new', 'Live', 1, ?1)", at));
  }
  std::vector<std::string> projects_of(const fs::path& p) {
    // raw_open runs no schema scripts, so this shows what the migration itself left.
    auto c = testing::raw_open(p);
    return q_rows(c, "SELECT id FROM projects ORDER BY id");
  }

  // The order of the members matters: each path below is built from one declared above it.
  testing::TempDir dir;
  fs::path data = dir / "data";
  fs::path old_dir = dir / "old";
  fs::path live = data / "orvane.db";
  fs::path marker = data / ".orvane-app-data-v1";
  fs::path legacy = old_dir / "orvane.db";
  fs::path kept = data / "orvane.db.before-app-data-migration";
};

TEST_F(LegacyTest, NoLegacyFileWritesOnlyTheMarker) {
  for (const std::optional<fs::path>& source :
       {std::optional<fs::path>{}, std::optional<fs::path>{legacy}, std::optional<fs::path>{live}}) {
    // The marker of the previous round would end the next one before its source is looked at. In
    // the first round there is nothing to remove, which is no error.
    fs::remove(marker);
    auto r = db::migrate_app_data(source, live, marker);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(read_all(marker), "app-data-v1");
    EXPECT_EQ(names_in(data), (std::set<std::string>{".orvane-app-data-v1"}));
  }
}

TEST_F(LegacyTest, MarkerStopsEverything) {
  make_legacy(500);
  // An empty marker is enough: its presence counts, not its text.
  testing::write_file(marker, "");
  ASSERT_TRUE(db::migrate_app_data(legacy, live, marker));
  EXPECT_EQ(names_in(data), (std::set<std::string>{".orvane-app-data-v1"}));
}

TEST_F(LegacyTest, LegacyWithoutLiveBecomesTheLiveDatabase) {
  make_legacy(500);
  std::string legacy_bytes = read_all(legacy);
  auto r = db::migrate_app_data(legacy, live, marker);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(names_in(data), (std::set<std::string>{".orvane-app-data-v1", "orvane.db"}));
  EXPECT_EQ(read_all(legacy), legacy_bytes);  // only read
  auto c = db::open_database(live);
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_EQ(q_int(*c, "PRAGMA user_version"), 15);
  EXPECT_EQ(q_rows(*c, "SELECT id FROM projects"), (std::vector<std::string>{"old"}));
  // The version 3 file has no categories, so the six defaults were added on the way to the current
  // version.
  EXPECT_EQ(q_int(*c, "SELECT COUNT(*) FROM categories"), 6);
}

TEST_F(LegacyTest, OlderLiveIsReplacedAndKept) {
  make_legacy(500);
  make_live(400);
  auto r = db::migrate_app_data(legacy, live, marker);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(projects_of(live), (std::vector<std::string>{"old"}));
  EXPECT_EQ(projects_of(kept), (std::vector<std::string>{"new"}));
  EXPECT_TRUE(fs::exists(marker));
  // Work files of the swap must not outlive a successful run.
  for (const char* gone : {"orvane.db.migrating", "orvane.db.validated", "orvane.db-wal.before-swap"})
    EXPECT_FALSE(fs::exists(data / gone)) << gone;
}

TEST_F(LegacyTest, NewerOrEqualLiveIsKept) {
  // 600 is newer than the legacy 500, and 500 is a tie, which goes to the live file.
  for (int64_t live_time : {600, 500}) {
    // The second round needs a folder without the first round's marker and databases.
    fs::remove_all(data);
    fs::remove(legacy);
    fs::create_directories(data);
    make_legacy(500);
    make_live(live_time);
    auto r = db::migrate_app_data(legacy, live, marker);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(projects_of(live), (std::vector<std::string>{"new"})) << live_time;
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(marker));
  }
}

TEST_F(LegacyTest, InvalidLegacyFailsAndTouchesNothing) {
  testing::write_file(legacy, "not a database, just some words that fill more than a header of bytes....");
  make_live(400);
  auto r = db::migrate_app_data(legacy, live, marker);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Dữ liệu không hợp lệ: File không phải cơ sở dữ liệu SQLite");
  // Without a marker the next start tries the migration again.
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(projects_of(live), (std::vector<std::string>{"new"}));
  EXPECT_FALSE(fs::exists(data / "orvane.db.migrating"));
}

TEST_F(LegacyTest, LeftoversOfAnInterruptedAttemptAreRemoved) {
  make_legacy(500);
  // SQLite looks for a log named orvane.db-wal when it opens orvane.db, so a stale one must not
  // stay beside the new file.
  for (const char* name : {"orvane.db.migrating", "orvane.db.migrating-wal", "orvane.db.validated", "orvane.db-wal"})
    testing::write_file(data / name, "junk from last time");
  auto r = db::migrate_app_data(legacy, live, marker);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(names_in(data), (std::set<std::string>{".orvane-app-data-v1", "orvane.db"}));
  EXPECT_EQ(projects_of(live), (std::vector<std::string>{"old"}));
}

// Refuses just the renames whose target is orvane.db and passes the others on, so the steps before
// the swap succeed. Renaming a moved live file back through this hook would be refused as well.
void failing_rename(const fs::path& from, const fs::path& to, std::error_code& ec) {
  if (to.filename() == "orvane.db") {
    ec = std::make_error_code(std::errc::permission_denied);
    return;
  }
  fs::rename(from, to, ec);
}

TEST_F(LegacyTest, FailedFinalRenameLeavesTheLiveFile) {
  make_legacy(500);
  make_live(400);
  db::set_rename_for_tests(failing_rename);
  auto r = db::migrate_app_data(legacy, live, marker);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Lỗi tệp: " + std::make_error_code(std::errc::permission_denied).message());
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(projects_of(live), (std::vector<std::string>{"new"}));
  EXPECT_FALSE(fs::exists(data / "orvane.db.migrating"));
  EXPECT_FALSE(fs::exists(data / "orvane.db.validated"));
  // The next start tries again and succeeds.
  db::set_rename_for_tests(nullptr);
  ASSERT_TRUE(db::migrate_app_data(legacy, live, marker));
  EXPECT_EQ(projects_of(live), (std::vector<std::string>{"old"}));
}

TEST_F(LegacyTest, LatestChangeTime) {
  make_live(400);
  auto c = testing::raw_open(live);
  EXPECT_EQ(db::latest_change_time(c), 400);
  // The change log counts too: 900 is later than the 400 of the project and the categories.
  ASSERT_TRUE(c.exec("INSERT INTO change_log (entity, entity_id, op, created_at) VALUES ('note', 'n', 'insert', 900)"));
  EXPECT_EQ(db::latest_change_time(c), 900);
  // With a table missing the answer is 0, although the 900 is still in change_log.
  ASSERT_TRUE(c.exec("DROP TABLE settings"));
  EXPECT_EQ(db::latest_change_time(c), 0);
}

}  // namespace
}  // namespace orvane
