// The password lock: the stored Argon2id PHC string, the rules for a new
// password, its verification and the attempt throttle. The password and its
// hash are never logged nor shown.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/app_state.h"
#include "db/sqlite.h"

namespace orvane::repo {

inline constexpr std::size_t kMinPasswordChars = 4;
inline constexpr std::size_t kMaxPasswordChars = 128;
inline constexpr uint32_t kFailuresBeforeLockout = 5;
inline constexpr std::chrono::seconds kLockout{30};

// The caller holds the database mutex for these four.
// True when a password row is stored.
Result<bool> password_stored(db::Connection& conn);
// Checks the rules (Invalid with the length texts), hashes with a new salt
// and writes row 1. A failure leaves the stored row as it was.
Status set_app_password(db::Connection& conn, const std::string& password);
// Deletes row 1; succeeds when there is none.
Status clear_app_password(db::Connection& conn);
// True for the right password and when none is stored; false for a wrong one
// and for a candidate above 128 characters (without reading the database).
// Other("Dữ liệu bảo vệ mật khẩu không hợp lệ") when the stored text is no PHC string.
Result<bool> verify_app_password(db::Connection& conn, const std::string& candidate);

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

}  // namespace orvane::repo
