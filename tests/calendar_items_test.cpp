/*
 * Checks the calendar listing, which merges projects, tasks and notes that carry a date into one
 * list ordered by time. Tests add rows through the schedule fixture, then read them back through
 * items(), or through keys(), which flattens each item to a short string. The cases fix the
 * half-open time window, the order among equal times, which rows count as live, and the title
 * given to an untitled note. Tests that expect an error call the repo function directly, because
 * items() reports an error as a test failure.
 */
#include <gtest/gtest.h>

#include "reminders_fixture.h"
#include "repo/calendar.h"

namespace orvane::testing_schedule {
namespace {

using repo::CalendarItem;

class CalendarItemsTest : public ScheduleDb {
 protected:
  // A failed listing is recorded as a test failure and answered with an empty list, so the caller
  // can go on comparing without touching a missing value.
  std::vector<CalendarItem> items(int64_t from, int64_t to) {
    return with_conn([&](db::Connection& c) {
      auto r = repo::list_calendar_items(c, from, to);
      EXPECT_TRUE(r) << r.error().display();
      return r ? *r : std::vector<CalendarItem>{};
    });
  }
  // "kind:id@at" (+ "!" when done) per item, to compare whole lists at once.
  std::vector<std::string> keys(int64_t from, int64_t to) {
    std::vector<std::string> out;
    for (const auto& i : items(from, to))
      out.push_back(i.kind + ":" + i.id + "@" + std::to_string(i.at) + (i.done ? "!" : ""));
    return out;
  }
};

// With the window 100 to 1000, the task at 100 is in, while the task at 99 and the project at 1000
// are out. Rows without a date never appear.
TEST_F(CalendarItemsTest, WindowIsHalfOpenAndOrderedByTime) {
  add_project("p1", "Game", {.due_at = 300});
  add_project("p2", "Late", {.due_at = 1000});          // == to: out
  add_task("t1", "p1", "Early task", {.due_at = 100});  // == from: in
  add_task("t2", "p1", "Before", {.due_at = 99});
  add_note("n1", "Dated", "", 200);
  add_note("n2", "Undated", "", std::nullopt);
  add_task("t3", "p1", "No due date");

  EXPECT_EQ(keys(100, 1000), (std::vector<std::string>{"task:t1@100", "note:n1@200", "project:p1@300"}));
  // An empty window finds nothing even though a project is due at exactly 1000, and a reversed
  // window is answered with an empty list, not an error.
  EXPECT_TRUE(items(1000, 1000).empty());
  EXPECT_TRUE(items(1001, 100).empty());
  // A negative start is an ordinary time. The task at 100 now sits on the excluded end, which
  // leaves the one at 99.
  EXPECT_EQ(keys(-5, 100), (std::vector<std::string>{"task:t2@99"}));
}

TEST_F(CalendarItemsTest, EqualTimesKeepProjectTaskNoteOrder) {
  // Inserted in the reverse order of what the answer must show.
  add_note("n", "Note", "", 500);
  // The ids n, p and t, like the titles, sort with the note first, so neither insertion order nor
  // alphabetical order could produce the expected project, task, note sequence. The project at 400
  // shows that time still comes before kind.
  add_project("p", "Project", {.due_at = 500});
  add_task("t", "p", "Task", {.due_at = 500});
  add_project("q", "Earlier", {.due_at = 400});
  EXPECT_EQ(keys(0, 1000), (std::vector<std::string>{"project:q@400", "project:p@500", "task:t@500", "note:n@500"}));
}

// Deletion alone hides a row, so 11, 14 and 16 are missing from the answer. The done task is
// listed although its project is archived.
TEST_F(CalendarItemsTest, LiveRowsOnlyDoneAndArchivedIncluded) {
  add_project("arch", "Archived", {.due_at = 10, .archived_at = 5});
  add_project("gone", "Deleted", {.due_at = 11, .deleted_at = 6});
  add_project("done", "Completed", {.due_at = 12, .done_at = 7});
  add_task("td", "arch", "Done task", {.due_at = 13, .done_at = 8});
  add_task("tx", "arch", "Deleted task", {.due_at = 14, .deleted_at = 9});
  add_note("na", "Archived note", "", 15, {.archived_at = 1});
  add_note("nx", "Deleted note", "", 16, {.deleted_at = 1});
  EXPECT_EQ(keys(0, 100),
            (std::vector<std::string>{"project:arch@10", "project:done@12!", "task:td@13!", "note:na@15"}));
}

// An empty title is replaced by the first 60 characters of the body, taken as they are, with
// markdown and line breaks kept. A title of spaces is not empty and stays.
TEST_F(CalendarItemsTest, NoteTitles) {
  std::string hundred(100, 'a');
  std::string viet;
  // The body is 70 characters but 210 bytes. The expected 180 bytes show that the cut counts
  // characters, so it cannot split one in the middle.
  for (int i = 0; i < 70; ++i) viet += "ự";  // 3 bytes each
  struct Case {
    const char* id;
    std::string title, body, want;
  } cases[] = {
      {"plain", "Title", "body", "Title"},
      {"long", "", hundred, std::string(60, 'a')},
      {"empty", "", "", ""},
      {"spaces", "   ", "body", "   "},
      {"markdown", "", "# Head\nline", "# Head\nline"},
      {"multibyte", "", viet, viet.substr(0, 60 * 3)},
  };
  // Rising times make the result come back in the order of the cases, which lets the loop below
  // compare by index.
  int64_t at = 1;
  for (const auto& c : cases) add_note(c.id, c.title, c.body, at++);
  auto got = items(0, 100);
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, cases[i].id);
    EXPECT_EQ(got[i].title, cases[i].want) << cases[i].id;
    EXPECT_EQ(got[i].kind, "note");
    EXPECT_FALSE(got[i].done);
  }
}

