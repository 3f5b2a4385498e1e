/*
 * Reads and writes settings, sync metadata and the change log through SQL on the caller's
 * connection. The two numeric settings share one path: a cached SELECT, a strict decimal parse,
 * then a check against a fixed list, with a default when a stage yields nothing. The sync status
 * combines change_log aggregates with two sync_meta values. The reset runs its deletes and the
 * optional marker write in one transaction.
 */
#include "repo/meta.h"

#include <limits>

#include "repo/common.h"

namespace orvane::repo {

Result<SettingsMap> list_settings(db::Connection& c) {
  auto st = TRY(c.prepare("SELECT key, COALESCE(value, '') FROM settings"));
  SettingsMap out;
  while (TRY(st.step())) out.insert_or_assign(st.text(0), st.text(1));
  return out;
}

Status set_setting(db::Connection& c, std::string_view key, std::string_view value) {
  return c.execute(
      "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
      key, value, now_ms());
}

std::optional<int64_t> parse_setting_integer(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Catches both an empty text and a lone sign, since the sign has already been consumed here.
  if (i == text.size()) return std::nullopt;
  // Accumulate as a negative number so INT64_MIN parses too.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size(); ++i) {
    char ch = text[i];
    if (ch < '0' || ch > '9') return std::nullopt;
    int digit = ch - '0';
    // Tests before multiplying, as signed overflow is undefined. Division truncates toward zero,
    // which gives the exact lower bound: with value -922337203685477580, digit 8 passes and
    // reaches INT64_MIN, while digit 9 gives the bound -922337203685477579 and is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // 9223372036854775808 without a minus has no int64_t counterpart, and negating INT64_MIN would
    // overflow.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

namespace {

// Read on every write that moves points, so through the statement cache.
std::optional<int64_t> setting_integer(db::Connection& c, const char* sql) {
  auto st = c.prepare_cached(sql);
  if (!st) return std::nullopt;
  auto row = st->step();
  if (!row || !*row || st->is_null(0)) return std::nullopt;
  return parse_setting_integer(st->text(0));
}

}  // namespace

int64_t season_months(db::Connection& c) {
  auto v = setting_integer(c, "SELECT value FROM settings WHERE key = 'seasonMonths'");
  // Other integers are not rounded to a neighbour: a stored 5 gives 12.
  if (v && (*v == 3 || *v == 4 || *v == 6 || *v == 9)) return *v;
  return 12;
}

int64_t trash_retention_days(db::Connection& c) {
  auto v = setting_integer(c, "SELECT value FROM settings WHERE key = 'trashRetentionDays'");
  if (v && (*v == 0 || *v == 7 || *v == 14 || *v == 30 || *v == 60 || *v == 90)) return *v;
  return 0;
}

std::optional<std::string> get_sync_meta(db::Connection& c, std::string_view key) {
  auto v = c.query_opt_text("SELECT value FROM sync_meta WHERE key = ?1", key);
  if (!v) return std::nullopt;
  return *v;
}

Result<SyncStatus> read_sync_status(db::Connection& c) {
  SyncStatus s;
  s.pending_changes = TRY(c.query_int("SELECT COUNT(*) FROM change_log WHERE synced_at IS NULL"));
  auto st = TRY(c.prepare("SELECT MAX(synced_at) FROM change_log WHERE synced_at IS NOT NULL"));
  // An aggregate without GROUP BY yields one row even when no change is synced; its MAX is then
  // NULL.
  if (TRY(st.step())) s.last_synced_at = st.opt_int64(0);
  s.device_id = get_sync_meta(c, "device_id").value_or("");
  s.endpoint = get_sync_meta(c, "endpoint");
  return s;
}

Status reset_content(db::Connection& c, std::string_view swap_mark) {
  return db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    TRY_VOID(
        tx.conn().exec("DELETE FROM project_awards;"
                       "DELETE FROM task_awards;"
                       "DELETE FROM award_activity;"
                       "DELETE FROM goals;"
                       "DELETE FROM achievements;"
                       "DELETE FROM reminders_sent;"
                       "DELETE FROM notes;"
                       "DELETE FROM tasks;"
                       "DELETE FROM projects;"
                       "DELETE FROM change_log WHERE entity IN ('project', 'task', 'note', 'award', 'task_award');"));
    // With no mark, a swapMark row already in settings stays as it is.
    if (swap_mark.empty()) return {};
    return set_setting(tx.conn(), "swapMark", swap_mark);
  });
}

}  // namespace orvane::repo
