// The command table as a whole, the purge-then-sweep step and the password
// store beneath the lock commands.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/call.h"
#include "commands/dispatch.h"
#include "commands/purge.h"
#include "commands/unlock_throttle.h"
#include "core/utf8.h"
#include "db/open.h"
#include "repo/security.h"
#include "storage_fixture.h"

namespace orvane {
namespace {

using orvane::testing::TempDir;

class NullHandle : public AppHandle {
 public:
  void emit_later(std::chrono::milliseconds delay, const std::string& event, const std::string& payload) override {
    later_.after(delay, [this, event, payload] { emit(event, payload, std::nullopt); });
  }
  void emit(const std::string& e, const std::string& p, const std::optional<std::string>&) override {
    events.push_back(e + " " + p);
  }
  Status notify(const std::string&, const std::string&) override { return {}; }
  std::vector<std::string> events;

 private:
  // Last, so that it waits for its threads before the rest goes.
  LaterSender later_;
};

struct Fixture {
  TempDir dir;
  AppState state;
  NullHandle app;
  explicit Fixture(bool unlocked = true)
      : state(dir / "orvane.db", dir / "attachments", dir / "backups", open(dir / "orvane.db"), unlocked) {}
  static db::Connection open(const std::filesystem::path& p) {
    auto c = db::open_database(p);
    if (!c) ADD_FAILURE() << c.error().display();
    return std::move(*c);
  }
  // The one answer of a request: "ok <json>" or "err <text>".
  std::string call(std::string_view name, std::string_view args = "{}") {
    std::string answer;
    int answers = 0;
    commands::Responder r{[&](std::string j) { answer = "ok " + j, ++answers; },
                          [&](std::string t) { answer = "err " + t, ++answers; }};
    if (!commands::invoke_handler(state, app, name, args, r)) return "unhandled";
    EXPECT_EQ(answers, 1) << name;
    return answer;
  }
};

// The trash's counts by kind came after the first seventy-six.
TEST(CommandTable, HoldsTheSeventySevenNamesOnce) {
  auto names = commands::command_names();
  std::set<std::string_view> unique(names.begin(), names.end());
  EXPECT_EQ(names.size(), 77u);
  EXPECT_EQ(unique.size(), 77u);
  std::regex snake("[a-z]+(_[a-z]+)*");
  for (auto n : names) EXPECT_TRUE(std::regex_match(std::string(n), snake)) << n;
}

TEST(CommandTable, EveryNameIsHandledAndAnswersOnce) {
  Fixture f(/*unlocked=*/false);
  for (auto n : commands::command_names()) EXPECT_NE(f.call(n, "{}"), "unhandled") << n;
  EXPECT_EQ(f.call("sync_status "), "unhandled");
  EXPECT_EQ(commands::unknown_command_text("Sync_status"), "Command Sync_status not found");
}

// The reader's refusals answer before the body runs (here: before the lock
// check), once per request, and an unknown name stays unknown.
TEST(CommandTable, RepeatedKeysAndDeepNestingAreRefusedOnce) {
  Fixture f(/*unlocked=*/false);
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_EQ(f.call("task_set_done", R"({"id":"a","done":true,"id":"b"})"),
            "err invalid args `id` for command `task_set_done`: duplicate field `id`");
  EXPECT_EQ(f.call("task_set_done", R"({"id":"a","done":true,"x":)" + deep + "}"),
            "err invalid args `x` for command `task_set_done`: nested deeper than 512 levels");
  EXPECT_EQ(f.call("note_daily", deep), "err invalid invoke request: nested deeper than 512 levels");
  EXPECT_EQ(f.call("no_such_command", R"({"a":1,"a":2})"), "unhandled");
  EXPECT_EQ(f.call("no_such_command", deep), "unhandled");
  EXPECT_EQ(f.call("task_set_done", R"({"id":"a","done":true})"), "err Ứng dụng đang bị khóa");
}

TEST(CommandTable, PoisonedDatabaseStillAnswersTheLockedRefusalFirst) {
  Fixture f(/*unlocked=*/false);
  f.state.db.poison();
  EXPECT_EQ(f.call("sync_status"), "err Ứng dụng đang bị khóa");
  EXPECT_EQ(f.call("app_session_unlocked"), "ok false");
  EXPECT_EQ(f.call("app_password_status"), "err Kết nối DB đang bị lỗi (mutex poisoned)");
  f.state.unlocked.store(true);
  EXPECT_EQ(f.call("sync_status"), "err Kết nối DB đang bị lỗi (mutex poisoned)");
}

// It reads the flag alone: with the database mutex held elsewhere (here by
// this very thread, so taking it would never return) it still answers.
TEST(CommandTable, SessionUnlockedTakesNoLock) {
  Fixture f;
  auto guard = f.state.db.lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(f.call("app_session_unlocked"), "ok true");
  EXPECT_EQ(f.call("log_frontend_error", R"({"message":"held"})"), "ok null");
}

TEST(CommandTable, ErrorLogFailureIsAFileError) {
  Fixture f;
  std::filesystem::create_directory(f.dir / "frontend-error.log");  // a folder cannot be appended to
  std::string a = f.call("log_frontend_error", R"({"message":"x"})");
  EXPECT_EQ(a.rfind("err Lỗi tệp: ", 0), 0u) << a;
}

// A purge that committed stays a success when the sweep after it fails.
TEST(PurgeThenSweep, SweepFailureAfterACommittedPurgeIsOnlyAWarning) {
  int sweeps = 0;
  auto ok_purge = [] { return Result<int64_t>(3); };
  auto failing_sweep = [&] {
    ++sweeps;
    return Result<int64_t>(fail(AppError::file("Permission denied")));
  };
  auto r = commands::purge_then_sweep(
      ok_purge, [](const auto& n) { return *n > 0; }, failing_sweep);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 3);
  EXPECT_EQ(sweeps, 1);

