/*
 * Keeps one encoded Argon2 hash in row 1 of app_security; no row means no lock. Setting a password
 * hashes it under a fresh random salt, and the stored string carries that salt and the costs, so
 * verification needs only the string and the candidate.
 */
#include "repo/security.h"

#include <argon2.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/ids.h"
#include "core/utf8.h"

namespace orvane::repo {
namespace {

// Used for new hashes only: argon2_verify takes the costs from the stored string, so changing
// these leaves existing passwords verifiable.
constexpr uint32_t kTimeCost = 2;
constexpr uint32_t kMemoryKiB = 19456;
constexpr uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// Overwrites a buffer that held secret material before it is freed.
void wipe(void* p, std::size_t n) {
  // Volatile keeps the compiler from dropping these writes as dead stores.
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

}  // namespace

Result<bool> password_stored(db::Connection& conn) {
  int64_t n = TRY(conn.query_int("SELECT COUNT(*) FROM app_security WHERE id = 1"));
  return n > 0;
}

Status set_app_password(db::Connection& conn, const std::string& password) {
  const std::size_t chars = char_count(password);
  // Four spaces would pass the length test alone, hence the separate blank test.
  if (chars < kMinPasswordChars || is_blank(password))
    return fail(AppError::invalid("Mật khẩu phải có ít nhất " + std::to_string(kMinPasswordChars) + " ký tự"));
  if (chars > kMaxPasswordChars)
    return fail(AppError::invalid("Mật khẩu không được vượt quá " + std::to_string(kMaxPasswordChars) + " ký tự"));

  unsigned char salt[kSaltBytes];
  random_bytes(salt, sizeof salt);
  // The length includes the terminating NUL, where the copy into phc stops.
  std::vector<char> encoded(argon2_encodedlen(kTimeCost, kMemoryKiB, kLanes, kSaltBytes, kHashBytes, Argon2_id));
  int rc = argon2id_hash_encoded(kTimeCost, kMemoryKiB, kLanes, password.data(), password.size(), salt, sizeof salt,
                                 kHashBytes, encoded.data(), encoded.size());
  wipe(salt, sizeof salt);
  if (rc != ARGON2_OK) return fail(AppError::other("Không tạo được mã bảo vệ mật khẩu"));
  const std::string phc(encoded.data());
  return conn.execute(
      "INSERT INTO app_security (id, password_hash, updated_at) VALUES (1, ?1, ?2)\n"
      "         ON CONFLICT (id) DO UPDATE\n"
      "         SET password_hash = excluded.password_hash, updated_at = excluded.updated_at",
      phc, clock::now_ms());
}

Status clear_app_password(db::Connection& conn) { return conn.execute("DELETE FROM app_security WHERE id = 1"); }

Result<bool> verify_app_password(db::Connection& conn, const std::string& candidate) {
  // Runs before the lookup, so 129 characters give false even when no password is stored.
  if (char_count(candidate) > kMaxPasswordChars) return false;
  auto stored = TRY(conn.query_opt_text("SELECT password_hash FROM app_security WHERE id = 1"));
  if (!stored) return true;  // nothing to protect
  const AppError invalid = AppError::other("Dữ liệu bảo vệ mật khẩu không hợp lệ");
  argon2_type type;
  std::string_view s = *stored;
  // The closing $ matters: without it "$argon2i" would also match an argon2id string.
  if (s.starts_with("$argon2id$")) type = Argon2_id;
  else if (s.starts_with("$argon2i$")) type = Argon2_i;
  else if (s.starts_with("$argon2d$")) type = Argon2_d;
  else return fail(invalid);
  int rc = argon2_verify(stored->c_str(), candidate.data(), candidate.size(), type);
  if (rc == ARGON2_OK) return true;
  // Undecodable stored text is reported as an error, while a mismatch falls through to false.
  if (rc == ARGON2_DECODING_FAIL || rc == ARGON2_DECODING_LENGTH_FAIL || rc == ARGON2_INCORRECT_TYPE)
    return fail(invalid);
  return false;
}

}  // namespace orvane::repo
