// Tasks on a real database: listing, edits, completion with recurrence, board columns.
#include <gtest/gtest.h>

#include "projects_fixture.h"
#include "repo/projects.h"
#include "repo/tasks.h"

namespace orvane {
namespace {

using testing::local_ms;

// Runs the task repository against a real database and checks both what each call returns and what
// it stores. Tests build projects and tasks through the fixture's helpers, change them, then read
// rows, revisions and change_log entries back with SQL. Time comes from a fixed clock starting at
// kStart; a test that must tell two moments apart moves it with clock::set_fixed between calls.
class TasksRepo : public testing::RepoDb {
 protected:
  // A failed create is reported without stopping the test, and the caller goes on with an empty
  // id.
  std::string project(const std::string& name = "P") {
    repo::ProjectInput in;
    in.name = name;
    auto r = repo::create_project(conn, in);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? r->project.id : "";
  }
  // Passes title and recurrence on untouched, so tests can feed in stray spaces and capitals. On
  // failure it reports and hands back a default Task.
  repo::Task task(const std::string& pid, const std::string& title, std::optional<int64_t> due = std::nullopt,
                  std::optional<std::string> rec = std::nullopt) {
    repo::TaskInput in{title, due, rec};
    auto r = repo::create_task(conn, pid, in);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r.value_or(repo::Task{});
  }
  // Reads the revision through count, which returns the query's single integer. A new task has 1
  // and each write to it adds one.
  int64_t rev(const std::string& id) { return count("SELECT rev FROM tasks WHERE id = '" + id + "'"); }
};

TEST_F(TasksRepo, CreateTrimsAndNormalises) {
  auto pid = project();
  auto t = task(pid, "  Viết test  ", 5, "  Weekly ");
  EXPECT_EQ(t.title, "Viết test");
  EXPECT_EQ(t.recurrence, "weekly");
  EXPECT_EQ(t.board_column, "todo");
  EXPECT_EQ(t.sort_order, 0);
  EXPECT_EQ(t.due_at, 5);
  EXPECT_EQ(t.created_at, kStart);
  // A recurrence of nothing but spaces means no recurrence, whereas a blank title is refused
  // below.
  EXPECT_EQ(task(pid, "b", std::nullopt, "   ").recurrence, std::nullopt);

  struct Bad {
    std::string title;
    std::optional<std::string> rec;
    std::string message;
  };
  // The refusal quotes the recurrence after trimming and lower-casing, so the message shows how it
  // was normalised: " Yearly " comes back as "yearly".
  for (const Bad& b : {Bad{"   ", std::nullopt, "Dữ liệu không hợp lệ: Tên công việc không được để trống"},
                       Bad{"x", " Yearly ", "Dữ liệu không hợp lệ: Chu kỳ lặp không hợp lệ: yearly"},
                       // Full lower-casing turns the dotted capital I into two code points.
                       Bad{"x", "DA\u0130LY", "Dữ liệu không hợp lệ: Chu kỳ lặp không hợp lệ: dai\u0307ly"},
                       Bad{"x", "ÉTÉ", "Dữ liệu không hợp lệ: Chu kỳ lặp không hợp lệ: été"},
                       // A capital sigma at the end of a word lower-cases to the final form.
                       Bad{"x", "ΟΔΟΣ", "Dữ liệu không hợp lệ: Chu kỳ lặp không hợp lệ: οδος"},
                       Bad{"x", "ΣΟΦΙΑ ΟΔΟΣ", "Dữ liệu không hợp lệ: Chu kỳ lặp không hợp lệ: σοφια οδος"}}) {
    auto r = repo::create_task(conn, pid, repo::TaskInput{b.title, std::nullopt, b.rec});
    ASSERT_FALSE(r.has_value()) << b.message;
    EXPECT_EQ(r.error().display(), b.message);
  }
  auto missing = repo::create_task(conn, "nope", repo::TaskInput{"x"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "Không tìm thấy dữ liệu (project nope)");
  // Only the two successful creates are logged; the seven refused ones leave no insert entry.
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE entity = 'task' AND op = 'insert'"), 2);
}

// Archiving still lets new tasks in; deleting the same project afterwards turns the next create
// into a not-found error.
TEST_F(TasksRepo, ArchivedProjectAcceptsTasksDeletedDoesNot) {
  auto pid = project();
  ASSERT_TRUE(repo::set_project_archived(conn, pid, true).has_value());
  EXPECT_TRUE(repo::create_task(conn, pid, repo::TaskInput{"a"}).has_value());
  ASSERT_TRUE(repo::delete_project(conn, pid).has_value());
  auto r = repo::create_task(conn, pid, repo::TaskInput{"b"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "project " + pid);
}

TEST_F(TasksRepo, SortOrderNeverReusedAndListOrder) {
  auto pid = project();
  auto a = task(pid, "a");
  auto b = task(pid, "b");
  auto c = task(pid, "c");
  EXPECT_EQ(c.sort_order, 2);
  ASSERT_TRUE(repo::delete_task(conn, c.id).has_value());
  // Tasks a, b and c took 0, 1 and 2. Deleting c does not free its 2, so d gets 3: deleted rows
  // still count when the next order is chosen.
  EXPECT_EQ(task(pid, "d").sort_order, 3);
  // Open tasks first whatever their order, done tasks after them.
  ASSERT_TRUE(repo::set_task_done(conn, a.id, true).has_value());
  auto list = repo::list_tasks(conn, pid);
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> titles;
  for (const auto& t : *list) titles.push_back(t.title);
  // b (1) and d (3) are open and come first by sort order; a has the lowest order, 0, but is done
  // and so goes last.
  EXPECT_EQ(titles, (std::vector<std::string>{"b", "d", "a"}));
  // An unknown project gives an empty list, not an error.
  EXPECT_TRUE(repo::list_tasks(conn, "no-such-project")->empty());
  (void)b;
}

// An update replaces all the editable fields: an absent due date or recurrence clears the stored
// one. Completion is not part of the input, so done_at and the column survive.
TEST_F(TasksRepo, UpdateReplacesDueAndKeepsDoneState) {
  auto pid = project();
  auto t = task(pid, "a", 100, "daily");
  ASSERT_TRUE(repo::set_task_done(conn, t.id, true).has_value());
  // With the clock moved on, a done_at rewritten by the update would differ from kStart.
  clock::set_fixed(kStart + 1000);
  auto u = repo::update_task(conn, t.id, repo::TaskInput{" b ", std::nullopt, std::nullopt});
  ASSERT_TRUE(u.has_value()) << u.error().display();
  EXPECT_EQ(u->title, "b");
  EXPECT_EQ(u->due_at, std::nullopt);
  EXPECT_EQ(u->recurrence, std::nullopt);
  EXPECT_EQ(u->done_at, kStart);
  EXPECT_EQ(u->board_column, "done");
  EXPECT_EQ(u->updated_at, kStart + 1000);
  // Create gives 1, completion 2 and the update 3.
  EXPECT_EQ(rev(t.id), 3);
  // Both the id and the title are bad here; the not-found answer shows that the task is looked up
  // before its title is checked.
  auto gone = repo::update_task(conn, "x", repo::TaskInput{"   "});
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().display(), "Không tìm thấy dữ liệu (task x)");
}

TEST_F(TasksRepo, DeleteIsSoftAndSecondDeleteIsNotFound) {
  auto pid = project();
  auto t = task(pid, "a");
  auto r = repo::delete_task(conn, t.id);
  ASSERT_TRUE(r.has_value());
  // The outer value says the delete succeeded; the optional inside is empty for this task, which
  // was never completed.
  EXPECT_FALSE(r->has_value());
  // The row stays, stamped with the clock's time. deleted_by_project_at remains null because the
  // task was deleted on its own.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE deleted_at = " + std::to_string(kStart) +
                  " AND deleted_by_project_at IS NULL AND rev = 2"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE entity = 'task' AND op = 'delete'"), 1);
  auto again = repo::delete_task(conn, t.id);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text(), "task " + t.id);
}

TEST_F(TasksRepo, CompletingARecurringTaskCreatesTheNextOccurrence) {
  auto pid = project();
  task(pid, "other");  // sort order 0
  // The next due date keeps the local hour and moves one calendar day: 10 May 12:00 becomes 11 May
  // 12:00.
  const int64_t due = local_ms(2026, 5, 10, 12);
  auto t = task(pid, "Daily standup", due, "daily");
  clock::set_fixed(kStart + 5);
  auto r = repo::set_task_done(conn, t.id, true);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->task.id, t.id);
  EXPECT_EQ(r->task.done_at, kStart + 5);
  EXPECT_EQ(r->task.board_column, "done");
  EXPECT_EQ(r->task.due_at, due);
  ASSERT_TRUE(r->reward.has_value());
  EXPECT_EQ(r->reward->points, 5);

