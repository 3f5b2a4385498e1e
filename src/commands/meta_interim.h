// Settings and sync-status reads for the command bodies until the storage
// module's own ones are in; removed then.
#pragma once

#include <charconv>
#include <map>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::commands::interim {

// Rows land in a sorted map, so the order of the query does not matter. A NULL value is read as an
// empty string and cannot be told apart from one by the caller.
inline Result<std::map<std::string, std::string>> list_settings(db::Connection& c) {
  auto st = TRY(c.prepare("SELECT key, COALESCE(value, '') FROM settings"));
  std::map<std::string, std::string> out;
  while (TRY(st.step())) out.emplace(st.text(0), st.text(1));
  return out;
}

// One statement covers both cases: a new key is inserted, an existing one gets the new value and a
// fresh updated_at.
inline Status set_setting(db::Connection& c, const std::string& key, const std::string& value) {
  return c.execute(
      "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
      key, value, clock::now_ms());
}

// Never reports failure: a failed query, a missing value, malformed text and a number outside the
// accepted list all give 0.
inline int64_t trash_retention_days(db::Connection& c) {
  auto v = c.query_opt_text("SELECT value FROM settings WHERE key = 'trashRetentionDays'");
  if (!v || !*v) return 0;
  std::string_view s = **v;
  std::string_view digits = s;
  // The sign is dropped only from this copy, to check the rest: "+" alone leaves nothing and "7
  // days" contains other characters, so both give 0.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  // from_chars accepts a leading minus but no plus, so "+30" is cut to "30"; "-7" parses as -7 and
  // then fails the list below.
  if (s[0] == '+') s.remove_prefix(1);
  int64_t d = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  // Text of digits only can still overflow int64_t, which from_chars reports through ec.
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return (d == 0 || d == 7 || d == 14 || d == 30 || d == 60 || d == 90) ? d : 0;
}

inline Result<repo::SyncStatus> read_sync_status(db::Connection& c) {
  repo::SyncStatus s;
  s.pending_changes = TRY(c.query_int("SELECT COUNT(*) FROM change_log WHERE synced_at IS NULL"));
  // MAX without GROUP BY yields one row even when nothing matches; its NULL then leaves
  // last_synced_at empty.
  auto st = TRY(c.prepare("SELECT MAX(synced_at) FROM change_log WHERE synced_at IS NOT NULL"));
  if (TRY(st.step())) s.last_synced_at = st.opt_int64(0);
  // Unlike the two change_log queries, a failed read here does not fail the call: device_id
  // becomes empty and endpoint keeps its default.
  auto dev = c.query_opt_text("SELECT value FROM sync_meta WHERE key = ?1", "device_id");
  s.device_id = dev && *dev ? **dev : std::string();
  auto ep = c.query_opt_text("SELECT value FROM sync_meta WHERE key = ?1", "endpoint");
  if (ep) s.endpoint = *ep;
  return s;
}

}  // namespace orvane::commands::interim
