// What every command and the reminder thread share.
//
// Concurrency: `db` guards the one SQLite connection (opened without SQLite's
// own mutex, so this lock is the only serialisation); `auth` guards the
// password-attempt throttle. No thread ever holds both. `unlock_attempts`
// makes each password check (throttle, verify, record) one step, so attempts
// sent at once cannot all pass the throttle before any failure is counted; it
// is taken before the other two, never while holding them. `unlocked` is read
// and written with single atomic loads and stores, never under any lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane {

// A mutex that carries a poisoned mark once a holder ended abnormally (an
// exception unwound through its guard). A poisoned mutex refuses with `message`.
template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(PoisonMutex* m) : m_(m), lock_(m->mu_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& o) noexcept = default;
    // Marks the mutex only when this guard still holds it while a fault
    // unwinds (not after release(), not in a moved-from guard).
    ~Guard() {
      if (m_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) m_->poisoned_.store(true);
    }
    T& operator*() { return m_->value_; }
    T* operator->() { return &m_->value_; }
    // Releases the mutex before the guard goes out of scope.
    void release() {
      if (lock_.owns_lock()) lock_.unlock();
    }

   private:
    PoisonMutex* m_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonMutex(std::string message, T value = T{}) : message_(std::move(message)), value_(std::move(value)) {}

  Result<Guard> lock() {
    Guard g(this);
    if (poisoned_.load()) {
      g.release();
      return fail(AppError::other(message_));
    }
    return g;
  }
  bool poisoned() const { return poisoned_.load(); }
  void poison() { poisoned_.store(true); }  // tests

 private:
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
  std::string message_;
  T value_;
};

struct AuthThrottle {
  std::optional<std::chrono::steady_clock::time_point> locked_until;  // attempts refused until then
  uint32_t failures = 0;                                              // wrong passwords in a row
};

inline constexpr const char* kDbPoisoned = "Kết nối DB đang bị lỗi (mutex poisoned)";
inline constexpr const char* kAuthPoisoned = "Trạng thái xác thực đang bị lỗi";
inline constexpr const char* kLockedRefusal = "Ứng dụng đang bị khóa";

struct AppState {
  AppState(std::filesystem::path db_path_, std::filesystem::path attachments_dir_, std::filesystem::path backups_dir_,
           db::Connection conn, bool unlocked_)
      : db_path(std::move(db_path_)),
        attachments_dir(std::move(attachments_dir_)),
        backups_dir(std::move(backups_dir_)),
        db(kDbPoisoned, std::move(conn)),
        auth(kAuthPoisoned),
        unlocked(unlocked_) {}

  const std::filesystem::path db_path;          // "orvane.db" in the data folder
  const std::filesystem::path attachments_dir;  // "attachments" in the data folder
  const std::filesystem::path backups_dir;      // "backups" in the data folder
  PoisonMutex<db::Connection> db;
  PoisonMutex<AuthThrottle> auth;
  std::mutex unlock_attempts;
  std::atomic<bool> unlocked;
  // Tests only, set before any thread runs: called between the first lock
  // check of lock_db_unlocked and its wait for the mutex, so that a test can
  // put a restore or a lock into that gap.
  std::function<void()> after_lock_check;
};

using DbGuard = PoisonMutex<db::Connection>::Guard;

// Waits for the database mutex; Other(kDbPoisoned) when it is poisoned.
inline Result<DbGuard> lock_db(AppState& s) { return s.db.lock(); }

// The locked refusal, read before any mutex is taken.
inline Status ensure_unlocked(const AppState& s) {
  if (!s.unlocked.load()) return fail(AppError::other(kLockedRefusal));
  return {};
}

// The mutex of a command: the locked refusal first, then the mutex, then the
// flag again under it. A restore clears the flag while it holds the mutex, so
// a command that passed the first check during a restore is refused here
// instead of running on the restored data.
inline Result<DbGuard> lock_db_unlocked(AppState& s) {
  TRY_VOID(ensure_unlocked(s));
  if (s.after_lock_check) s.after_lock_check();
  auto guard = TRY(lock_db(s));
  TRY_VOID(ensure_unlocked(s));
  return guard;
}

}  // namespace orvane
