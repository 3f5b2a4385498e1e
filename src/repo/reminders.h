// Due-date reminders: what falls due within the lead time, one desktop
// notification per item, and the record of what was shown (`reminders_sent`)
// so that one due time is reminded once. Also the on-demand pass behind the
// command `reminders_check` and the background reminder thread.
//
// Locking: the repository calls take a connection whose database mutex the
// caller holds. `reminders_check`, `run_reminder_cycle` and the thread take the
// mutex themselves, around each query or write only, and never hold it while a
// notification is on its way.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/app_handle.h"
#include "core/error.h"
#include "db/app_state.h"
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

// Shows one notification per item, in order; answers the items the
// notification service accepted. A refused one is warned about on stderr and
// left out, so a later pass shows it again. Call without the database mutex.
std::vector<DueReminder> notify_due_reminders(AppHandle& app, const std::vector<DueReminder>& due);

// Records the shown items in one transaction (insert or ignore: a first
// sent_at stays). An empty list does nothing. On failure nothing is recorded.
Status mark_reminders_sent(db::Connection& conn, const std::vector<DueReminder>& shown);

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

inline constexpr std::chrono::milliseconds kReminderInterval{60'000};

// The thread's body: sleeps `interval`, runs one cycle, again, until `stop` is
// requested (which also cuts a sleep short). The first cycle comes after the
// first sleep.
void run_reminder_loop(AppState& state, AppHandle& app, std::stop_token stop,
                       std::chrono::milliseconds interval = kReminderInterval);

// Owns the reminder thread. Start it once the AppState exists; stop() (or the
// destructor) wakes it and waits for it, which takes at most one cycle, so
// call it before the AppState and its connection go away.
class ReminderThread {
 public:
  ReminderThread() = default;
  ReminderThread(const ReminderThread&) = delete;
  ReminderThread& operator=(const ReminderThread&) = delete;
  ~ReminderThread() { stop(); }

  // `state` and `app` must outlive the thread. A second start is ignored.
  void start(AppState& state, AppHandle& app, std::chrono::milliseconds interval = kReminderInterval);
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  std::jthread thread_;
};

}  // namespace orvane::repo
