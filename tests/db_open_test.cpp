/*
 * Opens databases in different states through db::open_database and checks the schema, settings
 * and rows that result: a new file, older versions, a newer version, and files on which a step
 * fails. Most tests prepare a file with at_version or raw_open, let that connection go, open the
 * file the normal way and then query it. raw_open runs no scripts and adds no defaults, so it also
 * serves to look at a file after a failed open. The fixed clock is shared between tests and is
 * reset after each one.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/ids.h"
#include "db/migrations.h"
#include "db/open.h"
#include "storage_fixture.h"

namespace orvane {
namespace {

using testing::at_version;
using testing::q_int;
using testing::q_rows;
using testing::q_text;
using testing::TempDir;

class OpenTest : public ::testing::Test {
 protected:
  void TearDown() override { clock::set_fixed(std::nullopt); }
  TempDir dir;
  std::filesystem::path db_path = dir / "orvane.db";
};

TEST_F(OpenTest, FreshFileGetsCurrentSchemaDefaultsAndDeviceId) {
  // A known time lets the rows below be compared as whole strings, timestamps included.
  clock::set_fixed(1'760'000'000'123);
  auto c = db::open_database(db_path);
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_EQ(q_int(*c, "PRAGMA user_version"), 15);
  EXPECT_EQ(q_text(*c, "PRAGMA journal_mode"), "wal");
  // WAL mode is stored in the file, but this setting and the two after it belong to the
  // connection, so they have to be set on each open.
  EXPECT_EQ(q_int(*c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(q_int(*c, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(q_int(*c, "PRAGMA temp_store"), 2);   // MEMORY

  // Each row comes back as one string with its columns joined by '|'. COALESCE turns NULL into
  // '-', so an unset icon or deletion time shows up in the comparison.
  EXPECT_EQ(q_rows(*c,
                   "SELECT sort_order, scope, name, color, COALESCE(icon, '-'), created_at, updated_at, rev, "
                   "is_dirty, COALESCE(deleted_at, '-') FROM categories ORDER BY sort_order"),
            (std::vector<std::string>{
                "0|project|Game|#f4a261|-|1760000000123|1760000000123|1|1|-",
                "1|project|Ứng dụng|#6c8cff|-|1760000000123|1760000000123|1|1|-",
                "2|project|Thử nghiệm|#9b8cff|-|1760000000123|1760000000123|1|1|-",
                "3|note|Ý tưởng|#4ecdc4|-|1760000000123|1760000000123|1|1|-",
                "4|note|Việc cần làm|#ffd166|-|1760000000123|1760000000123|1|1|-",
                "5|note|Bug / Kỹ thuật|#ef767a|-|1760000000123|1760000000123|1|1|-",
            }));
  // The ids differ from run to run, so their form is checked and not their value.
  for (const auto& id : q_rows(*c, "SELECT id FROM categories")) EXPECT_TRUE(is_uuid_v7(id)) << id;
  std::string device = q_text(*c, "SELECT value FROM sync_meta WHERE key = 'device_id'");
  EXPECT_TRUE(is_uuid_v7(device)) << device;
  // The defaults are marked dirty with rev 1, yet they leave no entry in the change log.
  EXPECT_EQ(q_int(*c, "SELECT COUNT(*) FROM change_log"), 0);

  // Schema: the indexes and triggers of the current version, and no remind_at.
  EXPECT_EQ(
      q_rows(*c,
             "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' "
             "ORDER BY name"),
      (std::vector<std::string>{"ix_awards_project", "ix_awards_season", "ix_categories_scope", "ix_change_log_pending",
                                "ix_notes_archive_date", "ix_notes_category", "ix_notes_date", "ix_notes_journal",
                                "ix_notes_project", "ix_notes_updated", "ix_projects_category", "ix_projects_released",
                                "ix_projects_status", "ix_task_awards_project", "ix_task_awards_season",
                                "ix_tasks_done", "ix_tasks_project", "ix_tasks_sort", "ux_categories_scope_name"}));
  // The queries that run on every write read an index, never the whole table:
  // their cost must not grow with the number of projects and tasks.
  struct Plan {
    const char* sql;
    const char* index;
  };
  const Plan plans[] = {
      {"SELECT COALESCE(MAX(sort_order), -1) + 1 FROM tasks WHERE project_id = 'p'", "ix_tasks_sort"},
      {"SELECT COUNT(*) FROM projects WHERE deleted_at IS NULL AND (completed_at IS NOT NULL OR status = 'released')",
       "ix_projects_released"},
      {"SELECT COUNT(*) FROM tasks WHERE done_at IS NOT NULL AND deleted_at IS NULL", "ix_tasks_done"},
  };
  for (const auto& p : plans) {
    // SQLite returns one row per step of the plan, with a text such as "SEARCH tasks USING
    // COVERING INDEX ix_tasks_sort (project_id=?)" in its last column.
    const auto steps = q_rows(*c, std::string("EXPLAIN QUERY PLAN ") + p.sql);
    // A further step, such as a sort in a temporary b-tree, would be a second row.
    ASSERT_EQ(steps.size(), 1u) << p.sql;
    // "INDEX " before the name matches both "USING INDEX" and "USING COVERING INDEX".
    EXPECT_NE(steps[0].find(std::string("INDEX ") + p.index), std::string::npos) << steps[0];
  }
  EXPECT_EQ(q_rows(*c, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
            (std::vector<std::string>{"notes_fts_ad", "notes_fts_ai", "notes_fts_au", "notes_links_ad",
                                      "notes_links_ai", "notes_links_au"}));
  // The names stand in table order, so a new column has to be entered here at its place. In tasks,
  // for example, deleted_by_project_at, which version 9 does not have, comes last.
  struct Columns {
    const char* table;
    const char* names;
  } tables[] = {
      {"categories",
       "id,scope,name,color,icon,sort_order,created_at,updated_at,deleted_at,rev,server_rev,is_dirty,"
       "synced_at"},
      {"projects",
       "id,category_id,name,description,status,priority,progress,repo_url,store_url,started_at,due_at,"
       "archived_at,created_at,updated_at,deleted_at,rev,server_rev,is_dirty,synced_at,completed_at,"
       "detached_category_id"},
      {"tasks",
       "id,project_id,title,done_at,due_at,sort_order,created_at,updated_at,deleted_at,rev,server_rev,"
       "is_dirty,synced_at,board_column,recurrence,deleted_by_project_at"},
      {"notes",
       "id,category_id,project_id,title,body,is_pinned,created_at,updated_at,deleted_at,rev,server_rev,"
       "is_dirty,synced_at,note_date,archived_at,is_journal,detached_category_id,detached_project_id"},
      {"project_awards",
       "id,project_id,project_name,milestone,points,priority,season,awarded_at,rev,server_rev,"
       "is_dirty,synced_at"},
      {"task_awards",
       "id,task_id,project_id,project_name,task_title,points,season,awarded_at,rev,server_rev,"
       "is_dirty,synced_at"},
      {"change_log", "seq,entity,entity_id,op,payload,created_at,synced_at"},
  };
  for (const auto& t : tables) {
    // One string holds all columns, so a missing, extra or moved column fails the comparison. The
    // aggregate gives one row even for a table that does not exist, so that case passes the size
    // check and fails on the names.
    auto names = q_rows(*c, std::string("SELECT group_concat(name, ',') FROM pragma_table_info('") + t.table + "')");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], t.names) << t.table;
  }

  // A second open changes nothing.
  auto ids = q_rows(*c, "SELECT id, created_at FROM categories ORDER BY sort_order");
  // Closing first makes the second open start from the file alone.
  c->close();
  // Defaults inserted again would carry this later time and new ids, and would differ from the
  // rows saved above.
  clock::set_fixed(1'770'000'000'000);
  auto again = db::open_database(db_path);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(q_int(*again, "PRAGMA user_version"), 15);
  EXPECT_EQ(q_rows(*again, "SELECT id, created_at FROM categories ORDER BY sort_order"), ids);
  EXPECT_EQ(q_text(*again, "SELECT value FROM sync_meta WHERE key = 'device_id'"), device);
}

TEST_F(OpenTest, DefaultsOnlyForAnEmptyTable) {
  {
    auto c = db::open_database(db_path);
    ASSERT_TRUE(c);
    // Marks the rows as deleted but keeps them in the table.
    ASSERT_TRUE(c->exec("UPDATE categories SET deleted_at = 1"));
  }
  {
    auto c = db::open_database(db_path);
    ASSERT_TRUE(c);
    // Deleted rows still count as content: six rows, none of them visible, and no new defaults. A
    // user who removed all categories does not get them back.
    EXPECT_EQ(q_int(*c, "SELECT COUNT(*) FROM categories"), 6);
    EXPECT_EQ(q_int(*c, "SELECT COUNT(*) FROM categories WHERE deleted_at IS NULL"), 0);
    // Now the table is really empty, which is what brings the defaults back at the next open.
    ASSERT_TRUE(c->exec("DELETE FROM categories"));
  }
  auto c = db::open_database(db_path);
  ASSERT_TRUE(c);
  EXPECT_EQ(q_int(*c, "SELECT COUNT(*) FROM categories WHERE deleted_at IS NULL"), 6);
}

TEST_F(OpenTest, FailedDefaultInsertLeavesNoPartialSet) {
  {
    auto c = db::open_database(db_path);
    ASSERT_TRUE(c);
    // The table must be empty, or the next open would not insert anything. The trigger is stored
    // in the file and lets sort_order 0, 1 and 2 in before it stops the fourth row.
    ASSERT_TRUE(
        c->exec("DELETE FROM categories;"
                "CREATE TRIGGER boom BEFORE INSERT ON categories WHEN new.sort_order = 3 "
                "BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
  }
  auto failed = db::open_database(db_path);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Lỗi cơ sở dữ liệu: boom");
  {
    auto c = testing::raw_open(db_path);
    // RAISE(ABORT) undoes just the failing statement. The three rows before it are gone because
    // the whole set is inserted in one transaction.
    EXPECT_EQ(q_int(c, "SELECT COUNT(*) FROM categories"), 0);
    ASSERT_TRUE(c.exec("DROP TRIGGER boom"));
  }
  auto c = db::open_database(db_path);
  ASSERT_TRUE(c);
  EXPECT_EQ(q_int(*c, "SELECT COUNT(*) FROM categories"), 6);
}

TEST_F(OpenTest, NewerSchemaOpensUntouched) {
  {
    auto c = testing::raw_open(db_path);
    // Version 16 is one above the current 15. The single row keeps the defaults out, which would
    // not fit into this one-column table.
    ASSERT_TRUE(
        c.exec("CREATE TABLE categories (id TEXT); CREATE TABLE sync_meta (key TEXT PRIMARY KEY, value TEXT);"
               "INSERT INTO categories VALUES ('x'); PRAGMA user_version = 16;"));
  }
  auto c = db::open_database(db_path);
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_EQ(q_int(*c, "PRAGMA user_version"), 16);
  // No projects table means that no schema script ran on the newer file.
  EXPECT_EQ(q_int(*c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'projects'"), 0);
}

TEST_F(OpenTest, FileNameIsNeverReadAsUri) {
  // A relative name that looks like a URI must stay a plain file in the working folder.
  auto old = std::filesystem::current_path();
  // Only a relative name can begin with "file:", so the working folder has to be the temporary one
  // during the call. Read as a URI, the name would ask for a VFS called "nope" and the open would
  // fail.
  std::filesystem::current_path(dir.path());
  auto c = db::open_database("file:x.db?vfs=nope");
  // The working folder belongs to the whole process, so it is put back before an ASSERT can leave
  // the test.
  std::filesystem::current_path(old);
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_TRUE(std::filesystem::exists(dir / "file:x.db?vfs=nope"));
}

TEST_F(OpenTest, VersionOneNotesGetTheirDate) {
  {
    auto c = at_version(db_path, 1);
    ASSERT_TRUE(
        c.exec("INSERT INTO notes (id, title, body, remind_at, created_at, updated_at) VALUES"
               " ('n1', 'Họp dự án', 'Kế hoạch', 777, 100, 100),"
               " ('n2', 'Plain', '', NULL, 200, 200);"));
  }
  auto c = db::open_database(db_path);
  ASSERT_TRUE(c) << c.error().display();
  // n1 takes its date from remind_at, 777. n2 has no reminder and gets the time of the note
  // itself, 200.
  EXPECT_EQ(q_rows(*c, "SELECT id, note_date, is_journal, COALESCE(archived_at, '-') FROM notes ORDER BY id"),
            (std::vector<std::string>{"n1|777|0|-", "n2|200|0|-"}));
  // The full-text index follows the notes, diacritics folded, also after an update of another column.
  ASSERT_TRUE(c->exec("UPDATE notes SET is_pinned = 1 WHERE id = 'n1'"));
  // The index holds no marks, so "du an" finds "Họp dự án". The join over rowid shows that the
  // entry still points at its note.
  EXPECT_EQ(q_rows(*c,
                   "SELECT n.id FROM notes_fts f JOIN notes n ON n.rowid = f.rowid "
                   "WHERE notes_fts MATCH 'du an'"),
            (std::vector<std::string>{"n1"}));
}

TEST_F(OpenTest, VersionThreeAwardsTasksAndProjectsAreCarriedForward) {
  {
    auto c = at_version(db_path, 3);
    // The rows are chosen in pairs that the scripts must treat differently: seasons with four and
    // with six digits, an award with and without its project, and tasks deleted together with
    // their project or before it.
    ASSERT_TRUE(c.exec(
        "INSERT INTO categories (id, scope, name, created_at, updated_at) VALUES ('c1', 'project', 'Mine', 1, 1);"
        "INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'Alpha', 1, 1);"
        "INSERT INTO projects (id, name, created_at, updated_at, deleted_at) VALUES ('p2', 'Beta', 1, 1, 5000);"
        "INSERT INTO tasks (id, project_id, title, done_at, created_at, updated_at, deleted_at) VALUES"
        " ('t1', 'p1', 'done one', 100, 1, 1, NULL),"
        " ('t2', 'p1', 'open one', NULL, 1, 1, NULL),"
        " ('t3', 'p2', 'with project', NULL, 1, 1, 5000),"
        " ('t4', 'p2', 'before project', NULL, 1, 1, 4000);"
        "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at, rev, is_dirty)"
        " VALUES ('a1', 'p1', 40, 10, 1, 2025, 111, 1, 0),"
        "        ('a2', 'p1', 100, 5, 2, 202502, 222, 3, 0),"
        "        ('a3', 'px', 20, 7, 3, 2024, 111, 1, 0);"
        "INSERT INTO sync_meta (key, value) VALUES ('awards_backfilled', '1');"));
  }
  auto c = db::open_database(db_path);
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_EQ(q_int(*c, "PRAGMA user_version"), 15);
  // Script 4 season keys, script 5 names, script 11 (points to 5) and 12 (points by priority).
  EXPECT_EQ(q_rows(*c,
                   "SELECT id, project_id, project_name, milestone, points, priority, season, awarded_at, rev, "
                   "is_dirty FROM project_awards ORDER BY id"),
            (std::vector<std::string>{
                "a1|p1|Alpha|40|35|1|202501|111|3|1",
                "a2|p1|Alpha|100|45|2|202502|222|4|1",
                "a3|px||20|17|3|202401|111|3|1",
            }));
  // a1 and a3 were both awarded at 111, but the time is listed once.
  EXPECT_EQ(q_rows(*c, "SELECT awarded_at FROM award_activity WHERE awarded_at IN (111, 222) ORDER BY 1"),
            (std::vector<std::string>{"111", "222"}));
  EXPECT_EQ(q_rows(*c,
                   "SELECT id, board_column, COALESCE(recurrence, '-'), COALESCE(deleted_by_project_at, '-') "
                   "FROM tasks ORDER BY id"),
            (std::vector<std::string>{"t1|done|-|-", "t2|todo|-|-", "t3|todo|-|5000", "t4|todo|-|-"}));
  // The existing category keeps the defaults out.
  EXPECT_EQ(q_rows(*c, "SELECT id FROM categories"), (std::vector<std::string>{"c1"}));
  // One award per milestone and season now; task award points are free.
  EXPECT_TRUE(
      c->exec("INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at)"
              " VALUES ('a4', 'p1', 40, 35, 1, 202601, 1)"));
  EXPECT_TRUE(
      c->exec("INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at)"
              " VALUES ('ta', 't1', 'p1', 12, 202601, 1)"));
  // The id and the task differ from the row above, so nothing clashes with it; the negative points
  // are what gets refused.
  EXPECT_FALSE(
      c->exec("INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at)"
              " VALUES ('tb', 't2', 'p1', -1, 202601, 1)"));
}

TEST_F(OpenTest, FailingScriptKeepsThePreviousVersion) {
  {
    auto c = at_version(db_path, 9);
    ASSERT_TRUE(
        c.exec("INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at)"
               " VALUES ('a1', 'p', 20, 5, 2, 202501, 1);"
               "CREATE TABLE project_awards_v9 (x);"));  // script 10's rename target is taken
  }
  auto c = db::open_database(db_path);
  ASSERT_FALSE(c);
  // The error names the table in the way, which shows that script 10 was the one that failed.
  EXPECT_NE(c.error().display().find("project_awards_v9"), std::string::npos) << c.error().display();
  auto raw = testing::raw_open(db_path);
  // The version and the rows must agree: still 9, with the award at its old 5 points, so a later
  // open can start from the same place.
  EXPECT_EQ(q_int(raw, "PRAGMA user_version"), 9);
  EXPECT_EQ(q_rows(raw, "SELECT id, points FROM project_awards"), (std::vector<std::string>{"a1|5"}));
  // This column does not exist at version 9, so its absence shows that the open did not go on to
  // later scripts after the failure.
  EXPECT_EQ(q_int(raw, "SELECT COUNT(*) FROM pragma_table_info('tasks') WHERE name = 'deleted_by_project_at'"), 0);
}

}  // namespace
}  // namespace orvane
