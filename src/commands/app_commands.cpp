// Commands of the settings, the password lock, the sync status and the
// interface error log: their bodies and their table entries.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commands/call.h"
#include "commands/purge.h"
#include "commands/unlock_throttle.h"
#include "core/clock.h"
#include "core/errno_error.h"
#include "core/str_cat.h"
#include "repo/meta.h"
#include "repo/records.h"
#include "repo/security.h"

namespace orvane::commands {
namespace {

using namespace orvane::repo;

// The settings the lock screen needs to look right; nothing else leaves while locked.
constexpr std::array<std::string_view, 8> kLockedSettings = {"theme",       "fontFamily", "fontSize", "textColor",
                                                             "accentColor", "showRank",   "language", "activeTab"};

bool shown_while_locked(std::string_view key) {
  for (auto k : kLockedSettings)
    if (k == key) return true;
  return false;
}

Result<commands::SettingsMap> settings_get_all(AppState& state) {
  const bool unlocked = state.unlocked.load();
  auto guard = TRY(lock_db(state));
  auto all = TRY(list_settings(*guard));
  guard.release();
  commands::SettingsMap out;
  for (auto& [k, v] : all)
    if (unlocked || shown_while_locked(k)) out.emplace(k, v);
  return out;
}

Status settings_set(AppState& state, const std::string& key, const std::string& value) {
  return with_db(state, [&](db::Connection& c) -> Status {
    // The season length moves every award to its new season; a bare write
    // would leave the stored awards filed under the old seasons.
    if (key == "seasonMonths") return fail(AppError::invalid("seasonMonths chỉ đổi được bằng rank_set_season_months"));
    if (key == "trashRetentionDays") {
      auto days = parse_setting_integer(value);
      if (!days || !is_retention_period(*days)) return fail(AppError::invalid("Số ngày tự dọn thùng rác không hợp lệ"));
    }
    return set_setting(c, key, value);
  });
}

Result<bool> app_password_status(AppState& state) {
  auto guard = TRY(lock_db(state));
  return password_stored(*guard);
}

Result<bool> app_session_unlocked(AppState& state) { return state.unlocked.load(); }

Result<bool> app_session_resume_unprotected(AppState& state) {
  auto guard = TRY(lock_db(state));
  bool stored = TRY(password_stored(*guard));
  guard.release();
  if (stored) return false;
  state.unlocked.store(true);
  return true;
}

Status app_lock(AppState& state, AppHandle& app) {
  auto guard = TRY(lock_db(state));
  bool stored = TRY(password_stored(*guard));
  if (!stored) return fail(AppError::invalid("Cần bật bảo vệ bằng mật khẩu trước khi khóa ứng dụng"));
  // Cleared under the mutex: a command waiting for it then sees the lock.
  state.unlocked.store(false);
  guard.release();
  app.emit("app-locked", "null");
  return {};
}

Status app_password_enable(AppState& state, AppHandle& app, const std::string& password) {
  TRY_VOID(with_db(state, [&](db::Connection& c) { return set_app_password(c, password); }));
  app.emit("password-protection-changed", "true");
  return {};
}

Status app_password_disable(AppState& state, AppHandle& app) {
  TRY_VOID(with_db(state, [&](db::Connection& c) { return clear_app_password(c); }));
  state.unlocked.store(true);
  app.emit("password-protection-changed", "false");
  return {};
}

// The throttle's mutex and the database mutex are taken one after the other,
// never together; the attempt lock keeps the whole check one step.
Result<bool> app_password_verify(AppState& state, const std::string& password) {
  std::lock_guard attempt(state.unlock_attempts);
  if (!TRY(check_unlock_throttle(state))) return false;
  bool ok;
  {
    auto guard = TRY(lock_db(state));
    ok = TRY(verify_app_password(*guard, password));
  }
  TRY_VOID(record_unlock_attempt(state, ok));
  if (ok) state.unlocked.store(true);
  return ok;
}

Result<SyncStatus> sync_status(AppState& state) {
  return with_db(state, [&](db::Connection& c) { return read_sync_status(c); });
}

// One line "[<ms>] <message>\n" appended to frontend-error.log beside the
// database file, in one write so that concurrent lines stay whole.
Status log_frontend_error(AppState& state, const std::string& message) {
  const auto path = state.db_path.parent_path() / "frontend-error.log";
  const std::string line = str_cat("[", std::to_string(clock::now_ms()), "] ", message, "\n");
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno_error(errno));
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return fail(errno_error(e));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(errno_error(errno));
  return {};
}

}  // namespace

std::vector<Command> app_commands() {
  return {
      {"settings_get_all", [](Call& c) { c.run(settings_get_all); }},
      {"settings_set", [](Call& c) { c.run(settings_set, text{"key"}, text{"value"}); }},
      {"app_password_status", [](Call& c) { c.run(app_password_status); }},
      {"app_session_unlocked", [](Call& c) { c.run(app_session_unlocked); }},
      {"app_session_resume_unprotected", [](Call& c) { c.run(app_session_resume_unprotected); }},
      {"app_lock", [](Call& c) { c.run_app(app_lock); }},
      {"app_password_enable", [](Call& c) { c.run_app(app_password_enable, text{"password"}); }},
      {"app_password_disable", [](Call& c) { c.run_app(app_password_disable); }},
      {"app_password_verify", [](Call& c) { c.run(app_password_verify, text{"password"}); }},
      {"sync_status", [](Call& c) { c.run(sync_status); }},
      {"log_frontend_error", [](Call& c) { c.run(log_frontend_error, text{"message"}); }},
  };
}

}  // namespace orvane::commands
