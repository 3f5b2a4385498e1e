/*
 * Checks settings, sync status and the content reset against a freshly opened database. Rows go in
 * through the repository calls or as raw SQL where a state such as NULL is needed, and are read
 * back through both. Numeric settings pass a strict parser and then a check per key, with a
 * default for whatever fails. The reset tests compare snapshots taken before and after, once for a
 * full run and once for a run that breaks midway.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "db/open.h"
#include "repo/meta.h"
#include "storage_fixture.h"

namespace orvane {
namespace {

using testing::q_int;
using testing::q_rows;
using testing::q_text;

class MetaTest : public testing::OpenedDb {
 protected:
  // The pinned clock is process-wide, so it is released here even when a test stops at a failed
  // ASSERT.
  void TearDown() override { clock::set_fixed(std::nullopt); }
};

// One optional sign and then ASCII digits up to the end of the text; leading zeros are fine. A
// value out of range is refused, not clamped: 9223372036854775808 has no value, yet the same
// digits after a minus are INT64_MIN, so the sign has to count in the range check.
TEST(SettingIntegerTest, StrictDecimal) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"6", 6},
      {"+9", 9},
      {"09", 9},
      {"-7", -7},
      {"0", 0},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 6", std::nullopt},
      {"6 ", std::nullopt},
      {"6.0", std::nullopt},
      {"1e3", std::nullopt},
      {"+-1", std::nullopt},
      {"٣", std::nullopt},  // not an ASCII digit
  };
  for (const auto& c : cases) EXPECT_EQ(repo::parse_setting_integer(c.text), c.value) << "'" << c.text << "'";
}

// Each round stores the same text under both keys, though they accept different numbers. "6" is a
// valid month count but gives 0 days; "7" gives 7 days but falls back to 12 months; "31" parses
// and suits neither.
TEST_F(MetaTest, NumericSettingsFallBack) {
  struct Case {
    std::optional<const char*> stored;  // nullopt: no row
    // When true, NULL is stored and the text "x" serves only as the label.
    bool null_value;
    int64_t months;
    int64_t days;
  } cases[] = {
      {"6", false, 6, 0},   {"+9", false, 9, 0},  {"09", false, 9, 0},          {"5", false, 12, 0},
      {" 6", false, 12, 0}, {"", false, 12, 0},   {std::nullopt, false, 12, 0}, {"30", false, 12, 30},
      {"31", false, 12, 0}, {"-7", false, 12, 0}, {"7", false, 12, 7},          {"90", false, 12, 90},
      {"3", false, 3, 0},   {"x", true, 12, 0},   {"4", false, 4, 0},
  };
  for (const auto& c : cases) {
    // Without this the round with no row would read the value left by the round before.
    ASSERT_TRUE(conn.exec("DELETE FROM settings"));
    for (const char* key : {"seasonMonths", "trashRetentionDays"}) {
      if (!c.stored) continue;
      if (c.null_value)
        ASSERT_TRUE(conn.execute("INSERT INTO settings (key, value, updated_at) VALUES (?1, NULL, 0)", key));
      else ASSERT_TRUE(repo::set_setting(conn, key, *c.stored));
    }
    std::string label = c.stored ? *c.stored : "<no row>";
    EXPECT_EQ(repo::season_months(conn), c.months) << label;
    EXPECT_EQ(repo::trash_retention_days(conn), c.days) << label;
  }
  // A broken database answers the defaults too.
  ASSERT_TRUE(repo::set_setting(conn, "seasonMonths", "6"));
  // 6 was stored just before, so reading 12 now shows that the default comes from the failed
  // query.
  ASSERT_TRUE(conn.exec("DROP TABLE settings"));
  EXPECT_EQ(repo::season_months(conn), 12);
  EXPECT_EQ(repo::trash_retention_days(conn), 0);
}

TEST_F(MetaTest, SettingsListAndUpsert) {
  clock::set_fixed(1000);
  ASSERT_TRUE(repo::set_setting(conn, "theme", "dark"));
  // The second write at another time must update the one row, both value and updated_at, and not
  // add a second.
  clock::set_fixed(2000);
  ASSERT_TRUE(repo::set_setting(conn, "theme", "light"));
  ASSERT_TRUE(repo::set_setting(conn, "blank", ""));
  ASSERT_TRUE(conn.exec("INSERT INTO settings (key, value, updated_at) VALUES ('nothing', NULL, 5)"));
  EXPECT_EQ(q_rows(conn, "SELECT key, value, updated_at FROM settings WHERE key = 'theme'"),
            (std::vector<std::string>{"theme|light|2000"}));
  auto all = repo::list_settings(conn);
  ASSERT_TRUE(all);
  // A stored NULL is listed as an empty string, the same as a stored "". The whole map is
  // compared, so any further row would fail here.
  EXPECT_EQ(*all, (repo::SettingsMap{{"theme", "light"}, {"blank", ""}, {"nothing", ""}}));
}

TEST_F(MetaTest, SyncMetaAndStatus) {
  auto s = repo::read_sync_status(conn);
  ASSERT_TRUE(s) << s.error().display();
  // Opening the database has already written a device id; the status reports that one.
  EXPECT_EQ(s->device_id, q_text(conn, "SELECT value FROM sync_meta WHERE key = 'device_id'"));
  EXPECT_EQ(s->pending_changes, 0);
  EXPECT_EQ(s->last_synced_at, std::nullopt);
  EXPECT_EQ(s->endpoint, std::nullopt);

  // One change is still unsynced and two were synced at 50 and 70, so one is pending and the last
  // sync is the later time, 70.
  ASSERT_TRUE(
      conn.exec("INSERT INTO change_log (entity, entity_id, op, created_at, synced_at) VALUES"
                " ('project', 'p', 'insert', 1, NULL), ('note', 'n', 'update', 2, 50),"
                " ('note', 'n', 'update', 3, 70);"
                "INSERT INTO sync_meta (key, value) VALUES ('endpoint', 'https://sync.example'),"
                " ('empty', NULL);"
                "DELETE FROM sync_meta WHERE key = 'device_id';"));
  s = repo::read_sync_status(conn);
  ASSERT_TRUE(s);
  // A missing device id reads as empty and does not fail the status.
  EXPECT_EQ(s->device_id, "");
  EXPECT_EQ(s->pending_changes, 1);
  EXPECT_EQ(s->last_synced_at, 70);
  EXPECT_EQ(s->endpoint, "https://sync.example");
  // A key with a NULL value and a key with no row give the same answer.
  EXPECT_EQ(repo::get_sync_meta(conn, "empty"), std::nullopt);
  EXPECT_EQ(repo::get_sync_meta(conn, "missing"), std::nullopt);
}

TEST_F(MetaTest, ResetKeepsTheFrameAndEmptiesTheWork) {
  // Gives every table the reset empties at least one row, with a soft-deleted project among them.
  // The change log gets two category entries between and after those of the other entities.
  ASSERT_TRUE(
      conn.exec("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'Alpha', 1, 1);"
                "INSERT INTO projects (id, name, created_at, updated_at, deleted_at) VALUES ('p2', 'Gone', 1, 1, 2);"
                "INSERT INTO tasks (id, project_id, title, created_at, updated_at) VALUES ('t1', 'p1', 'x', 1, 1);"
                "INSERT INTO notes (id, title, body, created_at, updated_at, project_id) VALUES ('n1', 'findme', 'b', "
                "1, 1, 'p1');"
                "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at)"
                " VALUES ('a1', 'p1', 20, 25, 2, 202601, 10);"
                "INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES ('ta', 't1', "
                "'p1', 5, 202601, 10);"
                "INSERT INTO award_activity VALUES (10);"
                "INSERT INTO goals VALUES ('g', 'week', 10, 1, 1);"
                "INSERT INTO achievements VALUES ('first', 1);"
                "INSERT INTO reminders_sent VALUES ('task', 't1', 5, 6);"
                "INSERT INTO app_security VALUES (1, 'hash', 1);"
                "INSERT INTO settings VALUES ('seasonMonths', '6', 1);"
                "INSERT INTO sync_meta VALUES ('awards_backfilled', '1');"
                "INSERT INTO change_log (entity, entity_id, op, created_at) VALUES"
                " ('category', 'c', 'insert', 1), ('project', 'p1', 'insert', 1), ('task', 't1', 'insert', 1),"
                " ('note', 'n1', 'insert', 1), ('award', 'a1', 'insert', 1), ('task_award', 'ta', 'insert', 1),"
                " ('category', 'c', 'update', 2);"));
  // One text for all that must survive. rev and is_dirty are in it so that a reset which touched a
  // category would show. In SQL, || with NULL gives NULL, so settings and app_security need the
  // rows inserted above, or the comparison would say nothing.
  const char* kept =
      "SELECT (SELECT group_concat(id || rev || is_dirty) FROM categories) || '/' ||"
      " (SELECT group_concat(key || '=' || value) FROM settings) || '/' ||"
      " (SELECT group_concat(key || '=' || value) FROM sync_meta) || '/' ||"
      " (SELECT group_concat(password_hash) FROM app_security)";
  std::string before = q_text(conn, kept);
  int64_t max_seq = q_int(conn, "SELECT MAX(seq) FROM change_log");

  ASSERT_TRUE(repo::reset_content(conn));
  // The counts have no deleted_at filter, so the soft-deleted project must be gone as a row too.
  for (const char* t : {"projects", "tasks", "notes", "project_awards", "task_awards", "award_activity", "goals",
                        "achievements", "reminders_sent"})
    EXPECT_EQ(q_int(conn, std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
  EXPECT_EQ(q_text(conn, kept), before);
  // Of the seven entries the five for removed entities go, and the category ones keep their order.
  EXPECT_EQ(q_rows(conn, "SELECT entity, op FROM change_log ORDER BY seq"),
            (std::vector<std::string>{"category|insert", "category|update"}));
  // The search index is asked directly: an entry left behind would still match a note that no
  // longer exists.
  EXPECT_EQ(q_int(conn, "SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH 'findme'"), 0);
  // The change-log numbering goes on after the highest number ever used.
  ASSERT_TRUE(
      conn.exec("INSERT INTO change_log (entity, entity_id, op, created_at) VALUES ('category', 'c', 'update', 3)"));
  EXPECT_EQ(q_int(conn, "SELECT MAX(seq) FROM change_log"), max_seq + 1);
  // Empty again: still fine, nothing changes.
  ASSERT_TRUE(repo::reset_content(conn));
  EXPECT_EQ(q_text(conn, kept), before);
}

TEST_F(MetaTest, FailedResetRollsBack) {
  // With reminders_sent dropped, the reset fails on that table. goals and projects hold a row each
  // to show whether any deletion survived the failure.
  ASSERT_TRUE(
      conn.exec("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'Alpha', 1, 1);"
                "INSERT INTO goals VALUES ('g', 'week', 10, 1, 1);"
                "DROP TABLE reminders_sent;"));
  auto r = repo::reset_content(conn);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Lỗi cơ sở dữ liệu: no such table: reminders_sent");
  // An open transaction would leave the connection unusable for the next one.
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(q_int(conn, "SELECT COUNT(*) FROM goals"), 1);
  EXPECT_EQ(q_int(conn, "SELECT COUNT(*) FROM projects"), 1);
}

}  // namespace
}  // namespace orvane
