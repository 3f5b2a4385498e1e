// One road through the command table: a project, a recurring task moved to
// "done" on the board, the list, duplication, archiving and deletion, with
// the JSON the page receives.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "commands/dispatch.h"
#include "projects_fixture.h"

namespace orvane {
namespace {

// Commands are run by name with JSON text as arguments, and the answer text is compared. The
// fixture hands the connection of the base class to an AppState, and call folds the two responder
// callbacks into one string that starts with "ok " or "err ". In the first test the steps build on
// rows left by earlier ones, so their order matters. The second test flips the unlocked flag and
// then poisons the database to see the refusals. The app handle drops events and notifications.
class QuietHandle : public AppHandle {
 public:
  // The lambda copies event and payload because the references may be gone when it runs. It holds
  // a bare this, so it depends on the member order below.
  void emit_later(std::chrono::milliseconds delay, const std::string& event, const std::string& payload) override {
    later_.after(delay, [this, event, payload] { emit(event, payload, std::nullopt); });
  }
  void emit(const std::string&, const std::string&, const std::optional<std::string>&) override {}
  Status notify(const std::string&, const std::string&) override { return {}; }

 private:
  // Last, so that it waits for its threads before the rest goes.
  LaterSender later_;
};

class ProjectsCommands : public testing::RepoDb {
 protected:
  // After this conn has been moved from; a test reaches the database through lock_db(*state)
  // instead.
  void SetUp() override {
    RepoDb::SetUp();
    state = std::make_unique<AppState>("unused.db", "attachments", "backups", std::move(conn), true);
  }
  // The state owns the connection by now, so it goes before the base fixture is torn down.
  void TearDown() override {
    state.reset();
    RepoDb::TearDown();
  }
  // The callbacks write to a local by reference, so this suits commands that answer before
  // invoke_handler returns. An empty string means that neither callback ran.
  std::string call(std::string_view name, const std::string& args) {
    std::string answer;
    commands::Responder r{[&](std::string j) { answer = "ok " + j; }, [&](std::string t) { answer = "err " + t; }};
    if (!commands::invoke_handler(*state, app, name, args, r)) return "unhandled";
    return answer;
  }
  // The quote before id in the pattern keeps "projectId" from matching. Without a match the result
  // is empty, as for an "err" answer.
  static std::string first_id(const std::string& json) {
    std::smatch m;
    std::regex_search(json, m, std::regex("\"id\":\"([0-9a-f-]{36})\""));
    return m.size() > 1 ? m[1].str() : "";
  }
  std::unique_ptr<AppState> state;
  QuietHandle app;
};

TEST_F(ProjectsCommands, RecurringTaskOnTheBoardAndTheProjectAroundIt) {
  const std::string p = first_id(call("project_create", R"({"input":{"name":"Orbit","priority":1}})"));
  ASSERT_FALSE(p.empty());
  // Noon local time; the next occurrence is checked against noon of the 28th, not against due plus
  // 24 hours.
  const int64_t due = testing::local_ms(2026, 5, 27, 12);
  const std::string created =
      call("task_create", "{\"projectId\":\"" + p + "\",\"input\":{\"title\":\" Standup \",\"dueAt\":" +
                              std::to_string(due) + ",\"recurrence\":\"Daily\"}}");
  const std::string t = first_id(created);
  // Comparing the whole text pins the field order, the trimmed title and the lower-cased
  // recurrence.
  EXPECT_EQ(created, "ok {\"id\":\"" + t + "\",\"projectId\":\"" + p +
                         "\",\"title\":\"Standup\",\"doneAt\":null,\"dueAt\":" + std::to_string(due) +
                         ",\"sortOrder\":0,\"boardColumn\":\"todo\",\"recurrence\":\"daily\",\"createdAt\":" +
                         std::to_string(kStart) + ",\"updatedAt\":" + std::to_string(kStart) + "}");

  // Seven milliseconds on, a fresh doneAt or updatedAt differs from the createdAt that must stay
  // at kStart.
  clock::set_fixed(kStart + 7);
  const std::string now = std::to_string(kStart + 7);
  const std::string done = call("task_set_column", "{\"id\":\"" + t + "\",\"column\":\"done\"}");
  const std::string task_part =
      "ok {\"task\":{\"id\":\"" + t + "\",\"projectId\":\"" + p + "\",\"title\":\"Standup\",\"doneAt\":" + now +
      ",\"dueAt\":" + std::to_string(due) +
      ",\"sortOrder\":0,\"boardColumn\":\"done\",\"recurrence\":\"daily\",\"createdAt\":" + std::to_string(kStart) +
      ",\"updatedAt\":" + now + "},";
  EXPECT_EQ(done.substr(0, task_part.size()), task_part);
  const std::string reward = "\"reward\":{\"points\":5,\"milestones\":[],\"revoked\":[],\"rank\":{";
  // The comparison stops at the opening brace of rank, so its contents are left open.
  EXPECT_EQ(done.substr(task_part.size(), reward.size()), reward);

  // The next occurrence, open, first in the list; the done task after it.
  const std::string list = call("tasks_list", "{\"projectId\":\"" + p + "\"}");
  const std::string next = first_id(list);
  EXPECT_NE(next, t);
  const std::string first =
      "ok [{\"id\":\"" + next + "\",\"projectId\":\"" + p +
      "\",\"title\":\"Standup\",\"doneAt\":null,\"dueAt\":" + std::to_string(testing::local_ms(2026, 5, 28, 12)) +
      ",\"sortOrder\":1,\"boardColumn\":\"todo\",\"recurrence\":\"daily\",\"createdAt\":" + now +
      ",\"updatedAt\":" + now + "}";
  // rfind with position 0 tests for a prefix. The new task leads although its sortOrder is 1 and
  // the done one's is 0.
  EXPECT_EQ(list.rfind(first + ",{\"id\":\"" + t + "\",", 0), 0u) << list;
  EXPECT_EQ(list.back(), ']');
  EXPECT_NE(call("project_get", "{\"id\":\"" + p + "\"}").find("\"taskTotal\":2,\"taskDone\":1,\"noteCount\":0}"),
            std::string::npos);

  // Back to "doing": reopened, no further occurrence.
  const std::string doing = call("task_set_column", "{\"id\":\"" + t + "\",\"column\":\"doing\"}");
  EXPECT_NE(doing.find("\"doneAt\":null,"), std::string::npos) << doing;
  EXPECT_NE(doing.find("\"boardColumn\":\"doing\""), std::string::npos) << doing;
  {
    // The block releases the guard before the next command needs the database.
    auto guard = lock_db(*state);
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ((*guard)->query_int("SELECT COUNT(*) FROM tasks").value_or(-1), 2);
  }
  EXPECT_NE(call("project_get", "{\"id\":\"" + p + "\"}").find("\"taskTotal\":2,\"taskDone\":0,"), std::string::npos);

  const std::string copy = call("project_duplicate", "{\"id\":\"" + p + "\",\"name\":\" Orbit 2 \"}");
  EXPECT_NE(copy.find("\"name\":\"Orbit 2\""), std::string::npos) << copy;
  EXPECT_NE(copy.find("\"taskTotal\":2,\"taskDone\":0,\"noteCount\":0}"), std::string::npos) << copy;

  const std::string archived = call("project_set_archived", "{\"id\":\"" + p + "\",\"archived\":true}");
  EXPECT_NE(archived.find("\"archivedAt\":" + now + ","), std::string::npos) << archived;
  // The closing quote in the search text matters: the copy "Orbit 2" is still listed and would
  // match without it.
  EXPECT_EQ(call("projects_page", R"({"filter":{},"offset":0,"limit":60})").find("\"name\":\"Orbit\""),
            std::string::npos);

  EXPECT_EQ(call("project_delete", "{\"id\":\"" + p + "\"}"), "ok null");
  EXPECT_EQ(call("tasks_list", "{\"projectId\":\"" + p + "\"}"), "ok []");
  EXPECT_EQ(call("project_get", "{\"id\":\"" + p + "\"}"), "err Không tìm thấy dữ liệu (project " + p + ")");
}

TEST_F(ProjectsCommands, LockedAndPoisonedRefuseBeforeAnyWork) {
  const std::string p = first_id(call("project_create", R"({"input":{"name":"A"}})"));
  state->unlocked.store(false);
  // Some of these arguments are bad in themselves, yet the lock message comes back, so the lock is
  // tested before the arguments.
  for (auto [name, args] : std::initializer_list<std::pair<const char*, std::string>>{
           {"projects_page", "{}"},
           {"project_delete", "{\"id\":\"" + p + "\"}"},
           {"categories_list", R"({"scope":"xyz"})"},
           {"task_set_column", R"({"id":"x","column":"Done"})"},
       }) {
    EXPECT_EQ(call(name, args), "err Ứng dụng đang bị khóa") << name;
  }
  state->unlocked.store(true);
  // The project is still there, so the project_delete sent while locked did nothing.
  EXPECT_NE(call("project_get", "{\"id\":\"" + p + "\"}").rfind("ok ", 0), std::string::npos);
  // Poisoning comes last because nothing in this test undoes it.
  state->db.poison();
  EXPECT_EQ(call("project_get", "{\"id\":\"" + p + "\"}"), "err Kết nối DB đang bị lỗi (mutex poisoned)");
}

}  // namespace
}  // namespace orvane
