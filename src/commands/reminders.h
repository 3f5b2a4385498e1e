// The reminder passes that notify: the command `reminders_check` and one
// cycle of the reminder thread. They take the database mutex themselves,
// around each query or write only, and never hold it while a notification is
// on its way.
#pragma once

#include <cstdint>
#include <vector>

#include "core/app_handle.h"
#include "core/error.h"
#include "db/app_state.h"
#include "repo/reminders.h"

namespace orvane::commands {

// Shows one notification per item, in order; answers the items the
// notification service accepted. A refused one is warned about on stderr and
// left out, so a later pass shows it again. Call without the database mutex.
std::vector<repo::DueReminder> notify_due_reminders(AppHandle& app, const std::vector<repo::DueReminder>& due);

// The command body of `reminders_check`: one pass whatever remindersEnabled
// says. Refuses while locked; releases the database mutex while notifying;
// refuses again (recording nothing) when the application got locked
// meanwhile. Answers the number of notifications shown.
Result<int64_t> reminders_check(AppState& state, AppHandle& app);

// One cycle of the reminder thread, the sleep excluded: nothing unless
// remindersEnabled is exactly "1" and the application is unlocked; then find,
// notify without the mutex, check the lock again and record. Failures go to
// stderr; a poisoned mutex skips the cycle silently.
void run_reminder_cycle(AppState& state, AppHandle& app);

}  // namespace orvane::commands
