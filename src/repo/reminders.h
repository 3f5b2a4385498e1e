// Due-date reminders: the settings, what falls due within the lead time, the
// text of a reminder and the record of what was shown (`reminders_sent`) so
// that one due time is reminded once. The caller holds the database mutex;
// the passes that notify are in commands/reminders.h, the thread in
// app/reminder_thread.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::repo {

// One item due for a reminder; never sent to the page.
struct DueReminder {
  std::string entity;  // "task" or "project"
  std::string id;
  std::string title;   // the task's title or the project's name
  int64_t due_at = 0;  // ms since epoch, UTC
};

// Stores remindersEnabled ("1"/"0") and reminderLeadMinutes, which must be 0,
// 30, 60, 120 or 1440; otherwise Invalid and nothing is written. The two
// writes are separate statements: when the second fails the switch stays
// written and the error is returned.
Status configure_reminders(db::Connection& conn, bool enabled, int64_t lead_minutes);

// Open live tasks of live, unarchived, uncompleted projects, then such
// projects, due at or before now + the lead (60 minutes unless the setting
// holds an allowed value) and not yet reminded for that due time. Overdue
// items count. Reads only; Db on failure.
Result<std::vector<DueReminder>> find_due_reminders(db::Connection& conn);

// The body of a reminder notification: title, line feed, "Deadline: " and the
// local time as dd/mm/YYYY HH:MM (nothing after "Deadline: " when the time is
// out of the calendar's range).
std::string reminder_body(const DueReminder& item);

// Records the shown items in one transaction (insert or ignore: a first
// sent_at stays). An empty list does nothing. On failure nothing is recorded.
Status mark_reminders_sent(db::Connection& conn, const std::vector<DueReminder>& shown);

// True when remindersEnabled is exactly "1"; a failed read counts as off.
bool reminders_switched_on(db::Connection& conn);

}  // namespace orvane::repo
