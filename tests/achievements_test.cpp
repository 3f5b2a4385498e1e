// The twelve achievements: values, unlocking for good, the listing, and a
// failing refresh that never fails the write.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "projects_fixture.h"
#include "repo/achievements.h"
#include "repo/award_history.h"
#include "repo/awards.h"
#include "repo/meta.h"
#include "repo/notes.h"
#include "repo/projects.h"
#include "repo/tasks.h"

namespace orvane {
namespace {

using testing::local_ms;

// Checks how achievements are measured, unlocked and kept. Rows reach the database in two ways:
// through the repo writers, which refresh the achievements themselves, and through raw SQL, which
// goes round them so that the next listing has to do the refresh. Most checks hang on the fixed
// clock: it is moved before a step, and the stored unlock time then tells which step unlocked the
// entry. Dropping the achievements table is the way to make a refresh fail while the write beside
// it can still succeed.
class Achievements : public testing::RepoDb {
 protected:
  // Keys the listing by id so that a test can look at single entries; the order is lost here. A
  // failed listing is reported and gives an empty map, and indexing the map with an id it lacks
  // yields a default entry instead of stopping the test.
  std::map<std::string, repo::AchievementProgress> list() {
    auto r = repo::list_achievements(conn);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    std::map<std::string, repo::AchievementProgress> out;
    if (r)
      for (auto& a : *r) out.emplace(a.id, a);
    return out;
  }
  // Ids run from n0 to n(n-1), so notes(10) writes n0 to n9 and a test can name one of them later.
  // No refresh follows these inserts; the next list() sees them.
  void notes(int n) {
    for (int i = 0; i < n; ++i)
      exec("INSERT INTO notes (id, title, body, created_at, updated_at) VALUES ('n" + std::to_string(i) +
           "', 'x', '', 1, 1)");
  }
};

TEST_F(Achievements, EmptyDatabaseListsTwelveInOrder) {
  auto r = repo::list_achievements(conn);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  // Ids and targets are gathered in listing order, so the two expected vectors pair up by
  // position: the sixth id, points_2000, belongs to the sixth target, 2000.
  std::vector<std::string> ids;
  std::vector<int64_t> targets;
  for (const auto& a : *r) {
    ids.push_back(a.id);
    targets.push_back(a.target);
    EXPECT_FALSE(a.unlocked_at.has_value()) << a.id;
    EXPECT_EQ(a.progress, 0) << a.id;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"first_project", "projects_10", "first_release", "first_milestone",
                                           "points_500", "points_2000", "streak_7", "streak_30", "notes_10",
                                           "notes_100", "tasks_50", "journal_7"}));
  EXPECT_EQ(targets, (std::vector<int64_t>{1, 10, 1, 1, 500, 2000, 7, 30, 10, 100, 50, 7}));
}

TEST_F(Achievements, WritesUnlockAndUnlocksStay) {
  ASSERT_TRUE(repo::create_project(conn, {.name = "A"}).has_value());
  // The query's single value is the unlock time, not a number of rows. Here the write itself must
  // have unlocked the entry, as nothing has been listed yet.
  EXPECT_EQ(count("SELECT unlocked_at FROM achievements WHERE id = 'first_project'"), kStart);
  // A new time before the next writes separates their unlock from the first one. With "A" already
  // there, the ninth "P" is the tenth project.
  clock::set_fixed(kStart + 50);
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(repo::create_project(conn, {.name = "P"}).has_value());
  EXPECT_EQ(count("SELECT unlocked_at FROM achievements WHERE id = 'projects_10'"), kStart + 50);
  // An achievement still locked has no row in the table, so zero rows is the locked state.
  EXPECT_EQ(count("SELECT COUNT(*) FROM achievements WHERE id = 'first_release'"), 0);
  // Completion (and with it the first milestone awards) through an ordinary write.
  auto done = repo::create_project(conn, {.name = "Done", .progress = 100});
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM achievements WHERE id IN ('first_release', 'first_milestone')"), 2);

  // 2,150 points in all seasons.
  exec(
      "INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES "
      "('big', 't', 'p', 2005, 201901, 1)");
  notes(10);
  // The big award and the notes came in by raw SQL, so the listing below is what unlocks them, at
  // this time.
  clock::set_fixed(kStart + 99);
  auto all = list();
  // Progress stops at the target: the award of 2005 points alone is past both, yet the entries
  // show 500 and 2000.
  EXPECT_EQ(all["points_500"].progress, 500);
  EXPECT_EQ(all["points_2000"].progress, 2000);
  EXPECT_EQ(all["points_2000"].unlocked_at, kStart + 99);
  EXPECT_EQ(all["notes_10"].unlocked_at, kStart + 99);
  // Values may fall again; the unlock stays with its first time.
  exec("UPDATE notes SET deleted_at = 5 WHERE id = 'n0'");
  // Moved on once more so that a second stamping of notes_10 would show as kStart + 500.
  clock::set_fixed(kStart + 500);
  all = list();
  // Progress is counted afresh at each listing: ten notes less the trashed one.
  EXPECT_EQ(all["notes_10"].progress, 9);
  EXPECT_EQ(all["notes_10"].unlocked_at, kStart + 99);
  EXPECT_EQ(all["first_project"].unlocked_at, kStart);
}

