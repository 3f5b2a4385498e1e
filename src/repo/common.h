// Helpers every repository shares: clock, ids, LIKE escaping, the change log
// and four input checks. No state, no locks: a helper that touches the
// database works on the connection or transaction its caller already holds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::repo {

// The six project statuses, in their order.
inline constexpr std::string_view kProjectStatuses[] = {"idea", "planning", "active", "paused", "released", "dropped"};

// Wall-clock ms since the Unix epoch (0 before 1970); the pinnable core clock.
int64_t now_ms();

// A new UUID v7 text (lower-case, hyphenated). Never fails.
std::string new_id();

// SQL conditions joined with " AND ", for a WHERE clause.
std::string join_conditions(const std::vector<std::string>& conditions);

// A list page's row count (60 when none, kept within 1..200) and its first
// row (0 when none or negative).
int64_t page_size(std::optional<int64_t> limit);
int64_t page_start(std::optional<int64_t> offset);

// Pattern for `LIKE ... ESCAPE '\'` matching `text` anywhere: backslashes
// doubled first, then "%" and "_" escaped, then wrapped in "%".
std::string like_pattern(std::string_view text);

// Appends one change-log row (entity "category", "project", "task", "note",
// "award" or "task_award"; op "insert", "update" or "delete") in the caller's
// transaction. A failure is the Db error and must fail that transaction.
Status log_change(db::Transaction& tx, std::string_view entity, std::string_view entity_id, std::string_view op,
                  const std::optional<std::string>& payload, int64_t created_at);
// Same, for code that holds the open transaction only as its connection.
Status log_change(db::Connection& c, std::string_view entity, std::string_view entity_id, std::string_view op,
                  const std::optional<std::string>& payload, int64_t created_at);

// The status itself when it is one of the six (exact match, case and spaces
// count); else Invalid "status không hợp lệ: " + the text unchanged.
Result<std::string> validate_project_status(std::string_view status);

// None for none or for a text of white space alone; else the text without
// Unicode white space at its ends.
std::optional<std::string> clean_optional_text(const std::optional<std::string>& text);

// Success for none or for a live category of `scope` ("project" or "note");
// else Invalid "Category <id> không tồn tại, đã bị xóa hoặc sai scope <scope>".
Status ensure_category_in_scope(db::Connection& c, const std::optional<std::string>& category_id,
                                std::string_view scope);

// Success for none or for a live project; else Invalid
// "Project <id> không tồn tại hoặc đã bị xóa".
Status ensure_project_exists(db::Connection& c, const std::optional<std::string>& project_id);

// Typed column reads: a value of another storage type (or a null where none
// is allowed) fails the read as a database error, never as a silent zero.
Result<std::string> col_text(const db::Statement& st, int col);
Result<std::optional<std::string>> col_opt_text(const db::Statement& st, int col);
Result<int64_t> col_int(const db::Statement& st, int col);
Result<std::optional<int64_t>> col_opt_int(const db::Statement& st, int col);

// Makes a connection's derived temp objects afresh: drops the temp table
// `table` and the temp triggers named among `objects` (every name but the
// table), then runs `sql`; whole or not at all under the savepoint
// `savepoint`, which works inside and outside a write.
Status remake_temp_objects(db::Connection& c, std::string_view savepoint, std::string_view table,
                           std::span<const char* const> objects, const std::string& sql);

// Keeps the connection's derived temp cache `name` in step with the database.
// Its triggers see only this connection's writes, so it is made afresh by
// `make` when it is not `present` or when another connection (a second
// instance, orvane-invoke on the same folder) has committed since it was made:
// PRAGMA data_version moves for exactly those commits.
Status keep_temp_cache(db::Connection& c, std::string_view name, bool present, const std::function<Status()>& make);

}  // namespace orvane::repo
