#include "db/migrations.h"

#include <array>
#include <cstdio>
#include <string>

namespace orvane::db {
namespace {

// Script 1: the base schema.
constexpr std::string_view kScript1 = R"sql(
-- Conventions of every table:
--   id          TEXT, a UUID v7, so rows made on different devices never clash.
--   *_at        INTEGER, milliseconds since the Unix epoch, UTC.
--   deleted_at  soft delete: the row stays as a tombstone so a later sync
--               can learn that it was deleted.
--   rev         local version, + 1 at every change.
--   server_rev  the version the server confirmed last.
--   is_dirty    1 while the row has changes not yet pushed.
--   synced_at   the last successful sync of the row.
-- change_log is the outbox: every local change is recorded there, and a sync
-- worker only has to send the rows whose synced_at is NULL. sync_meta holds
-- the sync state (device id, cursor of the last pull, endpoint).

CREATE TABLE categories (
  id          TEXT NOT NULL PRIMARY KEY,
  scope       TEXT NOT NULL CHECK (scope IN ('project', 'note')),
  name        TEXT NOT NULL,
  color       TEXT NOT NULL DEFAULT '#6c8cff',
  icon        TEXT,
  sort_order  INTEGER NOT NULL DEFAULT 0,
  created_at  INTEGER NOT NULL,
  updated_at  INTEGER NOT NULL,
  deleted_at  INTEGER,
  rev         INTEGER NOT NULL DEFAULT 1,
  server_rev  INTEGER,
  is_dirty    INTEGER NOT NULL DEFAULT 1,
  synced_at   INTEGER
);
CREATE UNIQUE INDEX ux_categories_scope_name ON categories (scope, name COLLATE NOCASE)
  WHERE deleted_at IS NULL;
CREATE INDEX ix_categories_scope ON categories (scope, sort_order);

CREATE TABLE projects (
  id           TEXT NOT NULL PRIMARY KEY,
  category_id  TEXT REFERENCES categories (id) ON DELETE SET NULL,
  name         TEXT NOT NULL,
  description  TEXT,
  status       TEXT NOT NULL DEFAULT 'idea'
               CHECK (status IN ('idea', 'planning', 'active', 'paused', 'released', 'dropped')),
  priority     INTEGER NOT NULL DEFAULT 2 CHECK (priority BETWEEN 1 AND 3),
  progress     INTEGER NOT NULL DEFAULT 0 CHECK (progress BETWEEN 0 AND 100),
  repo_url     TEXT,
  store_url    TEXT,
  started_at   INTEGER,
  due_at       INTEGER,
  archived_at  INTEGER,
  created_at   INTEGER NOT NULL,
  updated_at   INTEGER NOT NULL,
  deleted_at   INTEGER,
  rev          INTEGER NOT NULL DEFAULT 1,
  server_rev   INTEGER,
  is_dirty     INTEGER NOT NULL DEFAULT 1,
  synced_at    INTEGER
);
CREATE INDEX ix_projects_category ON projects (category_id) WHERE deleted_at IS NULL;
CREATE INDEX ix_projects_status ON projects (status) WHERE deleted_at IS NULL;

CREATE TABLE tasks (
  id          TEXT NOT NULL PRIMARY KEY,
  project_id  TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  title       TEXT NOT NULL,
  done_at     INTEGER,
  due_at      INTEGER,
  sort_order  INTEGER NOT NULL DEFAULT 0,
  created_at  INTEGER NOT NULL,
  updated_at  INTEGER NOT NULL,
  deleted_at  INTEGER,
  rev         INTEGER NOT NULL DEFAULT 1,
  server_rev  INTEGER,
  is_dirty    INTEGER NOT NULL DEFAULT 1,
  synced_at   INTEGER
);
CREATE INDEX ix_tasks_project ON tasks (project_id, sort_order) WHERE deleted_at IS NULL;

CREATE TABLE notes (
  id           TEXT NOT NULL PRIMARY KEY,
  category_id  TEXT REFERENCES categories (id) ON DELETE SET NULL,
  project_id   TEXT REFERENCES projects (id) ON DELETE SET NULL,
  title        TEXT NOT NULL DEFAULT '',
  body         TEXT NOT NULL DEFAULT '',
  is_pinned    INTEGER NOT NULL DEFAULT 0 CHECK (is_pinned IN (0, 1)),
  remind_at    INTEGER,
  created_at   INTEGER NOT NULL,
  updated_at   INTEGER NOT NULL,
  deleted_at   INTEGER,
  rev          INTEGER NOT NULL DEFAULT 1,
  server_rev   INTEGER,
  is_dirty     INTEGER NOT NULL DEFAULT 1,
  synced_at    INTEGER
);
CREATE INDEX ix_notes_category ON notes (category_id) WHERE deleted_at IS NULL;
CREATE INDEX ix_notes_project ON notes (project_id) WHERE deleted_at IS NULL;
CREATE INDEX ix_notes_updated ON notes (is_pinned DESC, updated_at DESC) WHERE deleted_at IS NULL;

-- External content: the index keeps no copy of the text and reads it from notes by rowid.
CREATE VIRTUAL TABLE notes_fts USING fts5(
  title, body,
  content = 'notes', content_rowid = 'rowid',
  tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TRIGGER notes_fts_ai AFTER INSERT ON notes BEGIN
  INSERT INTO notes_fts (rowid, title, body) VALUES (new.rowid, new.title, new.body);
END;
CREATE TRIGGER notes_fts_ad AFTER DELETE ON notes BEGIN
  INSERT INTO notes_fts (notes_fts, rowid, title, body)
  VALUES ('delete', old.rowid, old.title, old.body);
END;
CREATE TRIGGER notes_fts_au AFTER UPDATE ON notes BEGIN
  INSERT INTO notes_fts (notes_fts, rowid, title, body)
  VALUES ('delete', old.rowid, old.title, old.body);
  INSERT INTO notes_fts (rowid, title, body) VALUES (new.rowid, new.title, new.body);
END;

CREATE TABLE change_log (
  seq         INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
  entity      TEXT NOT NULL,
  entity_id   TEXT NOT NULL,
  op          TEXT NOT NULL CHECK (op IN ('insert', 'update', 'delete')),
  payload     TEXT,
  created_at  INTEGER NOT NULL,
  synced_at   INTEGER
);
CREATE INDEX ix_change_log_pending ON change_log (seq) WHERE synced_at IS NULL;

CREATE TABLE sync_meta (
  key    TEXT NOT NULL PRIMARY KEY,
  value  TEXT
);

CREATE TABLE settings (
  key         TEXT NOT NULL PRIMARY KEY,
  value       TEXT,
  updated_at  INTEGER NOT NULL
);
)sql";

// Script 2: the date of a note takes the place of its reminder time.
constexpr std::string_view kScript2 = R"sql(
ALTER TABLE notes ADD COLUMN note_date INTEGER;
UPDATE notes SET note_date = COALESCE(remind_at, created_at);
ALTER TABLE notes DROP COLUMN remind_at;
CREATE INDEX ix_notes_date ON notes (note_date DESC) WHERE deleted_at IS NULL;
)sql";

// Script 3: project completion and milestone awards.
constexpr std::string_view kScript3 = R"sql(
ALTER TABLE projects ADD COLUMN completed_at INTEGER;
CREATE TABLE project_awards (
  id          TEXT NOT NULL PRIMARY KEY,
  project_id  TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  milestone   INTEGER NOT NULL CHECK (milestone IN (20, 40, 60, 80, 100)),
  points      INTEGER NOT NULL,
  priority    INTEGER NOT NULL,
  season      INTEGER NOT NULL,
  awarded_at  INTEGER NOT NULL,
  rev         INTEGER NOT NULL DEFAULT 1,
  server_rev  INTEGER,
  is_dirty    INTEGER NOT NULL DEFAULT 1,
  synced_at   INTEGER,
  UNIQUE (project_id, milestone)
);
CREATE INDEX ix_awards_season ON project_awards (season);
CREATE INDEX ix_awards_project ON project_awards (project_id);
)sql";