TEST_F(Achievements, AWeekLongStreakLastMonthCounts) {
  for (int d = 1; d <= 7; ++d)
    exec("INSERT INTO award_activity (awarded_at) VALUES (" + std::to_string(local_ms(2026, 4, d, 9)) + ")");
  auto all = list();
  // Progress takes the longest run, not the one that reaches today. The same seven days meet the
  // target of 7 and leave streak_30 at 7 of 30.
  EXPECT_EQ(all["streak_7"].progress, 7);
  EXPECT_TRUE(all["streak_7"].unlocked_at.has_value());
  EXPECT_EQ(all["streak_30"].progress, 7);
  EXPECT_FALSE(all["streak_30"].unlocked_at.has_value());
}

TEST_F(Achievements, AFailedRefreshIsPrintedAndTheWriteStands) {
  auto p = repo::create_project(conn, {.name = "P"});
  ASSERT_TRUE(p.has_value());
  auto t = repo::create_task(conn, p->project.id, {"T"});
  ASSERT_TRUE(t.has_value());
  // Dropped only after the project and the task exist, so the write under test is the one whose
  // refresh fails.
  exec("DROP TABLE achievements");
  ::testing::internal::CaptureStderr();
  auto r = repo::set_task_done(conn, t->id, true);
  // Ends the capture before the first assertion, which could leave the test while stderr is still
  // redirected.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_TRUE(r->task.done_at.has_value());
  // rfind with position 0 finds a match only at the very start, so this compares the prefix and
  // leaves the database's own wording after it open.
  EXPECT_EQ(err.rfind("Không refresh được achievement sau task mutation: Lỗi cơ sở dữ liệu: ", 0), 0u) << err;
}

// The streak reads local days that triggers keep; they follow every change
// of the three tables after they were first made.
TEST_F(Achievements, StreakDaysFollowTheTables) {
  auto streak = [&] {
    auto s = repo::award_streak(conn);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().display());
    return s.value_or(repo::Streak{});
  };
  const int64_t today = kStart, day = 86'400'000;
  // This first call has to come before the inserts: it makes the stored days while the tables are
  // empty, so every later result depends on the days being kept up to date.
  EXPECT_EQ(streak().longest, 0);  // made, empty
  exec("INSERT INTO award_activity (awarded_at) VALUES (" + std::to_string(today) + ")");
  EXPECT_EQ(streak().current, 1);
  // A present award without an activity row counts; deleted, its day goes.
  exec(
      "INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) VALUES ('y', 'y', 'p', 5, "
      "202601, " +
      std::to_string(today - day) + ")");
  EXPECT_EQ(streak().current, 2);
  exec("DELETE FROM task_awards WHERE id = 'y'");
  EXPECT_EQ(streak().current, 1);
  // An award removed while its instant stays in the activity keeps the day.
  exec("INSERT INTO award_activity (awarded_at) VALUES (" + std::to_string(today - 2 * day) +
       ");"
       "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at) VALUES "
       "('m', 'p', 20, 25, 2, 202601, " +
       std::to_string(today - 2 * day) +
       ");"
       "DELETE FROM project_awards WHERE id = 'm';");
  // The days left are today and the one two days back. Yesterday is missing between them, so the
  // current and the longest run are both 1.
  auto s = streak();
  EXPECT_EQ(s.current, 1);
  EXPECT_EQ(s.longest, 1);
  // Moves the older day into the gap. The new day must appear and the old one go: today and
  // yesterday make 2, while a leftover old day would make 3.
  exec("UPDATE award_activity SET awarded_at = " + std::to_string(today - day) +
       " WHERE awarded_at = " + std::to_string(today - 2 * day));
  EXPECT_EQ(streak().current, 2);
  ASSERT_TRUE(repo::reset_content(conn).has_value());
  s = streak();
  EXPECT_EQ(s.longest, 0);
  EXPECT_FALSE(s.today_active);
}

