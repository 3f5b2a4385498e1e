// The background reminder thread: one reminder cycle (commands/reminders.h)
// a minute.
#pragma once

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/app_handle.h"
#include "db/app_state.h"

namespace orvane::app {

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

}  // namespace orvane::app
