/*
 * Keeps the lockout state in state.auth: check_unlock_throttle tells whether an attempt may go
 * ahead, record_unlock_attempt takes its outcome, and both read time through monotonic_now.
 */
#include "commands/unlock_throttle.h"

#include <atomic>

namespace orvane::commands {
namespace {

std::atomic<int64_t> g_monotonic_offset_ms{0};

}  // namespace

Result<bool> check_unlock_throttle(AppState& state) {
  auto guard = TRY(state.auth.lock());
  AuthThrottle& t = *guard;
  if (!t.locked_until) return true;
  if (monotonic_now() < *t.locked_until) return false;
  // Clearing the count matters: left at 5, the next single failure would make it 6 and lock again
  // at once.
  t.locked_until.reset();
  t.failures = 0;
  return true;
}

Status record_unlock_attempt(AppState& state, bool success) {
  auto guard = TRY(state.auth.lock());
  AuthThrottle& t = *guard;
  if (success) {
    t.failures = 0;
    t.locked_until.reset();
    return {};
  }
  t.failures += 1;
  if (t.failures >= kFailuresBeforeLockout) t.locked_until = monotonic_now() + kLockout;
  return {};
}

std::chrono::steady_clock::time_point monotonic_now() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(g_monotonic_offset_ms.load());
}

void advance_monotonic(std::chrono::milliseconds by) { g_monotonic_offset_ms.fetch_add(by.count()); }

}  // namespace orvane::commands