// Each achievement one short of its target stays locked; the row that reaches
// the target unlocks it at that moment. Rows that must not count (trashed,
// open, not a journal) lie beside them.
TEST(AchievementTargets, EachUnlocksExactlyAtItsTarget) {
  // This zone has no daylight saving time today, so stepping back 86,400,000 ms from a local noon
  // lands on the noon of the day before, and each step is a new local day.
  testing::ScopedTz tz("Asia/Ho_Chi_Minh");
  // ?1..?2 are the indices of the rows to add; ?3 a local noon long ago.
  constexpr const char* kProjects =
      "INSERT INTO projects (id, name, created_at, updated_at) SELECT 'p' || i, 'P', 1, 1 FROM k";
  // One point a row, so the number of rows is the number of points and the same index range serves
  // this case as well.
  constexpr const char* kPoints =
      "INSERT INTO task_awards (id, task_id, project_id, points, season, awarded_at) "
      "SELECT 'a' || i, 't' || i, 'x', 1, 201001, 1000 FROM k";
  // Row i lies i days before ?3: indices 0 to 6 are seven days in a row, and the row added last
  // extends the run at its older end.
  constexpr const char* kDays = "INSERT INTO award_activity (awarded_at) SELECT ?3 - i * 86400000 FROM k";
  constexpr const char* kNotes =
      "INSERT INTO notes (id, title, created_at, updated_at) SELECT 'n' || i, 'x', 1, 1 FROM k";
  // `add` is the tail of an INSERT that selects from k, completed by the add lambda below;
  // `beside` is a full script run before it, empty when the case needs none.
  struct Case {
    const char* id;
    int64_t target;
    const char* add;
    std::string beside;
  };
  // Months before `now`, so a run ending here is long over by then and only the longest streak can
  // reach the target.
  const int64_t long_ago = testing::local_ms(2025, 12, 31);
  const int64_t now = testing::local_ms(2026, 5, 28);
  // A day apart from the runs, so it joins none of them.
  const std::string lone_day =
      "INSERT INTO award_activity (awarded_at) VALUES (" + std::to_string(long_ago - 40 * int64_t{86'400'000}) + ")";
  const Case cases[] = {
      {"first_project", 1, kProjects,
       "INSERT INTO projects (id, name, deleted_at, created_at, updated_at) "
       "VALUES ('gone', 'G', 5, 1, 1)"},
      {"projects_10", 10, kProjects,
       "INSERT INTO projects (id, name, deleted_at, created_at, updated_at) "
       "VALUES ('gone', 'G', 5, 1, 1)"},
      {"first_release", 1,
       "INSERT INTO projects (id, name, status, created_at, updated_at) SELECT 'r' || i, 'R', 'released', 1, 1 FROM k",
       "INSERT INTO projects (id, name, status, completed_at, deleted_at, created_at, updated_at) VALUES "
       "('gone', 'G', 'released', 5, 5, 1, 1), ('open', 'O', 'active', NULL, NULL, 1, 1)"},
      {"first_milestone", 1,
       "INSERT INTO project_awards (id, project_id, milestone, points, priority, season, awarded_at) "
       "SELECT 'm' || i, 'x' || i, 20, 0, 2, 201001, 1000 FROM k",
       ""},
      {"points_500", 500, kPoints, ""},
      {"points_2000", 2000, kPoints, ""},
      {"streak_7", 7, kDays, lone_day},
      {"streak_30", 30, kDays, lone_day},
      {"notes_10", 10, kNotes,
       "INSERT INTO notes (id, title, deleted_at, created_at, updated_at) VALUES ('gone', 'G', 5, 1, 1)"},
      {"notes_100", 100, kNotes,
       "INSERT INTO notes (id, title, deleted_at, created_at, updated_at) VALUES ('gone', 'G', 5, 1, 1)"},
      {"tasks_50", 50,
       "INSERT INTO tasks (id, project_id, title, done_at, created_at, updated_at) "
       "SELECT 't' || i, 'host', 'T', 9, 1, 1 FROM k",
       "INSERT INTO projects (id, name, created_at, updated_at) VALUES ('host', 'H', 1, 1);"
       "INSERT INTO tasks (id, project_id, title, done_at, deleted_at, created_at, updated_at) VALUES "
       "('gone', 'host', 'G', 9, 5, 1, 1), ('open', 'host', 'O', NULL, NULL, 1, 1)"},
      {"journal_7", 7,
       "INSERT INTO notes (id, title, is_journal, note_date, created_at, updated_at) "
       "SELECT 'j' || i, '', 1, ?3 - i * 86400000, 1, 1 FROM k",
       "INSERT INTO notes (id, title, is_journal, deleted_at, created_at, updated_at) VALUES "
       "('gone', '', 1, 5, 1, 1), ('plain', 'P', 0, NULL, 1, 1)"},
  };
  for (const auto& c : cases) {
    // A new database for each case, as rows of an earlier one would count towards the next: the
    // projects of projects_10, for instance, would unlock first_project.
    testing::TempDir dir;
    auto opened = db::open_database(dir / "orvane.db");
    ASSERT_TRUE(opened.has_value());
    db::Connection& conn = *opened;
    // Adds the rows with indices from `from` up to but not including `to`. For a target of 10 the
    // calls are (0, 9), giving 0 to 8, and (9, 10), giving 9 alone.
    auto add = [&](const char* sql, int64_t from, int64_t to) {
      const std::string full =
          std::string("WITH RECURSIVE k(i) AS (SELECT ?1 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?2) ") + sql;
      // The third value is bound only where the SQL uses ?3, since SQLite refuses a value for a
      // parameter the statement does not have.
      auto r =
          full.find("?3") != std::string::npos ? conn.execute(full, from, to, long_ago) : conn.execute(full, from, to);
      ASSERT_TRUE(r.has_value()) << c.id << ": " << r.error().display();
    };
    // Runs before any counted row goes in; tasks_50 relies on this, as its tasks belong to the
    // project 'host' made here.
    if (!c.beside.empty()) {
      auto r = conn.exec(c.beside);
      ASSERT_TRUE(r.has_value()) << c.id << ": " << r.error().display();
    }
    // Looks the case up in a fresh listing. The listing also refreshes, so calling this is what
    // unlocks an entry at the current fixed time.
    auto entry = [&]() -> repo::AchievementProgress {
      auto all = repo::list_achievements(conn);
      EXPECT_TRUE(all.has_value()) << c.id << ": " << (all ? "" : all.error().display());
      if (all)
        for (const auto& a : *all)
          if (a.id == c.id) return a;
      ADD_FAILURE() << c.id << " not listed";
      return {};
    };
    clock::set_fixed(now);
    // The recursive query yields its first index without testing the upper bound, so an empty
    // range would still add a row. With a target of 1, nothing is added here.
    if (c.target > 1) add(c.add, 0, c.target - 1);
    auto short_of = entry();
    EXPECT_FALSE(short_of.unlocked_at.has_value()) << c.id;
    EXPECT_EQ(short_of.progress, c.target - 1) << c.id;
    // A failed read becomes -1, which no expected value equals, as the smallest is 0.
    EXPECT_EQ(repo::achievement_progress(conn, c.id).value_or(-1), c.target - 1) << c.id;
    // Seven milliseconds later, so the stamp proves that the last row unlocked the entry and not
    // the earlier listing.
    clock::set_fixed(now + 7);
    add(c.add, c.target - 1, c.target);
    auto reached = entry();
    EXPECT_EQ(reached.unlocked_at, std::optional<int64_t>(now + 7)) << c.id;
    EXPECT_EQ(reached.progress, c.target) << c.id;
    EXPECT_EQ(reached.target, c.target) << c.id;
    // Lifts the fixed time, so the next case opens its database without it.
    clock::set_fixed(std::nullopt);
  }
}