  auto list = *repo::list_tasks(conn, pid);
  ASSERT_EQ(list.size(), 3u);
  // Open tasks lead by sort order: "other" (0), then the new occurrence (2). The completed task
  // (1) is last, so index 1 is the occurrence.
  const auto& next = list[1];
  EXPECT_NE(next.id, t.id);
  EXPECT_EQ(next.title, "Daily standup");
  EXPECT_EQ(next.due_at, local_ms(2026, 5, 11, 12));
  EXPECT_EQ(next.recurrence, "daily");
  EXPECT_EQ(next.board_column, "todo");
  EXPECT_EQ(next.done_at, std::nullopt);
  EXPECT_EQ(next.sort_order, 2);
  EXPECT_EQ(next.created_at, kStart + 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE entity = 'task' AND entity_id = '" + next.id +
                  "' AND op = 'insert' AND created_at = " + std::to_string(kStart + 5)),
            1);

  // Reopen and complete again: one more occurrence.
  ASSERT_TRUE(repo::set_task_done(conn, t.id, false).has_value());
  // Reopening does not remove the occurrence already created, so three rows share the title: the
  // original and one from each completion.
  ASSERT_TRUE(repo::set_task_done(conn, t.id, true).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title = 'Daily standup'"), 3);
}

TEST_F(TasksRepo, SkippedHourCompletesWithoutOccurrence) {
  // Must be set before local_ms runs, as both the due date and its successor depend on the zone.
  testing::ScopedTz tz("Europe/Berlin");
  auto pid = project();
  // Berlin clocks jump from 2:00 to 3:00 on 29 March 2026, so the next day's 2:30 does not exist.
  // The completion still succeeds, but no new row is added.
  auto t = task(pid, "Nightly", local_ms(2026, 3, 28, 2, 30), "daily");
  auto r = repo::set_task_done(conn, t.id, true);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->task.done_at.has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 1);
}

