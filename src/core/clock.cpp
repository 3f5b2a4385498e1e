/*
 * Gives the time in milliseconds from one atomic value when pinned, otherwise from the system
 * clock.
 */
#include "core/clock.h"

#include <atomic>
#include <chrono>
#include <limits>

namespace orvane::clock {
namespace {
// Marks the unpinned state, so 0 and negative times can still be pinned.
constexpr int64_t kUnpinned = std::numeric_limits<int64_t>::min();
std::atomic<int64_t> g_fixed{kUnpinned};
}  // namespace

int64_t now_ms() {
  int64_t fixed = g_fixed.load();
  if (fixed != kUnpinned) return fixed;
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

void set_fixed(std::optional<int64_t> ms) { g_fixed.store(ms ? *ms : kUnpinned); }

}  // namespace orvane::clock
