// with_db reads the lock flag again once it holds the database mutex: a
// command that passed the first check just before a restore or a lock took
// the mutex is refused instead of running on the restored or locked state.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/call.h"
#include "commands/dispatch.h"
#include "repo/backup.h"
#include "repo/notes.h"
#include "storage_fixture.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// Keeps the events, so a test can wait for the restore's late notice.
class EventsHandle : public AppHandle {
 public:
  void emit_later(std::chrono::milliseconds delay, const std::string& event, const std::string& payload) override {
    later_.after(delay, [this, event, payload] { emit(event, payload, std::nullopt); });
  }
  void emit(const std::string& event, const std::string&, const std::optional<std::string>&) override {
    std::lock_guard lock(mu_);
    events_.push_back(event);
    cv_.notify_all();
  }
  Status notify(const std::string&, const std::string&) override { return {}; }
  bool wait_for(const std::string& event) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::minutes(1),
                        [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  // Last, so that it waits for its threads before the rest goes.
  LaterSender later_;
};

void add_note(db::Connection& c, const std::string& title) {
  repo::NoteInput in;
  in.title = title;
  ASSERT_TRUE(repo::create_note(c, in));
}

TEST(WithDbLockCheck, ACommandBetweenTheFirstCheckAndTheMutexMeetsTheFlagAgain) {
  struct Case {
    const char* name;
    // Run on another thread, to its end, inside the gap; empty: nothing.
    std::string command;
    bool refused;
  };
  const Case cases[] = {
      {"nothing in the gap", "", false},
      {"a lock in the gap", "app_lock", true},
      {"a restore in the gap", "db_restore", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    auto opened = db::open_database(dir / "orvane.db");
    ASSERT_TRUE(opened) << opened.error().display();
    db::Connection conn = std::move(*opened);
    fs::create_directories(dir / "attachments");
    // The archive holds "Cũ"; the live data has "Mới" beside it.
    add_note(conn, "Cũ");
    const fs::path archive = dir / "in" / "archive.zip";
    fs::create_directories(archive.parent_path());
    ASSERT_TRUE(repo::create_backup(conn, dir / "attachments", archive));
    add_note(conn, "Mới");

    EventsHandle app;
    AppState state(dir / "orvane.db", dir / "attachments", dir / "backups", std::move(conn), true);
    auto call = [&](const std::string& name, const nlohmann::json& args) {
      std::string answer;
      commands::Responder r{[&](std::string j) { answer = "ok " + j; }, [&](std::string t) { answer = "err " + t; }};
      EXPECT_TRUE(commands::invoke_handler(state, app, name, args.dump(), r)) << name;
      return answer;
    };
    if (k.command == "app_lock") {
      ASSERT_EQ(call("app_password_enable", {{"password", "mật khẩu dài"}}), "ok null");
    }

    const std::thread::id command_thread = std::this_thread::get_id();
    int gaps = 0;
    state.after_lock_check = [&] {
      // Only the command under test; the commands run in the gap pass too.
      if (std::this_thread::get_id() != command_thread || k.command.empty()) return;
      ++gaps;
      std::string answer;
      std::thread other([&] {
        answer = call(k.command, k.command == "db_restore" ? nlohmann::json{{"path", archive.string()}}
                                                           : nlohmann::json::object());
      });
      other.join();
      EXPECT_TRUE(answer.starts_with("ok ")) << answer;
    };

    bool ran = false;
    auto r = commands::with_db(state, [&](db::Connection& c) -> Result<int64_t> {
      ran = true;
      return c.query_int("SELECT COUNT(*) FROM notes");
    });
    state.after_lock_check = nullptr;

    EXPECT_EQ(ran, !k.refused);
    EXPECT_EQ(r ? "ran on " + std::to_string(*r) + " notes" : r.error().display(),
              k.refused ? std::string(kLockedRefusal) : std::string("ran on 2 notes"));
    EXPECT_EQ(gaps, k.command.empty() ? 0 : 1);
    if (k.command == "db_restore") {
      // The restore did happen: the state the command would have met.
      EXPECT_TRUE(app.wait_for("database-restored"));
      auto g = lock_db(state);
      ASSERT_TRUE(g);
      EXPECT_EQ(q_rows(**g, "SELECT title FROM notes"), std::vector<std::string>{"Cũ"});
    }
    state.db.lock().value()->close();
  }
}

}  // namespace
}  // namespace orvane::testing
