// Categories of projects and of notes. The caller holds the database mutex.
#pragma once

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

}  // namespace orvane::repo
