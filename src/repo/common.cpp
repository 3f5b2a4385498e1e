/*
 * Small helpers for paging, LIKE patterns, the change log, input checks and typed column reads,
 * followed by two routines that look after temp tables. Errors travel up as Status or Result
 * values, with TRY and TRY_VOID leaving a function at the first failure. The existence checks
 * share one query runner, and the typed reads share one error builder. The cache keeper decides
 * whether a cache is stale and leaves the rebuilding to the callback it is given.
 */
#include "repo/common.h"

#include <sqlite3.h>

#include <algorithm>

#include "core/clock.h"
#include "core/ids.h"
#include "core/utf8.h"

namespace orvane::repo {

int64_t now_ms() { return clock::now_ms(); }

// The qualification matters: a plain new_id() here would name this very function and recurse
// without end.
std::string new_id() { return orvane::new_id(); }

// An empty list gives an empty string, so the caller must then leave out the WHERE keyword.
// Conditions are joined as they are: one that contains OR needs its own brackets, since AND binds
// tighter.
std::string join_conditions(const std::vector<std::string>& conditions) {
  std::string out;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    if (i) out += " AND ";
    out += conditions[i];
  }
  return out;
}

// A limit of 0 becomes 1 and 500 becomes 200.
int64_t page_size(std::optional<int64_t> limit) { return std::clamp<int64_t>(limit.value_or(60), 1, 200); }
int64_t page_start(std::optional<int64_t> offset) { return offset && *offset > 0 ? *offset : 0; }

std::string like_pattern(std::string_view text) {
  std::string out = "%";
  out.reserve(text.size() + 8);
  for (char ch : text) {
    // One pass over the input means an added backslash is never escaped again: 50%_a becomes
    // %50\%\_a%. Empty text gives %%, which matches any text.
    if (ch == '\\' || ch == '%' || ch == '_') out += '\\';
    out += ch;
  }
  out += '%';
  return out;
}

Status log_change(db::Connection& c, std::string_view entity, std::string_view entity_id, std::string_view op,
                  const std::optional<std::string>& payload, int64_t created_at) {
  return c.execute_cached(
      "INSERT INTO change_log (entity, entity_id, op, payload, created_at)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5)",
      entity, entity_id, op, payload, created_at);
}

Status log_change(db::Transaction& tx, std::string_view entity, std::string_view entity_id, std::string_view op,
                  const std::optional<std::string>& payload, int64_t created_at) {
  return log_change(tx.conn(), entity, entity_id, op, payload, created_at);
}

Result<std::string> validate_project_status(std::string_view status) {
  for (auto s : kProjectStatuses)
    if (s == status) return std::string(status);
  return fail(AppError::invalid("status không hợp lệ: " + std::string(status)));
}

std::optional<std::string> clean_optional_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_unicode_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

namespace {

const char* storage_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

// SQLite may give a null column name when memory runs out, hence the empty fallback.
AppError column_type_error(const db::Statement& st, int col) {
  const char* name = sqlite3_column_name(st.raw(), col);
  return db::binding_error(std::string("Invalid column type ") + storage_name(sqlite3_column_type(st.raw(), col)) +
                           " at index: " + std::to_string(col) + ", name: " + (name ? name : ""));
}

// One row, one boolean column; a missing row is a Db error.
Result<bool> exists_query(db::Connection& c, std::string_view sql, std::string_view a,
                          std::optional<std::string_view> b = std::nullopt) {
  auto st = TRY(c.prepare(sql));
  int want = b ? 2 : 1;
  // SQLite treats an unbound parameter as NULL, so without this check a mismatch would look like a
  // row that does not exist.
  if (st.parameter_count() != want) return fail(db::binding_error("Wrong number of query parameters"));
  TRY_VOID(st.bind(1, a));
  if (b) TRY_VOID(st.bind(2, *b));
  bool row = TRY(st.step());
  if (!row) return fail(db::binding_error("Query returned no rows"));
  return st.int64(0) != 0;
}

}  // namespace

Status ensure_category_in_scope(db::Connection& c, const std::optional<std::string>& category_id,
                                std::string_view scope) {
  if (!category_id) return {};
  // One query covers three cases, missing, deleted and wrong scope, so the message below names all
  // of them together.
  bool ok = TRY(exists_query(c,
                             "SELECT EXISTS(\n"
                             "            SELECT 1 FROM categories\n"
                             "            WHERE id = ?1 AND scope = ?2 AND deleted_at IS NULL\n"
                             "         )",
                             *category_id, scope));
  if (ok) return {};
  return fail(
      AppError::invalid("Category " + *category_id + " không tồn tại, đã bị xóa hoặc sai scope " + std::string(scope)));
}

