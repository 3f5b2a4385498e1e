// Reminders of due tasks and projects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::repo {

// One item due for a reminder; never sent to the page.
struct DueReminder {
  std::string entity;  // "task" or "project"
  std::string id;
  std::string title;
  int64_t due_at = 0;  // ms since epoch
};

// Stores remindersEnabled and reminderLeadMinutes (0, 30, 60, 120 or 1440).
Status configure_reminders(db::Connection& conn, bool enabled, int64_t lead_minutes);
// What falls due within the lead time and was not reminded of yet. Reads only.
Result<std::vector<DueReminder>> find_due_reminders(db::Connection& conn);
// One notification per item, without the database mutex; answers the items shown.
std::vector<DueReminder> notify_due_reminders(AppHandle& app, const std::vector<DueReminder>& due);
// Records the items shown, in one transaction.
Status mark_reminders_sent(db::Connection& conn, const std::vector<DueReminder>& shown);

}  // namespace orvane::repo