// Script 4: a season stored as a bare year becomes year * 100 + 1; the project
// award backfill runs again.
constexpr std::string_view kScript4 = R"sql(
UPDATE project_awards SET season = season * 100 + 1 WHERE season < 10000;
DELETE FROM sync_meta WHERE key = 'awards_backfilled';
)sql";

// Script 5: archived notes; awards outlive their project and keep its name.
constexpr std::string_view kScript5 = R"sql(
ALTER TABLE notes ADD COLUMN archived_at INTEGER;
CREATE INDEX ix_notes_archive_date ON notes (archived_at, note_date DESC, updated_at DESC)
  WHERE deleted_at IS NULL;
ALTER TABLE project_awards RENAME TO project_awards_v4;
CREATE TABLE project_awards (
  id            TEXT NOT NULL PRIMARY KEY,
  project_id    TEXT NOT NULL,
  project_name  TEXT NOT NULL DEFAULT '',
  milestone     INTEGER NOT NULL CHECK (milestone IN (20, 40, 60, 80, 100)),
  points        INTEGER NOT NULL,
  priority      INTEGER NOT NULL,
  season        INTEGER NOT NULL,
  awarded_at    INTEGER NOT NULL,
  rev           INTEGER NOT NULL DEFAULT 1,
  server_rev    INTEGER,
  is_dirty      INTEGER NOT NULL DEFAULT 1,
  synced_at     INTEGER,
  UNIQUE (project_id, milestone)
);
INSERT INTO project_awards (id, project_id, project_name, milestone, points, priority, season,
                            awarded_at, rev, server_rev, is_dirty, synced_at)
  SELECT a.id, a.project_id, COALESCE(p.name, ''), a.milestone, a.points, a.priority, a.season,
         a.awarded_at, a.rev, a.server_rev, a.is_dirty, a.synced_at
  FROM project_awards_v4 a LEFT JOIN projects p ON p.id = a.project_id;
