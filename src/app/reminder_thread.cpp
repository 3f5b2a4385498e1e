/*
 * Runs reminder cycles on a jthread, pausing between them on a condition variable that the
 * thread's stop token can interrupt.
 */
#include "app/reminder_thread.h"

#include <condition_variable>
#include <mutex>

#include "commands/reminders.h"

namespace orvane::app {

void run_reminder_loop(AppState& state, AppHandle& app, std::stop_token stop, std::chrono::milliseconds interval) {
  // Local to this call and guarding no data; it exists because wait_for needs a lock.
  std::mutex mu;
  std::condition_variable_any wake;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(mu);
      // Returns early, with the predicate false, only when stop is requested.
      wake.wait_for(lock, stop, interval, [] { return false; });
    }
    // Without this check, a stop during the wait would still run one more cycle.
    if (stop.stop_requested()) return;
    commands::run_reminder_cycle(state, app);
  }
}

void ReminderThread::start(AppState& state, AppHandle& app, std::chrono::milliseconds interval) {
  if (thread_.joinable()) return;
  thread_ =
      std::jthread([&state, &app, interval](std::stop_token stop) { run_reminder_loop(state, app, stop, interval); });
}

void ReminderThread::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

}  // namespace orvane::app