// A time before zero is listed and sorts first, and titles outside ASCII come back unchanged.
TEST_F(CalendarItemsTest, ProjectAndTaskFields) {
  add_project("p", "Ứng dụng", {.due_at = -20});
  add_task("t", "p", "Viết test", {.due_at = 20});
  auto got = items(-100, 100);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, "project");
  EXPECT_EQ(got[0].title, "Ứng dụng");
  EXPECT_EQ(got[0].at, -20);
  EXPECT_FALSE(got[0].done);
  EXPECT_EQ(got[1].kind, "task");
  EXPECT_EQ(got[1].title, "Viết test");
}

TEST_F(CalendarItemsTest, DatabaseFailureFailsTheWholeList) {
  add_project("p", "Project", {.due_at = 10});
  // The project due at 10 could still be read, but with one of the three tables gone the caller
  // gets an error and no partial list.
  exec("DROP TABLE notes");
  with_conn([&](db::Connection& c) {
    auto r = repo::list_calendar_items(c, 0, 100);
    EXPECT_FALSE(r);
    if (!r) {
      EXPECT_EQ(r.error().kind(), AppError::Kind::Db);
    }
    return 0;
  });
}

// A value of the wrong type in a row (possible in a restored or imported
// database) fails the whole list with the database error, as the task list
// does, rather than answering a mangled title or a time cut to an integer.
TEST_F(CalendarItemsTest, WrongTypedValueFailsTheWholeList) {
  // Each setup spoils one value that the query reads. The index in the error is the position in
  // the selected columns, 1 for the title and 2 for the time. The times have a fraction because
  // SQLite would turn a value such as 20.0 into an integer in an integer column. In the last case
  // the title is emptied first, since the body is read only when the title is empty.
  struct Case {
    const char* setup;
    const char* error;
  } cases[] = {
      {"UPDATE projects SET due_at = 20.75 WHERE id = 'p'",
       "Lỗi cơ sở dữ liệu: Invalid column type Real at index: 2, name: due_at"},
      {"UPDATE projects SET name = X'414243' WHERE id = 'p'",
       "Lỗi cơ sở dữ liệu: Invalid column type Blob at index: 1, name: name"},
      {"UPDATE tasks SET due_at = 30.5 WHERE id = 't'",
       "Lỗi cơ sở dữ liệu: Invalid column type Real at index: 2, name: due_at"},
      {"UPDATE tasks SET title = X'00' WHERE id = 't'",
       "Lỗi cơ sở dữ liệu: Invalid column type Blob at index: 1, name: title"},
      {"UPDATE notes SET note_date = 40.25 WHERE id = 'n'",
       "Lỗi cơ sở dữ liệu: Invalid column type Real at index: 2, name: note_date"},
      {"UPDATE notes SET title = '', body = X'4142' WHERE id = 'n'",
       "Lỗi cơ sở dữ liệu: Invalid column type Blob at index: 1, name: COALESCE(NULLIF(title, ''), substr(body, 1, "
       "60))"},
  };
  for (const auto& c : cases) {
    // Tasks go before projects because they refer to them.
    for (const char* table : {"notes", "tasks", "projects"}) exec(std::string("DELETE FROM ") + table);
    add_project("p", "Project", {.due_at = 20});
    add_task("t", "p", "Task", {.due_at = 30});
    exec("INSERT INTO notes (id, title, body, note_date, created_at, updated_at) VALUES ('n', 'Note', '', 40, 1, 1)");
    // Three readable rows before the change show that any error afterwards comes from the setup
    // statement.
    ASSERT_EQ(keys(0, 100).size(), 3u);
    exec(c.setup);
    with_conn([&](db::Connection& conn) {
      auto r = repo::list_calendar_items(conn, 0, 100);
      // A listing that succeeds turns into the text "listed", so it shows up as a plain mismatch
      // against the expected message.
      EXPECT_EQ(r ? "listed" : r.error().display(), c.error) << c.setup;
      return 0;
    });
  }
}

}  // namespace
}  // namespace orvane::testing_schedule
