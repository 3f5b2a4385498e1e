// The trash: soft-deleted projects, notes and categories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

Result<std::vector<TrashItem>> list_trash(db::Connection& conn);
// entity: "project", "note" or "category".
Result<std::optional<AwardOutcome>> restore_from_trash(db::Connection& conn, const std::string& entity,
                                                       const std::string& id);
Status purge_trash_item(db::Connection& conn, const std::string& entity, const std::string& id);
Result<TrashCounts> count_trash(db::Connection& conn);
Status purge_all_trash(db::Connection& conn);
// Rows soft-deleted more than `days` days ago; answers how many went.
Result<int64_t> purge_expired_trash(db::Connection& conn, int64_t days);

}  // namespace orvane::repo