// Every write that can reach an achievement refreshes them after its commit;
// a failed refresh is printed with the writer's prefix and the write stands.
TEST_F(Achievements, EveryWriterWarnsWithItsPrefix) {
  auto p = repo::create_project(conn, {.name = "P"});
  ASSERT_TRUE(p.has_value());
  const std::string pid = p->project.id;
  auto t = repo::create_task(conn, pid, {"T"});
  ASSERT_TRUE(t.has_value());
  const std::string tid = t->id;
  // The project and task the cases work on are made first; from here on every refresh fails.
  exec("DROP TABLE achievements");
  const std::string note = "Không refresh được achievement sau note mutation: Lỗi cơ sở dữ liệu: ";
  const std::string project = "Không refresh được achievement sau project mutation: Lỗi cơ sở dữ liệu: ";
  const std::string task = "Không refresh được achievement sau task mutation: Lỗi cơ sở dữ liệu: ";
  // std::function<bool()> brings writers with different result types into one table. The prefix is
  // a reference to one of the three strings above, which outlive the cases.
  struct Case {
    const char* name;
    std::function<bool()> write;
    const std::string& prefix;
  };
  // The order counts, as the cases share one project and one task: progress goes from 20 to 40 to
  // completed, and the task is done, reopened, moved to done and moved off it again.
  const Case cases[] = {
      {"note_create", [&] { return repo::create_note(conn, {.title = "N"}).has_value(); }, note},
      {"note_daily", [&] { return repo::daily_note(conn).has_value(); }, note},
      {"project_create", [&] { return repo::create_project(conn, {.name = "Q"}).has_value(); }, project},
      {"project_update", [&] { return repo::update_project(conn, pid, {.name = "P2", .progress = 20}).has_value(); },
       project},
      {"project_set_progress", [&] { return repo::set_project_progress(conn, pid, 40).has_value(); }, project},
      {"project_set_completed", [&] { return repo::set_project_completed(conn, pid, true).has_value(); }, project},
      {"task_set_done", [&] { return repo::set_task_done(conn, tid, true).has_value(); }, task},
      {"task_set_done false", [&] { return repo::set_task_done(conn, tid, false).has_value(); }, task},
      {"task_set_column done", [&] { return repo::set_task_column(conn, tid, "done").has_value(); }, task},
      {"task_set_column off done", [&] { return repo::set_task_column(conn, tid, "doing").has_value(); }, task},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    // Each write has a capture of its own, so a warning from an earlier case cannot satisfy a
    // later one.
    const bool ok = c.write();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(err.rfind(c.prefix, 0), 0u) << c.name << ": " << err;
    EXPECT_EQ(err.back(), '\n') << c.name;
  }
  // These final values show that the writes were kept despite the warnings: one created and one
  // daily note, the progress left by completion, and the task as its last move left it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 2);
  EXPECT_EQ(count("SELECT progress FROM projects WHERE id = '" + pid + "'"), 100);
  // The expression is 1 only if both halves hold: the column has changed and the done time is
  // cleared.
  EXPECT_EQ(count("SELECT board_column = 'doing' AND done_at IS NULL FROM tasks WHERE id = '" + tid + "'"), 1);
}

}  // namespace
}  // namespace orvane