DROP TABLE project_awards_v4;
CREATE INDEX ix_awards_season ON project_awards (season);
CREATE INDEX ix_awards_project ON project_awards (project_id);
)sql";

// Script 6: the password row (at most one).
constexpr std::string_view kScript6 = R"sql(
CREATE TABLE app_security (
  id             INTEGER NOT NULL PRIMARY KEY CHECK (id = 1),
  password_hash  TEXT NOT NULL,
  updated_at     INTEGER NOT NULL
);
)sql";

// Script 7: journal notes.
constexpr std::string_view kScript7 = R"sql(
ALTER TABLE notes ADD COLUMN is_journal INTEGER NOT NULL DEFAULT 0;
CREATE INDEX ix_notes_journal ON notes (is_journal, note_date DESC) WHERE deleted_at IS NULL;
)sql";

// Script 8: the days on which points were earned.
constexpr std::string_view kScript8 = R"sql(
CREATE TABLE award_activity (
  awarded_at  INTEGER NOT NULL PRIMARY KEY
);
INSERT OR IGNORE INTO award_activity (awarded_at) SELECT awarded_at FROM project_awards;
)sql";

// Script 9: goals, achievements, sent reminders and the task board.
constexpr std::string_view kScript9 = R"sql(
CREATE TABLE goals (
  id             TEXT NOT NULL PRIMARY KEY,
  kind           TEXT NOT NULL CHECK (kind IN ('week', 'month')),
  target_points  INTEGER NOT NULL CHECK (target_points > 0),
  created_at     INTEGER NOT NULL,
  updated_at     INTEGER NOT NULL,
  UNIQUE (kind)
);
CREATE TABLE achievements (
  id           TEXT NOT NULL PRIMARY KEY,
  unlocked_at  INTEGER NOT NULL
);
CREATE TABLE reminders_sent (
  entity     TEXT NOT NULL,
  entity_id  TEXT NOT NULL,
  due_at     INTEGER NOT NULL,
  sent_at    INTEGER NOT NULL,
  PRIMARY KEY (entity, entity_id, due_at)
);
ALTER TABLE tasks ADD COLUMN board_column TEXT NOT NULL DEFAULT 'todo'
  CHECK (board_column IN ('todo', 'doing', 'done'));
