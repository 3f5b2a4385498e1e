// The password-attempt throttle under the auth mutex of AppState: five wrong
// passwords in a row lock verification out for 30 seconds.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/error.h"
#include "db/app_state.h"

namespace orvane::commands {

inline constexpr uint32_t kFailuresBeforeLockout = 5;
inline constexpr std::chrono::seconds kLockout{30};

// Under the auth mutex: false while a lockout lasts; an expired lockout is
// cleared together with the failure count.
Result<bool> check_unlock_throttle(AppState& state);
// Under the auth mutex: success resets; the fifth failure in a row starts a
// 30-second lockout.
Status record_unlock_attempt(AppState& state, bool success);

// The monotonic clock of the throttle. Tests and orvane-invoke move it ahead
// instead of sleeping.
std::chrono::steady_clock::time_point monotonic_now();
void advance_monotonic(std::chrono::milliseconds by);

}  // namespace orvane::commands
