/*
 * Finds due reminders, shows them as notifications and records those that were accepted. The list
 * is fetched under one hold of the database mutex, shown with the mutex free, and marked under a
 * second hold. The command and the thread cycle share the notifying step but treat failure
 * differently: the command returns the error, while the cycle writes most failures to stderr and
 * ends.
 */
#include "commands/reminders.h"

#include <cstdio>
#include <string>

namespace orvane::commands {
namespace {

// The newline is joined on first so that the whole line goes out in a single write.
void warn(const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::vector<repo::DueReminder> notify_due_reminders(AppHandle& app, const std::vector<repo::DueReminder>& due) {
  std::vector<repo::DueReminder> shown;
  for (const auto& item : due) {
    // Any entity other than "task" gets the project title.
    const char* title = item.entity == "task" ? "Orvane · việc sắp đến hạn" : "Orvane · dự án sắp đến hạn";
    auto st = app.notify(title, repo::reminder_body(item));
    if (!st) {
      warn("Không gửi được thông báo nhắc nhở: " + st.error().display());
      // One refused notification does not stop the rest: with three items and the second refused,
      // the first and third are returned.
      continue;
    }
    shown.push_back(item);
  }
  return shown;
}

Result<int64_t> reminders_check(AppState& state, AppHandle& app) {
  std::vector<repo::DueReminder> due;
  {
    // The inner block ends this hold before notifying; the second lock below would otherwise be
    // requested while the first is still held.
    auto guard = TRY(lock_db_unlocked(state));
    due = TRY(repo::find_due_reminders(*guard));
  }
  auto shown = notify_due_reminders(app, due);
  // With nothing shown there is nothing to record, so 0 is returned without checking the lock
  // again.
  if (shown.empty()) return 0;
  // The user may have locked the application while the notifications showed.
  auto guard = TRY(lock_db_unlocked(state));
  TRY_VOID(repo::mark_reminders_sent(*guard, shown));
  return static_cast<int64_t>(shown.size());
}

void run_reminder_cycle(AppState& state, AppHandle& app) {
  {
    auto guard = lock_db(state);
    if (!guard) return;
    if (!repo::reminders_switched_on(**guard)) return;
  }
  if (!state.unlocked.load()) return;

  std::vector<repo::DueReminder> due;
  {
    auto guard = lock_db(state);
    if (!guard) return;
    auto found = repo::find_due_reminders(**guard);
    if (!found) {
      // Released by hand because the guard would otherwise last until the return, keeping the
      // mutex held during the write to stderr.
      guard->release();
      warn("Không quét được nhắc nhở: " + found.error().display());
      return;
    }
    due = std::move(*found);
  }

  auto shown = notify_due_reminders(app, due);
  if (shown.empty()) return;

  // On this path the notifications are already out but stay unmarked.
  if (!state.unlocked.load()) {
    warn(std::string("Không mở được DB để ghi nhận nhắc nhở: ") + kLockedRefusal);
    return;
  }
  auto guard = lock_db(state);
  if (!guard) {
    warn("Không mở được DB để ghi nhận nhắc nhở: " + guard.error().display());
    return;
  }
  auto marked = repo::mark_reminders_sent(**guard, shown);
  if (!marked) warn("Không ghi nhận được nhắc nhở đã gửi: " + marked.error().display());
}

}  // namespace orvane::commands