UPDATE tasks SET board_column = 'done' WHERE done_at IS NOT NULL;
ALTER TABLE tasks ADD COLUMN recurrence TEXT
  CHECK (recurrence IS NULL OR recurrence IN ('daily', 'weekly', 'biweekly', 'monthly'));
)sql";

// Script 10: one award per milestone and season; the detach columns.
constexpr std::string_view kScript10 = R"sql(
ALTER TABLE project_awards RENAME TO project_awards_v9;
CREATE TABLE project_awards (
  id            TEXT NOT NULL PRIMARY KEY,
  project_id    TEXT NOT NULL,
  project_name  TEXT NOT NULL DEFAULT '',
  milestone     INTEGER NOT NULL CHECK (milestone IN (20, 40, 60, 80, 100)),
  points        INTEGER NOT NULL,
  priority      INTEGER NOT NULL,
  season        INTEGER NOT NULL,
  awarded_at    INTEGER NOT NULL,
  rev           INTEGER NOT NULL DEFAULT 1,
  server_rev    INTEGER,
  is_dirty      INTEGER NOT NULL DEFAULT 1,
  synced_at     INTEGER,
  UNIQUE (project_id, milestone, season)
);
INSERT INTO project_awards (id, project_id, project_name, milestone, points, priority, season,
                            awarded_at, rev, server_rev, is_dirty, synced_at)
  SELECT id, project_id, project_name, milestone, points, priority, season,
         awarded_at, rev, server_rev, is_dirty, synced_at
  FROM project_awards_v9;
DROP TABLE project_awards_v9;
CREATE INDEX ix_awards_season ON project_awards (season);
CREATE INDEX ix_awards_project ON project_awards (project_id);
ALTER TABLE tasks ADD COLUMN deleted_by_project_at INTEGER;
ALTER TABLE projects ADD COLUMN detached_category_id TEXT;
ALTER TABLE notes ADD COLUMN detached_category_id TEXT;
ALTER TABLE notes ADD COLUMN detached_project_id TEXT;
UPDATE tasks SET deleted_by_project_at = deleted_at
  WHERE deleted_at IS NOT NULL
    AND EXISTS (SELECT 1 FROM projects p
                WHERE p.id = tasks.project_id AND p.deleted_at = tasks.deleted_at);
)sql";

// Script 11: points for finished tasks.
constexpr std::string_view kScript11 = R"sql(
UPDATE project_awards SET points = 5, rev = rev + 1, is_dirty = 1 WHERE points <> 5;
CREATE TABLE task_awards (
  id            TEXT NOT NULL PRIMARY KEY,
  task_id       TEXT NOT NULL,
  project_id    TEXT NOT NULL,
  project_name  TEXT NOT NULL DEFAULT '',
  task_title    TEXT NOT NULL DEFAULT '',
  points        INTEGER NOT NULL DEFAULT 5 CHECK (points = 5),
  season        INTEGER NOT NULL,
  awarded_at    INTEGER NOT NULL,
  rev           INTEGER NOT NULL DEFAULT 1,
  server_rev    INTEGER,
  is_dirty      INTEGER NOT NULL DEFAULT 1,
  synced_at     INTEGER,
  UNIQUE (task_id, season)
);
CREATE INDEX ix_task_awards_season ON task_awards (season);
CREATE INDEX ix_task_awards_project ON task_awards (project_id);
)sql";

