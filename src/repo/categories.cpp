/*
 * Keeps categories, each in the scope "project" or "note", and reads them with a count of the live
 * rows using them. Reads share one SELECT, which category_from_row turns into a record. Writes
 * clean and check their input first, then change the tables and call log_change inside one
 * transaction, so a row and its log entry stand or fall together. Create and update then read the
 * row again to return what was stored. Deleting only sets deleted_at, and lookups, lists and name
 * checks skip such rows.
 */
#include "repo/categories.h"

#include "repo/common.h"
#include "repo/projects.h"

namespace orvane::repo {

namespace {

// category_from_row reads these columns by position, 0 to 8, so both must change together. Callers
// append their own WHERE, so the text has to end at the FROM clause.
constexpr const char* kCategorySelect =
    "SELECT c.id, c.scope, c.name, c.color, c.icon, c.sort_order, c.created_at, c.updated_at, "
    "CASE c.scope WHEN 'project' "
    "THEN (SELECT COUNT(*) FROM projects p WHERE p.category_id = c.id AND p.deleted_at IS NULL) "
    "ELSE (SELECT COUNT(*) FROM notes n WHERE n.category_id = c.id AND n.deleted_at IS NULL) END AS item_count "
    "FROM categories c";

constexpr const char* kDefaultColor = "#6c8cff";

// The match is exact, so "Project" is refused. Update and delete take the scope from the stored
// row instead.
Status check_scope(const std::string& scope) {
  if (scope != "project" && scope != "note") return fail(AppError::invalid("scope không hợp lệ: " + scope));
  return {};
}

Result<std::string> clean_name(const std::string& name) {
  auto n = clean_optional_text(name);
  if (!n) return fail(AppError::invalid("Tên category không được để trống"));
  return *n;
}

}  // namespace

// Only the icon is read as optional; a failed read of any column fails the whole record.
Result<Category> category_from_row(const db::Statement& st) {
  Category c;
  c.id = TRY(col_text(st, 0));
  c.scope = TRY(col_text(st, 1));
  c.name = TRY(col_text(st, 2));
  c.color = TRY(col_text(st, 3));
  c.icon = TRY(col_opt_text(st, 4));
  c.sort_order = TRY(col_int(st, 5));
  c.created_at = TRY(col_int(st, 6));
  c.updated_at = TRY(col_int(st, 7));
  c.item_count = TRY(col_int(st, 8));
  return c;
}

// A deleted category answers not_found just like an unknown id; update and delete rely on this as
// their existence check.
Result<Category> get_category(db::Connection& c, const std::string& id) {
  auto st = TRY(c.prepare(std::string(kCategorySelect) + " WHERE c.id = ?1 AND c.deleted_at IS NULL"));
  TRY_VOID(st.bind(1, id));
  bool row = TRY(st.step());
  if (!row) return fail(AppError::not_found("category " + id));
  return category_from_row(st);
}

// NOCASE folds ASCII letters only: "Work" clashes with "WORK", but "Đ" does not clash with "đ".
// Without the COALESCE, a missing except_id would compare id with NULL, match no row and hide
// every clash.
Result<int64_t> query_category_name_clash(db::Connection& c, const std::string& scope, const std::string& name,
                                          const std::optional<std::string>& except_id) {
  return c.query_int(
      "SELECT COUNT(*) FROM categories WHERE scope = ?1 AND name = ?2 COLLATE NOCASE "
      "AND deleted_at IS NULL AND id <> COALESCE(?3, '')",
      scope, name, except_id);
}

Status ensure_category_name_free(db::Connection& c, const std::string& scope, const std::string& name,
                                 const std::optional<std::string>& except_id) {
  int64_t n = TRY(query_category_name_clash(c, scope, name, except_id));
  if (n > 0) return fail(AppError::invalid("Đã có category tên \"" + name + "\""));
  return {};
}

// Deleted categories count too: live ones at 0 and 1 plus a deleted one at 2 give 3. A scope
// without rows gives 0.
Result<int64_t> query_next_category_sort_order(db::Connection& c, const std::string& scope) {
  return c.query_int("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM categories WHERE scope = ?1", scope);
}

Result<std::vector<Category>> list_categories(db::Connection& c, const std::string& scope) {
  TRY_VOID(check_scope(scope));
  auto st = TRY(c.prepare(std::string(kCategorySelect) + " WHERE c.scope = ?1 AND c.deleted_at IS NULL"
                                                         " ORDER BY c.sort_order ASC, c.name COLLATE NOCASE ASC"));
  TRY_VOID(st.bind(1, scope));
  std::vector<Category> out;
  for (;;) {
    bool row = TRY(st.step());
    if (!row) break;
    out.push_back(TRY(category_from_row(st)));
  }
  return out;
}

Result<Category> create_category(db::Connection& c, const CategoryInput& input) {
  TRY_VOID(check_scope(input.scope));
  const std::string name = TRY(clean_name(input.name));
  TRY_VOID(ensure_category_name_free(c, input.scope, name, std::nullopt));
  const std::string color = clean_optional_text(input.color).value_or(kDefaultColor);
  const std::optional<std::string> icon = clean_optional_text(input.icon);
  // Tests presence, not value, so an explicit 0 is kept. Duplicates are allowed; the list orders
  // equal positions by name.
  const int64_t sort_order = input.sort_order ? *input.sort_order : TRY(query_next_category_sort_order(c, input.scope));
  const std::string id = new_id();
  const int64_t now = now_ms();
  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    TRY_VOID(
        tx.conn().execute("INSERT INTO categories (id, scope, name, color, icon, sort_order, created_at, updated_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
                          id, input.scope, name, color, icon, sort_order, now));
    return log_change(tx, "category", id, "insert", std::nullopt, now);
  }));
  return get_category(c, id);
}

