// Due-date reminders: the settings, the search, the text of a reminder and
// the record of what was shown.
#include "repo/reminders.h"

#include <cstdio>
#include <ctime>

#include "core/clock.h"
#include "repo/common.h"
#include "repo/meta.h"

namespace orvane::repo {
namespace {

constexpr const char* kEnabledKey = "remindersEnabled";
constexpr const char* kLeadKey = "reminderLeadMinutes";
constexpr int64_t kDefaultLeadMs = 60 * 60'000;

bool is_allowed_lead(int64_t minutes) {
  return minutes == 0 || minutes == 30 || minutes == 60 || minutes == 120 || minutes == 1440;
}

Result<std::optional<std::string>> read_setting(db::Connection& conn, const char* key) {
  return conn.query_opt_text("SELECT value FROM settings WHERE key = ?1", key);
}

// Never fails: anything but an allowed stored value gives 60 minutes.
int64_t lead_ms(db::Connection& conn) {
  auto stored = read_setting(conn, kLeadKey);
  if (!stored || !*stored) return kDefaultLeadMs;
  auto minutes = parse_setting_integer(**stored);
  if (!minutes || !is_allowed_lead(*minutes)) return kDefaultLeadMs;
  return *minutes * 60'000;
}

constexpr const char* kDueTasks =
    "SELECT 'task', t.id, t.title, t.due_at FROM tasks t JOIN projects p ON p.id = t.project_id "
    "WHERE t.deleted_at IS NULL AND t.done_at IS NULL AND t.due_at IS NOT NULL "
    "AND p.deleted_at IS NULL AND p.archived_at IS NULL AND p.completed_at IS NULL "
    "AND t.due_at <= ?1 "
    "AND NOT EXISTS (SELECT 1 FROM reminders_sent r "
    "WHERE r.entity = 'task' AND r.entity_id = t.id AND r.due_at = t.due_at)";
constexpr const char* kDueProjects =
    "SELECT 'project', p.id, p.name, p.due_at FROM projects p "
    "WHERE p.deleted_at IS NULL AND p.completed_at IS NULL AND p.archived_at IS NULL "
    "AND p.due_at IS NOT NULL AND p.due_at <= ?1 "
    "AND NOT EXISTS (SELECT 1 FROM reminders_sent r "
    "WHERE r.entity = 'project' AND r.entity_id = p.id AND r.due_at = p.due_at)";

Status append_due(db::Connection& conn, const char* sql, int64_t threshold, std::vector<DueReminder>& out) {
  auto st = TRY(conn.prepare(sql));
  TRY_VOID(st.bind(1, threshold));
  // A value of the wrong type fails the scan, as the task list does.
  while (TRY(st.step()))
    out.push_back(DueReminder{TRY(col_text(st, 0)), TRY(col_text(st, 1)), TRY(col_text(st, 2)), TRY(col_int(st, 3))});
  return {};
}

// dd/mm/YYYY HH:MM in local time. Empty when the C library cannot place the
// instant or its year does not fit the four digits of the pattern.
std::string local_date_text(int64_t ms) {
  int64_t secs = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  if (tm.tm_year < -1900 || tm.tm_year > 9999 - 1900) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04lld %02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                static_cast<long long>(tm.tm_year) + 1900, tm.tm_hour, tm.tm_min);
  return buf;
}

}  // namespace

Status configure_reminders(db::Connection& conn, bool enabled, int64_t lead_minutes) {
  if (!is_allowed_lead(lead_minutes))
    return fail(AppError::invalid("Thời gian nhắc trước không thuộc danh sách được hỗ trợ"));
  // Deliberately no transaction: the switch stays written when the lead fails.
  TRY_VOID(set_setting(conn, kEnabledKey, enabled ? "1" : "0"));
  return set_setting(conn, kLeadKey, std::to_string(lead_minutes));
}

Result<std::vector<DueReminder>> find_due_reminders(db::Connection& conn) {
  int64_t now = clock::now_ms();
  int64_t threshold = now + lead_ms(conn);
  std::vector<DueReminder> due;
  TRY_VOID(append_due(conn, kDueTasks, threshold, due));
  TRY_VOID(append_due(conn, kDueProjects, threshold, due));
  return due;
}

std::string reminder_body(const DueReminder& item) {
  return item.title + "\nDeadline: " + local_date_text(item.due_at);
}

Status mark_reminders_sent(db::Connection& conn, const std::vector<DueReminder>& shown) {
  if (shown.empty()) return {};
  int64_t sent_at = clock::now_ms();
  return db::with_transaction(conn, [&](db::Transaction& tx) -> Status {
    auto st = TRY(tx.conn().prepare(
        "INSERT OR IGNORE INTO reminders_sent (entity, entity_id, due_at, sent_at) VALUES (?1, ?2, ?3, ?4)"));
    for (const auto& item : shown) {
      TRY_VOID(st.reset());
      TRY_VOID(st.bind_all(item.entity, item.id, item.due_at, sent_at));
      TRY_VOID(st.run());
    }
    return {};
  });
}

bool reminders_switched_on(db::Connection& conn) {
  auto stored = read_setting(conn, kEnabledKey);
  return stored && *stored && **stored == "1";
}

}  // namespace orvane::repo