// Script 12: milestone points by priority, doubled (plus 5) for 100 %.
constexpr std::string_view kScript12 = R"sql(
UPDATE project_awards SET
  points = CASE
    WHEN priority = 1 THEN CASE WHEN milestone = 100 THEN 65 ELSE 35 END
    WHEN priority = 2 THEN CASE WHEN milestone = 100 THEN 45 ELSE 25 END
    ELSE CASE WHEN milestone = 100 THEN 29 ELSE 17 END
  END,
  rev = rev + 1,
  is_dirty = 1;
)sql";

// Script 13: task award points no longer fixed at 5.
constexpr std::string_view kScript13 = R"sql(
CREATE TABLE task_awards_v13 (
  id            TEXT NOT NULL PRIMARY KEY,
  task_id       TEXT NOT NULL,
  project_id    TEXT NOT NULL,
  project_name  TEXT NOT NULL DEFAULT '',
  task_title    TEXT NOT NULL DEFAULT '',
  points        INTEGER NOT NULL DEFAULT 5 CHECK (points >= 0),
  season        INTEGER NOT NULL,
  awarded_at    INTEGER NOT NULL,
  rev           INTEGER NOT NULL DEFAULT 1,
  server_rev    INTEGER,
  is_dirty      INTEGER NOT NULL DEFAULT 1,
  synced_at     INTEGER,
  UNIQUE (task_id, season)
);
INSERT INTO task_awards_v13 (id, task_id, project_id, project_name, task_title, points, season,
                             awarded_at, rev, server_rev, is_dirty, synced_at)
  SELECT id, task_id, project_id, project_name, task_title, points, season,
         awarded_at, rev, server_rev, is_dirty, synced_at
  FROM task_awards;
DROP TABLE task_awards;
ALTER TABLE task_awards_v13 RENAME TO task_awards;
CREATE INDEX ix_task_awards_season ON task_awards (season);
CREATE INDEX ix_task_awards_project ON task_awards (project_id);
)sql";

// The achievements' counts run after every write: indexes holding just the
// rows they count keep a locked achievement's count below its target,
// however many projects and tasks there are. The next order of a new task
// counts deleted tasks too, which the partial ix_tasks_project leaves out.
constexpr std::string_view kScript14 = R"sql(
CREATE INDEX ix_tasks_sort ON tasks (project_id, sort_order);
CREATE INDEX ix_projects_released ON projects (id)
  WHERE deleted_at IS NULL AND (completed_at IS NOT NULL OR status = 'released');
CREATE INDEX ix_tasks_done ON tasks (id) WHERE done_at IS NOT NULL AND deleted_at IS NULL;
)sql";

// Script 15: an index of the bodies that can mention a note, so that
// backlinks read the few notes holding the mention instead of every body.
// Only a body holding "[[" can hold a mention, and only such bodies are
// indexed, by their trigrams: the trigrams of a mention then find a superset
// of the mentioning notes, which the backlinks query confirms on the body. The
// triggers keep it in step with every write of notes, whoever writes them
// (imports, trash, the content reset, a restored file, the sqlite3 shell).
// A write that leaves the body as it was does not touch it.
constexpr std::string_view kScript15 = R"sql(
CREATE VIRTUAL TABLE notes_links USING fts5(
  body,
  content = 'notes', content_rowid = 'rowid',
  tokenize = 'trigram case_sensitive 0',
  detail = none
);
INSERT INTO notes_links (rowid, body) SELECT rowid, body FROM notes WHERE instr(body, '[[') > 0;
CREATE TRIGGER notes_links_ai AFTER INSERT ON notes WHEN instr(new.body, '[[') > 0 BEGIN
  INSERT INTO notes_links (rowid, body) VALUES (new.rowid, new.body);
