// A write command that waits for the write lock while another connection's
// content reset or restore holds it answers true of the data it lands on: the
// change made on that data, or a refusal in the user's words, with nothing of
// a refused change left behind (no row, no points, no change-log entry).
// The command's wait is seen through its connection's busy handler, so both
// sides take their steps in the same order in every run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_common.h"
#include "commands/dispatch.h"
#include "core/clock.h"
#include "db/app_state.h"
#include "db/open.h"
#include "db/user_words.h"
#include "repo/awards.h"
#include "repo/meta.h"
#include "repo/restore.h"
#include "storage_fixture.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int64_t kStart = 1'780'000'000'000;  // 2026-05-28
// How long either side waits for the other before the case fails.
constexpr auto kBound = std::chrono::minutes(1);

// The busy handler of the command's connection for one race. Its first call
// tells the test that the command waits for the lock; each call then holds
// the command until the test lets it go, once the other side has committed
// and what it left was read. A minute without that gives up, which answers
// the busy refusal and fails the case.
class LockWait {
 public:
  explicit LockWait(sqlite3* h) : h_(h) { sqlite3_busy_handler(h_, &LockWait::busy, this); }
  ~LockWait() { sqlite3_busy_timeout(h_, db::kBusyTimeoutMs); }
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;

  // Until the command waits for the lock or has ended: whether it waits.
  bool until_waiting() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, kBound, [&] { return waiting_ || ended_; });
    return waiting_;
  }
  void command_ended() { set(ended_); }
  void release() { set(released_); }

 private:
  static int busy(void* self, int count) {
    auto* w = static_cast<LockWait*>(self);
    std::unique_lock lock(w->mu_);
    w->waiting_ = true;
    w->cv_.notify_all();
    // Once let go the lock is free: a handler called on and on would spin.
    if (count > 1000) return 0;
    return w->cv_.wait_for(lock, kBound, [&] { return w->released_; }) ? 1 : 0;
  }
  void set(bool& flag) {
    std::lock_guard lock(mu_);
    flag = true;
    cv_.notify_all();
  }

  sqlite3* h_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool waiting_ = false, ended_ = false, released_ = false;
};

