/*
 * Puts database files through restore, backup and WAL clean-up, with real files in a temporary
 * folder. A restore test starts from a live database holding the one project `mine`, builds a
 * source file in some state, restores it into the live connection and then queries that same
 * connection. `mine` still there means nothing was replaced; the source's own project in its place
 * means the content was. The last two tests hold a lock from a second connection, once on the live
 * file and once on the source.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "db/files.h"
#include "db/open.h"
#include "storage_fixture.h"

namespace orvane {
namespace {

using testing::q_int;
using testing::q_rows;
using testing::q_text;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = db::open_database(dir / "orvane.db");
    ASSERT_TRUE(c) << c.error().display();
    live = std::move(*c);
    ASSERT_TRUE(live.exec("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('mine', 'Live', 1, 1)"));
  }
  // Declared before `live`, so the connection is destroyed before the folder is.
  testing::TempDir dir;
  db::Connection live;
};

// The cases also pin the order of the checks. `newer.db` lacks tables too but is refused for its
// version, so the version comes first; `bare.db` lacks both `projects` and `notes` and is told
// `projects`. To SQLite a file of zero bytes is a valid, empty database with `user_version` 0, so
// it fails as schema v0 and not as a non-database.
TEST_F(FilesTest, RefusedFilesLeaveTheLiveDatabase) {
  auto text = dir / "notes.txt";
  testing::write_file(text, "this is only text, not a database at all, but long enough to look like a header...");
  auto empty = dir / "empty.db";
  testing::write_file(empty, "");
  auto newer = dir / "newer.db";
  testing::raw_open(newer).exec("CREATE TABLE projects (x); PRAGMA user_version = 16;").value();
  auto no_notes = dir / "no_notes.db";
  testing::raw_open(no_notes)
      .exec("CREATE TABLE projects (x); CREATE TABLE categories (x); PRAGMA user_version = 5;")
      .value();
  auto bare = dir / "bare.db";
  testing::raw_open(bare).exec("CREATE TABLE other (x); PRAGMA user_version = 1;").value();
  auto folder = dir / "folder.db";
  std::filesystem::create_directory(folder);
  // A good backup named with a NUL after it: the C calls would read the good one.
  auto good = dir / "good.db";
  ASSERT_TRUE(db::backup_to_file(live, good));
  // The length is given because a string built from the literal alone would end at its NUL and add
  // nothing.
  std::filesystem::path with_nul = good.string() + std::string("\0.db", 4);

  struct Case {
    std::filesystem::path path;
    std::string display;
  } cases[] = {
      {dir / "missing.db", "Dữ liệu không hợp lệ: Không tìm thấy file sao lưu: " + (dir / "missing.db").string()},
      {text, "Dữ liệu không hợp lệ: File không phải cơ sở dữ liệu SQLite"},
      {empty, "Dữ liệu không hợp lệ: File sao lưu không tương thích (schema v0, app hỗ trợ tới v15)"},
      {newer, "Dữ liệu không hợp lệ: File sao lưu không tương thích (schema v16, app hỗ trợ tới v15)"},
      {no_notes, "Dữ liệu không hợp lệ: File sao lưu thiếu bảng \"notes\", không phải dữ liệu Orvane"},
      {bare, "Dữ liệu không hợp lệ: File sao lưu thiếu bảng \"projects\", không phải dữ liệu Orvane"},
      {folder, "Dữ liệu không hợp lệ: Không mở được file sao lưu: disk I/O error"},
      {with_nul, "Dữ liệu không hợp lệ: Không tìm thấy file sao lưu: " + with_nul.string()},
  };
  for (const auto& c : cases) {
    auto r = db::restore_from_file(live, c.path);
    EXPECT_EQ(r ? "restored" : r.error().display(), c.display) << c.path;
  }
  EXPECT_EQ(q_rows(live, "SELECT id FROM projects"), (std::vector<std::string>{"mine"}));
  // Only read: the refused files are as they were.
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);
}

TEST_F(FilesTest, OlderBackupIsBroughtToTheCurrentSchema) {
  auto old = dir / "old.db";
  {
    auto c = testing::at_version(old, 3);
    ASSERT_TRUE(
        c.exec("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'Alpha', 1, 1);"
               "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at)"
               " VALUES ('a1', 'p1', 20, 5, 2, 2024, 10), ('a2', 'p1', 40, 5, 2, 202403, 11);"));
  }
  std::string device = q_text(live, "SELECT value FROM sync_meta WHERE key = 'device_id'");
  // The second call runs only if the first failed, to get its error text.
  ASSERT_TRUE(db::restore_from_file(live, old)) << db::restore_from_file(live, old).error().display();
  EXPECT_EQ(q_int(live, "PRAGMA user_version"), 15);
  EXPECT_EQ(q_rows(live, "SELECT id FROM projects"), (std::vector<std::string>{"p1"}));
  // Season 2024 comes out as 202401, the number times 100 plus 1, while 202403 stays as it is.
  // `project_name` was not in the insert: it is filled with the name of the award's project, `p1`.
  EXPECT_EQ(q_rows(live, "SELECT id, season, project_name FROM project_awards ORDER BY id"),
            (std::vector<std::string>{"a1|202401|Alpha", "a2|202403|Alpha"}));
  // The restored file had no device id: it gets a new one, not ours.
  std::string restored_device = q_text(live, "SELECT value FROM sync_meta WHERE key = 'device_id'");
  EXPECT_TRUE(is_uuid_v7(restored_device));
  EXPECT_NE(restored_device, device);
  EXPECT_EQ(q_text(live, "PRAGMA journal_mode"), "wal");
  // The file restored from is unchanged.
  auto file = testing::raw_open(old);
  EXPECT_EQ(q_int(file, "PRAGMA user_version"), 3);
}

TEST_F(FilesTest, BackupWithAnotherPageSizeRestores) {
  auto other = dir / "big-pages.db";
  {
    auto c = testing::raw_open(other);
    // Takes effect only while the file has no tables, so it comes before the migrations; the check
    // below proves that it held.
    ASSERT_TRUE(c.exec("PRAGMA page_size = 8192;"));
    for (int k = 1; k <= 15; ++k) ASSERT_TRUE(c.exec(db::migration_script(k)));
    ASSERT_TRUE(
        c.exec("PRAGMA user_version = 15;"
               "INSERT INTO projects (id, name, created_at, updated_at) VALUES ('big', 'Big', 1, 1);"
               "INSERT INTO sync_meta VALUES ('device_id', 'their-device');"));
    ASSERT_EQ(q_int(c, "PRAGMA page_size"), 8192);
  }
  // SQLite cannot change the page size of a database in WAL mode, so copying 8192-byte pages over
  // 4096-byte ones is a case of its own: afterwards the live database must have the new size and
  // still end up in WAL mode.
  ASSERT_EQ(q_int(live, "PRAGMA page_size"), 4096);
  auto r = db::restore_from_file(live, other);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(q_rows(live, "SELECT id FROM projects"), (std::vector<std::string>{"big"}));
  // A device id present in the file is kept, unlike in the older backup, which had none.
  EXPECT_EQ(q_text(live, "SELECT value FROM sync_meta WHERE key = 'device_id'"), "their-device");
  EXPECT_EQ(q_int(live, "PRAGMA page_size"), 8192);
  EXPECT_EQ(q_text(live, "PRAGMA journal_mode"), "wal");
  // Still a working database after reopening.
  live.close();
  auto again = db::open_database(dir / "orvane.db");
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(q_rows(*again, "SELECT id FROM projects"), (std::vector<std::string>{"big"}));
}

TEST_F(FilesTest, BackupToFileReplacesTheTarget) {
  // `sub` does not exist yet: the backup has to make it.
  auto target = dir / "sub" / "copy.db";
  ASSERT_TRUE(db::backup_to_file(live, target));
  {
    auto c = testing::raw_open(target);
    EXPECT_EQ(q_rows(c, "SELECT id FROM projects"), (std::vector<std::string>{"mine"}));
    // Marks the old target: if the next backup kept any of its content, `leftover` would survive.
    // The inner scope closes this connection before that backup.
    ASSERT_TRUE(c.exec("PRAGMA page_size = 1024; VACUUM; CREATE TABLE leftover (x);"));
  }
  ASSERT_TRUE(live.exec("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('two', 'Two', 1, 1)"));
  ASSERT_TRUE(db::backup_to_file(live, target));
  auto c = testing::raw_open(target);
  EXPECT_EQ(q_rows(c, "SELECT id FROM projects ORDER BY id"), (std::vector<std::string>{"mine", "two"}));
  EXPECT_EQ(q_int(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'leftover'"), 0);
  EXPECT_EQ(q_int(c, "PRAGMA user_version"), 15);
}

TEST_F(FilesTest, RemoveWalFiles) {
  // Side files carry the database's full name with a suffix added, not a changed extension.
  auto p = dir / "x.db";
  testing::write_file(dir / "x.db-wal", "w");
  testing::write_file(dir / "x.db-shm", "s");
  testing::write_file(p, "keep");
  db::remove_wal_files(p);
  db::remove_wal_files(p);  // nothing left: no error
  EXPECT_FALSE(std::filesystem::exists(dir / "x.db-wal"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.db-shm"));
  EXPECT_TRUE(std::filesystem::exists(p));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST_F(FilesTest, BusyLiveDatabaseFailsWithinItsBudget) {
  auto other = dir / "copy.db";
  ASSERT_TRUE(db::backup_to_file(live, other));
  // Another connection holds the write lock for the whole attempt.
  auto holder = testing::raw_open(dir / "orvane.db");
  // `BEGIN IMMEDIATE` takes the write lock at once. In WAL mode it does not block readers, so what
  // has to wait is the restore's write to the live database.
  ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE; INSERT INTO settings VALUES ('k', 'v', 1);"));
  // The live connection keeps its 5 s busy timeout: the copy's own budget is
  // the whole wait (it was twice as long when each step also waited in the
  // busy handler).
  ASSERT_EQ(q_int(live, "PRAGMA busy_timeout"), 5000);
  auto started = std::chrono::steady_clock::now();
  auto r = db::restore_from_file(live, other);
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Lỗi cơ sở dữ liệu: database is locked");
  // Under the doubled wait of old it would take 10 s; a loaded machine adds some.
  EXPECT_GE(waited, std::chrono::seconds(5));
  // 9.5 s lies between one budget of 5 s and two of 10 s, which leaves 4.5 s for a slow machine.
  EXPECT_LT(waited, std::chrono::milliseconds(9500));
  EXPECT_EQ(q_int(live, "PRAGMA busy_timeout"), 5000);
  ASSERT_TRUE(holder.exec("ROLLBACK"));
  EXPECT_EQ(q_rows(live, "SELECT id FROM projects"), (std::vector<std::string>{"mine"}));
}

TEST_F(FilesTest, SourceLockedByAnotherProgramIsBusy) {
  auto source = dir / "held.db";
  ASSERT_TRUE(db::backup_to_file(live, source));
  // Another program in the middle of writing the file in rollback-journal mode.
  auto holder = testing::raw_open(source);
  // The journal mode cannot change inside a transaction, so it is set first. In rollback-journal
  // mode an exclusive transaction keeps readers out as well, so the restore cannot even read the
  // source.
  ASSERT_TRUE(
      holder.exec("PRAGMA journal_mode = DELETE; PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"
                  "INSERT INTO settings VALUES ('k', 'v', 1);"));
  auto r = db::restore_from_file(live, source);
  ASSERT_FALSE(r);
  // A busy source gives a database error, not the invalid-data error of the refused files, so the
  // two can be told apart.
  EXPECT_EQ(r.error().display(), "Lỗi cơ sở dữ liệu: database is locked");
  EXPECT_EQ(q_rows(live, "SELECT id FROM projects"), (std::vector<std::string>{"mine"}));
  ASSERT_TRUE(holder.exec("ROLLBACK"));
}

}  // namespace
}  // namespace orvane