Result<Category> update_category(db::Connection& c, const std::string& id, const CategoryInput& input) {
  const Category stored = TRY(get_category(c, id));
  const std::string name = TRY(clean_name(input.name));
  // The category keeps its scope; the input's scope is not looked at.
  TRY_VOID(ensure_category_name_free(c, stored.scope, name, id));
  // A blank colour keeps the stored one, whereas a blank icon is not replaced by the stored icon.
  const std::string color = clean_optional_text(input.color).value_or(stored.color);
  const std::optional<std::string> icon = clean_optional_text(input.icon);
  const int64_t sort_order = input.sort_order.value_or(stored.sort_order);
  const int64_t now = now_ms();
  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    TRY_VOID(
        tx.conn().execute("UPDATE categories SET name = ?2, color = ?3, icon = ?4, sort_order = ?5, updated_at = ?6, "
                          "rev = rev + 1, is_dirty = 1 WHERE id = ?1",
                          id, name, color, icon, sort_order, now));
    return log_change(tx, "category", id, "update", std::nullopt, now);
  }));
  return get_category(c, id);
}

// Detaches the live projects or notes first, then marks the category deleted, all in one
// transaction. With three live notes, log_change runs four times.
Status delete_category(db::Connection& c, const std::string& id) {
  const Category stored = TRY(get_category(c, id));
  const int64_t now = now_ms();
  const bool projects = stored.scope == "project";
  const std::string table = projects ? "projects" : "notes";
  const char* entity = projects ? "project" : "note";
  return db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    // The ids are gathered before any update, because the updates clear category_id, the very
    // column this SELECT filters on.
    std::vector<std::string> ids;
    {
      auto st = TRY(tx.conn().prepare("SELECT id FROM " + table + " WHERE category_id = ?1 AND deleted_at IS NULL"));
      TRY_VOID(st.bind(1, id));
      for (;;) {
        bool row = TRY(st.step());
        if (!row) break;
        ids.push_back(TRY(col_text(st, 0)));
      }
    }
    for (const auto& row_id : ids) {
      // SQLite evaluates the right-hand sides against the old row, so detached_category_id
      // receives the id that the same statement clears.
      TRY_VOID(tx.conn().execute("UPDATE " + table +
                                     " SET detached_category_id = category_id, category_id = NULL, "
                                     "updated_at = ?2, rev = rev + 1, is_dirty = 1 WHERE id = ?1",
                                 row_id, now));
      TRY_VOID(log_change(tx, entity, row_id, "update", std::nullopt, now));
    }
    TRY_VOID(tx.conn().execute(
        "UPDATE categories SET deleted_at = ?2, updated_at = ?2, rev = rev + 1, is_dirty = 1 WHERE id = ?1", id, now));
    return log_change(tx, "category", id, "delete", std::nullopt, now);
  });
}

}  // namespace orvane::repo