TEST_F(TasksRepo, DoneWithTheSameStateWritesNothing) {
  auto pid = project();
  auto t = task(pid, "a");
  auto open = repo::set_task_done(conn, t.id, false);
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(rev(t.id), 1);
  ASSERT_TRUE(repo::set_task_done(conn, t.id, true).has_value());
  // A needless second write would show up as updated_at = kStart + 99 and revision 3.
  clock::set_fixed(kStart + 99);
  auto again = repo::set_task_done(conn, t.id, true);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->task.updated_at, kStart);
  EXPECT_EQ(rev(t.id), 2);
  EXPECT_FALSE(again->reward.has_value());
}

TEST_F(TasksRepo, ReopenMovesDoneToTodo) {
  auto pid = project();
  auto t = task(pid, "a");
  ASSERT_TRUE(repo::set_task_done(conn, t.id, true).has_value());
  auto r = repo::set_task_done(conn, t.id, false);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->task.board_column, "todo");
  EXPECT_EQ(r->task.done_at, std::nullopt);
}

TEST_F(TasksRepo, ColumnMoves) {
  // One move on the board: the starting state, the target column and what must hold afterwards.
  // done_at_kept matters only when done_after is true.
  struct Move {
    const char* name;
    bool start_done;
    const char* start_column;  // for an open task: todo or doing
    const char* column;
    bool done_after;
    bool done_at_kept;
    int64_t rev_after;  // 2 after one write; an unchanged done task keeps 2 from its completion
    bool writes = true;
  };
  const Move moves[] = {
      {"open todo -> doing", false, "todo", "doing", false, false, 2},
      {"open doing -> todo", false, "doing", "todo", false, false, 3},
      {"open todo -> todo still writes", false, "todo", "todo", false, false, 2},
      {"open -> done completes now", false, "doing", "done", true, false, 3},
      {"done -> todo reopens", true, nullptr, "todo", false, false, 3},
      {"done -> doing reopens", true, nullptr, "doing", false, false, 3},
      {"done -> done writes nothing", true, nullptr, "done", true, true, 2, false},
  };
  for (const auto& m : moves) {
    // The previous row left the clock at kStart + 1000; setup must happen at kStart again for the
    // two times to differ.
    clock::set_fixed(kStart);
    // A project per row keeps the task counts below apart.
    auto pid = project(m.name);
    // There is no due date, yet completing the task still has to create an occurrence.
    auto t = task(pid, m.name, std::nullopt, "weekly");
    if (m.start_done) {
      ASSERT_TRUE(repo::set_task_done(conn, t.id, true).has_value());
    } else if (std::string(m.start_column) == "doing") {
      ASSERT_TRUE(repo::set_task_column(conn, t.id, "doing").has_value());
    }
    // Counted after the setup, because completing the weekly task there already adds an
    // occurrence: a row starting done has 2 tasks here, an open one has 1.
    const int64_t tasks_before = count("SELECT COUNT(*) FROM tasks WHERE project_id = '" + pid + "'");
    clock::set_fixed(kStart + 1000);
    auto r = repo::set_task_column(conn, t.id, m.column);
    ASSERT_TRUE(r.has_value()) << m.name << ": " << r.error().display();
    EXPECT_EQ(r->task.board_column, m.column) << m.name;
    EXPECT_EQ(r->task.done_at.has_value(), m.done_after) << m.name;
    if (m.done_after) {
      EXPECT_EQ(*r->task.done_at, m.done_at_kept ? kStart : kStart + 1000) << m.name;
    }
    EXPECT_EQ(r->task.updated_at, m.writes ? kStart + 1000 : kStart) << m.name;
    EXPECT_EQ(rev(t.id), m.rev_after) << m.name;
    // Only a write that finishes or reopens the task moves its award.
    const bool reward_expected = m.start_done != m.done_after;
    EXPECT_EQ(r->reward.has_value(), reward_expected) << m.name;
    if (reward_expected) {
      // Reopening takes back exactly what finishing gave, so the points cancel out.
      EXPECT_EQ(r->reward->points, m.done_after ? 5 : -5) << m.name;
    }
    // The award row exists just while the task is done; "done -> done" neither doubles nor drops
    // it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_awards WHERE task_id = '" + t.id + "'"), m.done_after ? 1 : 0) << m.name;
    // Only a completion through the board creates the next occurrence.
    const bool completes = !m.start_done && m.done_after;
    EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE project_id = '" + pid + "'"), tasks_before + (completes ? 1 : 0))
        << m.name;
  }
}

TEST_F(TasksRepo, ColumnIsCheckedExactlyBeforeTheTaskIsRead) {
  // Unlike a recurrence, a column name is neither trimmed nor lower-cased, so "Done" and " done"
  // are refused.
  for (const char* bad : {"Done", " done", "later", ""}) {
    // No such task exists, yet the column error wins; with a valid column the same id is reported
    // as not found below.
    auto r = repo::set_task_column(conn, "missing", bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), std::string("Dữ liệu không hợp lệ: Cột Kanban không hợp lệ: ") + bad);
  }
  auto r = repo::set_task_column(conn, "missing", "todo");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "task missing");
}

}  // namespace
}  // namespace orvane
