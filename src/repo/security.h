// The password lock: the stored Argon2id PHC string, the rules for a new
// password and its verification (the attempt throttle: commands/unlock_throttle.h).
// The password and its hash are never logged nor shown.
#pragma once

#include <cstddef>
#include <string>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::repo {

inline constexpr std::size_t kMinPasswordChars = 4;
inline constexpr std::size_t kMaxPasswordChars = 128;

// The caller holds the database mutex.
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

}  // namespace orvane::repo