  // Nothing purged: no sweep.
  auto none = commands::purge_then_sweep([] { return Result<int64_t>(0); }, [](const auto& n) { return *n > 0; },
                                         failing_sweep);
  EXPECT_EQ(*none, 0);
  EXPECT_EQ(sweeps, 1);

  // A failed purge is the answer, and the sweep does not run.
  auto bad = commands::purge_then_sweep([] { return Status(fail(AppError::not_found("note x trong thùng rác"))); },
                                        [](const auto&) { return true; }, failing_sweep);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "Không tìm thấy dữ liệu (note x trong thùng rác)");
  EXPECT_EQ(sweeps, 1);
}

TEST(PasswordStore, WritesArgon2idPhcWithANewSaltEachTime) {
  TempDir dir;
  auto c = Fixture::open(dir / "orvane.db");
  ASSERT_TRUE(repo::set_app_password(c, "mật khẩu"));
  std::string first = orvane::testing::q_text(c, "SELECT password_hash FROM app_security WHERE id = 1");
  std::regex phc(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");
  EXPECT_TRUE(std::regex_match(first, phc)) << first;
  ASSERT_TRUE(repo::set_app_password(c, "mật khẩu"));
  std::string second = orvane::testing::q_text(c, "SELECT password_hash FROM app_security WHERE id = 1");
  EXPECT_NE(first, second);
  EXPECT_EQ(*repo::verify_app_password(c, "mật khẩu"), true);
  EXPECT_EQ(*repo::verify_app_password(c, "mật khẩu "), false);

  // A failed set leaves the stored row as it was.
  EXPECT_FALSE(repo::set_app_password(c, "abc"));
  EXPECT_EQ(orvane::testing::q_text(c, "SELECT password_hash FROM app_security WHERE id = 1"), second);
}

TEST(PasswordStore, UnreadableStoredHashFailsVerification) {
  Fixture f;
  ASSERT_TRUE(f.state.db.lock().value()->execute(
      "INSERT INTO app_security (id, password_hash, updated_at) VALUES (1, 'not a phc', 0)"));
  EXPECT_EQ(f.call("app_password_verify", R"({"password":"x"})"), "err Dữ liệu bảo vệ mật khẩu không hợp lệ");
  EXPECT_EQ(f.call("app_password_status"), "ok true");
  ASSERT_TRUE(f.state.db.lock().value()->execute(
      "UPDATE app_security SET password_hash = '$argon2id$v=19$m=19456,t=2,p=1$####$####' WHERE id = 1"));
  EXPECT_EQ(f.call("app_password_verify", R"({"password":"x"})"), "err Dữ liệu bảo vệ mật khẩu không hợp lệ");
}

TEST(PasswordStore, PoisonedThrottleFailsVerifyOnly) {
  Fixture f;
  f.state.auth.poison();
  EXPECT_EQ(f.call("app_password_verify", R"({"password":"x"})"), "err Trạng thái xác thực đang bị lỗi");
  EXPECT_EQ(f.call("app_password_status"), "ok false");
}

// Wrong passwords sent at once are still held to the lockout: none of them
// gets checked once the allowed failures are used up.
TEST(PasswordStore, ConcurrentWrongPasswordsStopAtTheLockout) {
  Fixture f;
  ASSERT_EQ(f.call("app_password_enable", R"({"password":"đúng mật khẩu"})"), "ok null");
  constexpr int kAttempts = 12;
  std::vector<std::string> answers(kAttempts);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kAttempts; ++i)
      threads.emplace_back([&, i] {
        commands::Responder r{[&, i](std::string j) { answers[i] = "ok " + j; },
                              [&, i](std::string t) { answers[i] = "err " + t; }};
        commands::invoke_handler(f.state, f.app, "app_password_verify", R"({"password":"sai mật khẩu"})", r);
      });
  }
  for (const auto& a : answers) EXPECT_EQ(a, "ok false");
  auto guard = f.state.auth.lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ((*guard)->failures, commands::kFailuresBeforeLockout);
  EXPECT_TRUE((*guard)->locked_until.has_value());
}

TEST(PasswordStore, CountsCharactersAndUnicodeWhiteSpace) {
  struct Case {
    const char* text;
    std::size_t chars;
    bool blank;
  };
  const Case cases[] = {
      {"", 0, true},
      {"abcd", 4, false},
      {"😀😀😀😀", 4, false},
      {"ệ", 1, false},
      {"\t\n\v\f\r ", 6, true},
      {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u0085", 10, true},
      {"\u200b", 1, false},  // zero-width space is not white space
      {" a ", 3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(char_count(c.text), c.chars) << c.text;
    EXPECT_EQ(is_blank(c.text), c.blank) << c.text;
  }
}

}  // namespace
}  // namespace orvane