Status ensure_project_exists(db::Connection& c, const std::optional<std::string>& project_id) {
  if (!project_id) return {};
  bool ok =
      TRY(exists_query(c, "SELECT EXISTS(SELECT 1 FROM projects WHERE id = ?1 AND deleted_at IS NULL)", *project_id));
  if (ok) return {};
  return fail(AppError::invalid("Project " + *project_id + " không tồn tại hoặc đã bị xóa"));
}

Result<std::string> col_text(const db::Statement& st, int col) {
  // The type is checked before the value is read because SQLite converts on request: the integer 5
  // would come back as the text "5".
  if (sqlite3_column_type(st.raw(), col) != SQLITE_TEXT) return fail(column_type_error(st, col));
  return st.text(col);
}

Result<std::optional<std::string>> col_opt_text(const db::Statement& st, int col) {
  int t = sqlite3_column_type(st.raw(), col);
  if (t == SQLITE_NULL) return std::optional<std::string>{};
  if (t != SQLITE_TEXT) return fail(column_type_error(st, col));
  return std::optional<std::string>(st.text(col));
}

Result<int64_t> col_int(const db::Statement& st, int col) {
  if (sqlite3_column_type(st.raw(), col) != SQLITE_INTEGER) return fail(column_type_error(st, col));
  return st.int64(col);
}

Result<std::optional<int64_t>> col_opt_int(const db::Statement& st, int col) {
  int t = sqlite3_column_type(st.raw(), col);
  if (t == SQLITE_NULL) return std::optional<int64_t>{};
  if (t != SQLITE_INTEGER) return fail(column_type_error(st, col));
  return std::optional<int64_t>(st.int64(col));
}

// The names and `sql` go into the statements unquoted and unbound, so they must be fixed
// identifiers and SQL from the code, not user text.
Status remake_temp_objects(db::Connection& c, std::string_view savepoint, std::string_view table,
                           std::span<const char* const> objects, const std::string& sql) {
  const std::string name(savepoint);
  // A savepoint nests in an open transaction, where BEGIN would fail, and starts one when none is
  // open.
  TRY_VOID(c.exec("SAVEPOINT " + name));
  // Inside the lambda, TRY_VOID leaves only the lambda, so a failure still reaches the rollback
  // below.
  Status made = [&]() -> Status {
    TRY_VOID(c.exec("DROP TABLE IF EXISTS temp." + std::string(table)));
    // Dropping a table removes only the triggers attached to it; those on other tables have to be
    // dropped by name.
    for (const char* object : objects)
      if (std::string_view(object) != table) TRY_VOID(c.exec(std::string("DROP TRIGGER IF EXISTS temp.") + object));
    return c.exec(sql);
  }();
  // ROLLBACK TO undoes the work but keeps the savepoint open, so RELEASE must follow. The
  // cleanup's own result is dropped to report the first error.
  if (!made) {
    (void)c.exec("ROLLBACK TO " + name + "; RELEASE " + name);
    return made;
  }
  return c.exec("RELEASE " + name);
}

Status keep_temp_cache(db::Connection& c, std::string_view name, bool present, const std::function<Status()>& make) {
  // Read before the cache is made: a commit that lands in between is then
  // seen as a change next time, never missed.
  const int64_t version = TRY(c.query_int_cached("PRAGMA data_version"));
  // A recorded version says nothing once the cache itself is gone, so it is consulted only when
  // the cache is present.
  if (present) {
    // No table yet (or a failed read) means the version is unknown: make it afresh.
    if (auto st = c.prepare_cached("SELECT version FROM temp.orvane_cache_versions WHERE name = ?1")) {
      TRY_VOID(st->bind(1, name));
      // With 7 recorded and 7 read, the cache is kept; after another connection commits, the
      // numbers differ and it is rebuilt. A missing row also leads to a rebuild.
      if (TRY(st->step()) && st->int64(0) == version) return {};
    }
  }
  // The version is recorded only after this succeeds, so a failed rebuild is not marked as
  // current.
  TRY_VOID(make());
  // data_version values can be compared only within one connection, which a temp table, private to
  // its connection, guarantees. One table serves every cache, with a row per name.
  TRY_VOID(c.exec(
      "CREATE TEMP TABLE IF NOT EXISTS orvane_cache_versions (name TEXT PRIMARY KEY, version INTEGER NOT NULL)"));
  return c.execute_cached(
      "INSERT INTO temp.orvane_cache_versions (name, version) VALUES (?1, ?2) "
      "ON CONFLICT (name) DO UPDATE SET version = excluded.version",
      name, version);
}

}  // namespace orvane::repo