// Every row of the content, of the awards, of the change log and of the
// achievements, as sorted text: what a refused command must leave as it was.
std::vector<std::string> content_rows(db::Connection& c) {
  std::vector<std::string> out;
  for (const char* table : {"categories", "projects", "tasks", "notes", "project_awards", "task_awards",
                            "award_activity", "change_log", "goals", "achievements"}) {
    auto st = c.prepare(std::string("SELECT * FROM ") + table);
    if (!st) {
      ADD_FAILURE() << table << ": " << st.error().display();
      continue;
    }
    for (;;) {
      auto row = st->step();
      if (!row) ADD_FAILURE() << table << ": " << row.error().display();
      if (!row || !*row) break;
      std::string line = table;
      for (int i = 0; i < st->column_count(); ++i) line += "|" + (st->is_null(i) ? "<null>" : st->text(i));
      out.push_back(std::move(line));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What the other side does; `hold` runs while it holds the write lock, and
// its change commits afterwards.
enum class Other { Reset, Restore };
const char* name_of(Other o) { return o == Other::Reset ? "reset" : "restore"; }

// A data folder whose live data moved on from the restore's source:
//   project P "Orbit" (priority 2) with tasks T1 (open) and T2 (done), note N in P;
//   the source: T1 done, P at 25 % (its milestone held), category "Thiết kế";
//   the live data after it: T1 open again, P at 0 %, the category in the
//   trash, and a project Q "Nova" with a task, which the source lacks.
class World {
 public:
  World() {
    auto opened = db::open_database(dir_ / "orvane.db");
    EXPECT_TRUE(opened) << opened.error().display();
    fs::create_directories(dir_ / "attachments");
    state_ = std::make_unique<AppState>(dir_ / "orvane.db", dir_ / "attachments", dir_ / "backups", std::move(*opened),
                                        true);
    ids_["P"] = id_of(call("project_create", {{"input", {{"name", "Orbit"}, {"priority", 2}}}}), "project");
    ids_["T1"] = id_of(call("task_create", {{"projectId", ids_["P"]}, {"input", {{"title", "Viết"}}}}), "");
    ids_["T2"] = id_of(call("task_create", {{"projectId", ids_["P"]}, {"input", {{"title", "Đọc"}}}}), "");
    ok(call("task_set_done", {{"id", ids_["T2"]}, {"done", true}}));
    ids_["N"] =
        id_of(call("note_create", {{"input", {{"title", "Ghi chú"}, {"body", "x"}, {"projectId", ids_["P"]}}}}), "");
    ok(call("task_set_done", {{"id", ids_["T1"]}, {"done", true}}));
    ok(call("project_set_progress", {{"id", ids_["P"]}, {"progress", 25}}));
    const std::string category =
        id_of(call("category_create", {{"input", {{"scope", "project"}, {"name", "Thiết kế"}}}}), "");
    {
      auto guard = state_->db.lock();
      auto copied = (*guard)->exec("VACUUM INTO '" + source().string() + "'");
      EXPECT_TRUE(copied) << copied.error().display();
    }
    ok(call("task_set_done", {{"id", ids_["T1"]}, {"done", false}}));
    ok(call("project_set_progress", {{"id", ids_["P"]}, {"progress", 0}}));
    ok(call("category_delete", {{"id", category}}));
    ids_["Q"] = id_of(call("project_create", {{"input", {{"name", "Nova"}}}}), "project");
    ok(call("task_create", {{"projectId", ids_["Q"]}, {"input", {{"title", "Mới"}}}}));
    std::ofstream(dir_ / "tasks.csv") << "Title\nNhập\n";
    ids_["DIR"] = dir_.path().string();
  }
  ~World() {
    state_.reset();
    std::error_code ec;
    fs::remove(source(), ec);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // "ok <json>" or "err <text>", as the page receives it.
  std::string call(const std::string& name, const json& args) {
    std::string answer;
    commands::Responder r{[&](std::string j) { answer = "ok " + j; }, [&](std::string t) { answer = "err " + t; }};
    EXPECT_TRUE(commands::invoke_handler(*state_, app_, name, args.dump(), r)) << name;
    return answer;
  }
  // `text` with each {NAME} of the seeded ids (and {DIR}) in place.
  std::string filled(std::string text) const {
    for (const auto& [name, id] : ids_)
      for (std::size_t at; (at = text.find("{" + name + "}")) != std::string::npos;)
        text.replace(at, name.size() + 2, id);
    return text;
  }
  db::Connection reader() { return raw_open(dir_ / "orvane.db"); }

  struct Race {
    std::string answer;
    bool waited = false;
    // What the other side committed; the data after the command.
    std::vector<std::string> left, after;
  };
  // `name` with `args` sent while the other side holds the write lock; the
  // other side commits once the command waits for it.
  Race race(Other other, const std::string& name, const json& args) {
    Race out;
    std::unique_ptr<LockWait> wait;
    {
      auto guard = state_->db.lock();
      wait = std::make_unique<LockWait>((*guard)->raw());
    }
    std::thread command;
    const Status committed = other_side(other, [&]() -> Status {
      command = std::thread([&] {
        out.answer = call(name, args);
        wait->command_ended();
      });
      out.waited = wait->until_waiting();
      return {};
    });
    EXPECT_TRUE(committed) << committed.error().display();
    {
      db::Connection r = reader();
      out.left = content_rows(r);
    }
    wait->release();
    if (command.joinable()) command.join();
    db::Connection r = reader();
    out.after = content_rows(r);
    return out;
  }

 private:
  fs::path source() const { return dir_.path().string() + "-source.db"; }

  // The other side's change on a connection of its own, holding the write
  // lock while `hold` runs.
  Status other_side(Other other, const std::function<Status()>& hold) {
    auto opened = db::open_database(dir_ / "orvane.db");
    if (!opened) return fail(opened.error());
    db::Connection& b = *opened;
    if (other == Other::Restore) return repo::restore_backup(b, dir_ / "attachments", source(), nullptr, hold);
    auto tx = TRY(db::Transaction::begin(b));
    TRY_VOID(repo::reset_content(b));
    TRY_VOID(hold());
    return tx.commit();
  }

  static void ok(const std::string& answer) { EXPECT_TRUE(answer.starts_with("ok ")) << answer; }
  // The id of an answer, or of its `key` object.
  static std::string id_of(const std::string& answer, const std::string& key) {
    ok(answer);
    if (!answer.starts_with("ok ")) return "";
    const json j = json::parse(answer.substr(3));
    return (key.empty() ? j : j.at(key)).at("id").get<std::string>();
  }

  TempDir dir_;
  bench::QuietApp app_;
  std::unique_ptr<AppState> state_;
  std::map<std::string, std::string> ids_;
};

class WriteRace : public ::testing::Test {
 protected:
  void SetUp() override { clock::set_fixed(kStart); }
  void TearDown() override { clock::set_fixed(std::nullopt); }
};

TEST_F(WriteRace, EachAnswerIsTrueOfTheDataTheWriteLandsOn) {
  struct Case {
    const char* name;
    Other other;
    const char* command;
    const char* args;
    // The whole answer: a regular expression once its ids are filled in.
    std::string answer;
    // Whether the data must be as the other side left it; else `landed`
    // (a query) must read `reads` afterwards.
    bool unchanged = true;
    const char* landed = "";
    const char* reads = "";
  };
  auto not_found = [](const char* what) { return std::string("err Không tìm thấy dữ liệu \\(") + what + "\\)"; };
  // Only the milestone this change earns (40 %), not the one the restore brought (25 %).
  const std::string rise = "ok \\{\"project\":\\{\"id\":\"{P}\".*\"progress\":50,.*\\},\"reward\":\\{\"points\":" +
                           std::to_string(repo::milestone_points(2, 40)) +
                           ",\"milestones\":\\[40\\],\"revoked\":\\[\\],\"rank\":\\{.*\\}\\}";
  const Case cases[] = {
      // create
      {"a task in a project the reset took", Other::Reset, "task_create",
       R"({"projectId":"{P}","input":{"title":"Mới"}})", not_found("project {P}")},
      {"a note in a project the restore lacks", Other::Restore, "note_create",
       R"({"input":{"title":"Mới","projectId":"{Q}"}})",
       "err Dữ liệu không hợp lệ: Project {Q} không tồn tại hoặc đã bị xóa"},
      {"a category named as one the restore brings", Other::Restore, "category_create",
       R"({"input":{"scope":"project","name":"thiết kế"}})",
       "err Dữ liệu không hợp lệ: Đã có category tên \"thiết kế\""},
      {"a copy of a project the restore lacks", Other::Restore, "project_duplicate", R"({"id":"{Q}","name":"Bản sao"})",
       not_found("project {Q}")},
      {"tasks imported into a project the reset took", Other::Reset, "import_tasks_csv",
       R"({"projectId":"{P}","path":"{DIR}/tasks.csv"})", not_found("project {P}")},
      // update
      {"a task the reset took", Other::Reset, "task_update", R"({"id":"{T1}","input":{"title":"Sửa"}})",
       not_found("task {T1}")},
      {"a project the restore lacks", Other::Restore, "project_update", R"({"id":"{Q}","input":{"name":"Sửa"}})",
       not_found("project {Q}")},
      // delete
      {"a done task the reset took", Other::Reset, "task_delete", R"({"id":"{T2}"})", not_found("task {T2}")},
      {"a project the restore lacks, deleted", Other::Restore, "project_delete", R"({"id":"{Q}"})",
       not_found("project {Q}")},
      {"a note the reset took", Other::Reset, "note_delete", R"({"id":"{N}"})", not_found("note {N}")},
      // done
      {"a task the reset took, done", Other::Reset, "task_set_done", R"({"id":"{T1}","done":true})",
       not_found("task {T1}")},
      {"a task the restore brings done", Other::Restore, "task_set_done", R"({"id":"{T1}","done":true})",
       "ok \\{\"task\":\\{\"id\":\"{T1}\".*\"boardColumn\":\"done\".*\\},\"reward\":null\\}"},
      // points
      {"progress on a project the restore brings at 25 %", Other::Restore, "project_set_progress",
       R"({"id":"{P}","progress":50})", rise, false, "SELECT progress FROM projects WHERE id = '{P}'", "50"},
      {"the season length after the reset", Other::Reset, "rank_set_season_months", R"({"months":3})",
       "ok \\{\"season\":[0-9]+,.*\"seasonMonths\":3,.*\"points\":0,.*\\}"},
      {"the achievements after the reset", Other::Reset, "achievements_list", "{}",
       "ok \\[(\\{\"id\":\"[a-z0-9_]+\",\"unlockedAt\":null,[^{}]*\\},?)+\\]"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.name) + " (" + name_of(k.other) + ", " + k.command + ")");
    World w;
    const World::Race r = w.race(k.other, k.command, json::parse(w.filled(k.args)));
    EXPECT_TRUE(r.waited) << "the command never waited for the other side's lock; it answered " << r.answer;
    const std::string want = w.filled(k.answer);
    EXPECT_TRUE(std::regex_match(r.answer, std::regex(want))) << r.answer << "\n  wanted " << want;
    if (k.unchanged) {
      EXPECT_EQ(r.after, r.left);
    } else {
      db::Connection c = w.reader();
      EXPECT_EQ(q_text(c, w.filled(k.landed)), k.reads);
    }
  }
}

TEST_F(WriteRace, ATableGoneFromUnderACommandIsToldInTheUsersWords) {
  World w;
  {
    db::Connection c = w.reader();
    ASSERT_TRUE(c.exec("DROP TABLE goals"));
  }
  EXPECT_EQ(w.call("goal_upsert", {{"kind", "week"}, {"targetPoints", 50}}),
            "err Lỗi cơ sở dữ liệu: cấu trúc cơ sở dữ liệu không đúng");
}

TEST(WriteTransaction, OneThatSQLiteEndedItselfIsNoCommit) {
  TempDir dir;
  db::Connection c = raw_open(dir / "t.db");
  ASSERT_TRUE(c.exec("CREATE TABLE t (x)"));
  auto tx = db::Transaction::begin(c);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(c.exec("INSERT INTO t VALUES (1)"));
  // What SQLite does itself on a full disk, under a step whose failure was let pass.
  ASSERT_TRUE(c.exec("ROLLBACK"));
  const Status committed = tx->commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(without_library_text(committed.error()).display(), "Lỗi cơ sở dữ liệu: thao tác bị dừng giữa chừng");
  EXPECT_EQ(q_int(c, "SELECT COUNT(*) FROM t"), 0);
}

}  // namespace
}  // namespace orvane::testing
