// Categories of projects and of notes. The caller holds the database mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// Live categories of `scope` ("project" or "note") with their item counts.
Result<std::vector<Category>> list_categories(db::Connection& conn, const std::string& scope);
Result<Category> create_category(db::Connection& conn, const CategoryInput& input);
Result<Category> update_category(db::Connection& conn, const std::string& id, const CategoryInput& input);
// Detaches the category's live projects or notes, then soft-deletes it.
Status delete_category(db::Connection& conn, const std::string& id);

Result<Category> category_from_row(const db::Statement& st);
// The live category with its item count; NotFound "category <id>".
Result<Category> get_category(db::Connection& conn, const std::string& id);
// Invalid "Đã có category tên \"<name>\"" when a live namesake (NOCASE) exists.
Status ensure_category_name_free(db::Connection& conn, const std::string& scope, const std::string& name,
                                 const std::optional<std::string>& except_id);
Result<int64_t> query_category_name_clash(db::Connection& conn, const std::string& scope, const std::string& name,
                                          const std::optional<std::string>& except_id);
// One past the highest sort order of the scope, deleted rows included; 0 when empty.
Result<int64_t> query_next_category_sort_order(db::Connection& conn, const std::string& scope);

}  // namespace orvane::repo
