// Settings and sync metadata: the two key-value tables that hold what is not
// the user's work, and the content reset that empties that work while keeping
// categories, settings, sync metadata and the password. Writes here append no
// change-log row. Every function runs under the database mutex of its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// Every setting, key -> value; a NULL value is the empty text. No key order.
using SettingsMap = std::unordered_map<std::string, std::string>;

// Every row of settings. A failure is the Db error.
Result<SettingsMap> list_settings(db::Connection& c);

// Inserts or replaces `key` with `value` and updated_at = now. Checks neither.
Status set_setting(db::Connection& c, std::string_view key, std::string_view value);

// A whole text as a signed 64-bit decimal: optional "+" or "-", then at least
// one ASCII digit, nothing else (no spaces); none when it does not parse or
// overflows.
std::optional<int64_t> parse_setting_integer(std::string_view text);

// seasonMonths: 3, 4, 6 or 9 as stored, 12 for anything else (missing row,
// NULL, no integer, failed read). Never fails.
int64_t season_months(db::Connection& c);

// trashRetentionDays: 0, 7, 14, 30, 60 or 90 as stored, 0 (off) for anything
// else. Never fails.
int64_t trash_retention_days(db::Connection& c);

// The sync_meta value of `key`; none for a missing row, NULL or a failed read.
std::optional<std::string> get_sync_meta(db::Connection& c, std::string_view key);

// Pending change-log rows, last sync time (none when nothing was synced),
// device id (empty when none) and endpoint (none when missing or NULL). A
// failed count is the Db error.
Result<SyncStatus> read_sync_status(db::Connection& c);

// In one transaction deletes every project, task, note, award, award
// activity, goal, achievement and sent reminder, and the change-log rows of
// those entities. Keeps categories (and their change-log rows), settings,
// sync_meta and the password row. A failure rolls back and is the Db error.
// A `swap_mark` is stored as the swapMark setting in the same transaction (the
// reset's swap marker asks the next start to look for it).
Status reset_content(db::Connection& c, std::string_view swap_mark = {});

}  // namespace orvane::repo