END;
CREATE TRIGGER notes_links_ad AFTER DELETE ON notes WHEN instr(old.body, '[[') > 0 BEGIN
  INSERT INTO notes_links (notes_links, rowid, body) VALUES ('delete', old.rowid, old.body);
END;
CREATE TRIGGER notes_links_au AFTER UPDATE OF body ON notes
  WHEN old.body IS NOT new.body BEGIN
  INSERT INTO notes_links (notes_links, rowid, body)
    SELECT 'delete', old.rowid, old.body WHERE instr(old.body, '[[') > 0;
  INSERT INTO notes_links (rowid, body) SELECT new.rowid, new.body WHERE instr(new.body, '[[') > 0;
END;
)sql";

constexpr std::array<std::string_view, kSchemaVersion> kScripts = {
    kScript1, kScript2,  kScript3,  kScript4,  kScript5,  kScript6,  kScript7,  kScript8,
    kScript9, kScript10, kScript11, kScript12, kScript13, kScript14, kScript15,
};

// The index of script 1 plus prefix entries for the first one and two
// characters of every word: a short prefix then reads one list instead of
// merging the lists of every word that starts with it.
constexpr const char* kNotesFtsWithPrefixes = R"sql(CREATE VIRTUAL TABLE notes_fts USING fts5(
  title, body,
  content = 'notes', content_rowid = 'rowid',
  tokenize = 'unicode61 remove_diacritics 2',
  prefix = '1 2'
);)sql";

}  // namespace

std::string_view migration_script(int n) {
  if (n < 1 || n > kSchemaVersion) return {};
  return kScripts[static_cast<std::size_t>(n - 1)];
}

Status run_migrations(Connection& c) {
  int64_t version = TRY(c.query_int("PRAGMA user_version;"));
  for (int n = 1; n <= kSchemaVersion; ++n) {
    if (version >= n) continue;
    TRY_VOID(c.exec("BEGIN IMMEDIATE;"));
    auto applied = [&]() -> Status {
      TRY_VOID(c.exec(migration_script(n)));
      TRY_VOID(c.exec("PRAGMA user_version = " + std::to_string(n) + ";"));
      return c.exec("COMMIT;");
    }();
    if (!applied) {
      if (c.in_transaction()) (void)c.exec("ROLLBACK;");
      return applied;
    }
  }
  return {};
}

Status ensure_notes_fts_prefix_index(Connection& c) {
  // A newer schema's index is that build's own business.
  if (TRY(c.query_int("PRAGMA user_version;")) != kSchemaVersion) return {};
  auto sql = TRY(c.query_opt_text("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'notes_fts'"));
  if (!sql) return {};
  std::string lowered = *sql;
  for (char& ch : lowered)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  // Any prefix option is left as it is, ours or another build's.
  if (lowered.find("prefix") != std::string::npos) return {};
  TRY_VOID(c.exec("BEGIN IMMEDIATE;"));
  auto converted = [&]() -> Status {
    // Read again inside the write lock: another process may have converted it.
    auto again = TRY(c.query_opt_text("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'notes_fts'"));
    if (!again || *again != *sql) return c.exec("COMMIT;");
    // The triggers on notes name the table and keep working once it is back.
    TRY_VOID(c.exec("DROP TABLE notes_fts;"));
    TRY_VOID(c.exec(kNotesFtsWithPrefixes));
    TRY_VOID(c.exec("INSERT INTO notes_fts (notes_fts) VALUES ('rebuild');"));
    return c.exec("COMMIT;");
  }();
  if (!converted && c.in_transaction()) (void)c.exec("ROLLBACK;");
  return converted;
}

void warn_unconverted_index(const Status& converted) {
  if (!converted)
    std::fprintf(stderr, "Không thể thêm mục tiền tố vào chỉ mục tìm kiếm: %s\n", converted.error().display().c_str());
}

}  // namespace orvane::db
