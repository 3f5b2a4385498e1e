// Project writes: normalisation, progress rules, duplication, archiving, deletion.
#include <gtest/gtest.h>
#include <algorithm>

#include "projects_fixture.h"
#include "repo/categories.h"
#include "repo/projects.h"
#include "repo/tasks.h"

namespace orvane {
namespace {

using repo::ProjectInput;

// These tests write projects through the repo functions and compare both the returned record and
// what was stored, including rev numbers and change_log rows. States that a test needs ready-made,
// such as old timestamps or notes, are set by plain SQL. The clock is fixed and moved by hand, so
// a written time can be compared exactly and told apart from an earlier one. Tests of several
// steps rely on their order, since rev numbers, points and log rows add up from one call to the
// next.
class ProjectsWrite : public testing::RepoDb {
 protected:
  repo::Project create(ProjectInput in) {
    auto r = repo::create_project(conn, in);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    // A failure is recorded but does not stop the test, which carries on with an empty record.
    return r ? r->project : repo::Project{};
  }
  std::string category(const std::string& scope, const std::string& name) {
    auto c = repo::create_category(conn, repo::CategoryInput{scope, name});
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().display());
    return c ? c->id : "";
  }
  // It also reads single numbers such as rev or MAX(seq), not just counts.
  int64_t q(const std::string& sql) { return count(sql); }
};

TEST_F(ProjectsWrite, NormalisationTable) {
  struct Case {
    const char* name;
    ProjectInput in;
    std::string status;
    int64_t progress, priority;
    bool completed;
  };
  // Progress is held between 0 and 100 and then rules the status: 150 becomes 100, which turns
  // "dropped" into "released". Below 100, "released" becomes "active" and other statuses stay.
  // Priority is held between 1 and 3, so 0 gives 1 and 9 gives 3, and it is 2 when left out.
  const Case cases[] = {
      {"defaults", {.name = " Game  "}, "idea", 0, 2, false},
      {"dropped at 150 becomes released at 100",
       {.name = "x", .status = "dropped", .progress = 150},
       "released",
       100,
       2,
       true},
      {"released below 100 becomes active",
       {.name = "x", .status = "released", .progress = 70},
       "active",
       70,
       2,
       false},
      {"released without progress becomes active", {.name = "x", .status = "released"}, "active", 0, 2, false},
      {"negative progress, low priority", {.name = "x", .priority = 0, .progress = -5}, "idea", 0, 1, false},
      {"priority above 3", {.name = "x", .status = "paused", .priority = 9}, "paused", 0, 3, false},
  };
  for (const auto& c : cases) {
    auto p = create(c.in);
    EXPECT_EQ(p.status, c.status) << c.name;
    EXPECT_EQ(p.progress, c.progress) << c.name;
    EXPECT_EQ(p.priority, c.priority) << c.name;
    // The clock has not moved, so a project created at 100 is completed at kStart.
    EXPECT_EQ(p.completed_at, c.completed ? std::optional<int64_t>(kStart) : std::nullopt) << c.name;
  }
  // A blank category id is accepted here, whereas the id of a category from another scope is
  // refused below.
  EXPECT_EQ(create({.name = " Game  ", .description = "  ", .category_id = "   ", .repo_url = " /x "}).name, "Game");

  struct Bad {
    ProjectInput in;
    std::string message;
  };
  // This category exists, so its refusal comes from the scope alone.
  const std::string note_cat = category("note", "Ghi chú");
  // On writing, the status is not trimmed: " active" is refused and its blank shows up in the
  // message. The list filter, by contrast, does trim it.
  const Bad bad[] = {
      {{.name = "   "}, "Dữ liệu không hợp lệ: Tên dự án không được để trống"},
      {{.name = "x", .status = "Active"}, "Dữ liệu không hợp lệ: status không hợp lệ: Active"},
      {{.name = "x", .status = " active"}, "Dữ liệu không hợp lệ: status không hợp lệ:  active"},
      // An invalid status is refused even where the progress would replace it.
      {{.name = "x", .status = "done", .progress = 100}, "Dữ liệu không hợp lệ: status không hợp lệ: done"},
      {{.name = "x", .category_id = note_cat},
       "Dữ liệu không hợp lệ: Category " + note_cat + " không tồn tại, đã bị xóa hoặc sai scope project"},
  };
  // Counted after the valid creations, so an equal count at the end shows that the refused inputs
  // stored nothing.
  const int64_t before = q("SELECT COUNT(*) FROM projects");
  for (const auto& b : bad) {
    auto r = repo::create_project(conn, b.in);
    ASSERT_FALSE(r.has_value()) << b.message;
    EXPECT_EQ(r.error().display(), b.message);
  }
  EXPECT_EQ(q("SELECT COUNT(*) FROM projects"), before);
}

TEST_F(ProjectsWrite, CreateWritesOneRowAndOneLogRow) {
  auto p = create({.name = "A", .started_at = 11, .due_at = 22});
  EXPECT_EQ(p.started_at, 11);
  EXPECT_EQ(p.due_at, 22);
  EXPECT_EQ(p.created_at, kStart);
  EXPECT_EQ(p.updated_at, kStart);
  // A new row starts at rev 1 and marked dirty; the rev counts in later tests build on this.
  EXPECT_EQ(q("SELECT COUNT(*) FROM projects WHERE rev = 1 AND is_dirty = 1"), 1);
  EXPECT_EQ(q("SELECT COUNT(*) FROM change_log WHERE entity = 'project' AND op = 'insert' AND entity_id = '" + p.id +
              "' AND payload IS NULL AND created_at = " + std::to_string(kStart)),
            1);
}

TEST_F(ProjectsWrite, UpdateReplacesEveryFieldAndForgetsTheDetachedCategory) {
  const std::string cat = category("project", "Tools");
  // Progress 100 overrides "active", so the project is released and completed at kStart from the
  // outset.
  auto p = create({.name = "A", .category_id = cat, .status = "active", .priority = 1, .progress = 100});
  // Plain SQL leaves rev at 1, which is why the first update below brings it to 2.
  exec("UPDATE projects SET detached_category_id = 'old', archived_at = 3 WHERE id = '" + p.id + "'");
  // A completion time written anew would now read kStart + 10 and give itself away.
  clock::set_fixed(kStart + 10);
  // Still at 100: the first completion time stays.
  auto same = repo::update_project(conn, p.id, {.name = "B", .progress = 100});
  ASSERT_TRUE(same.has_value()) << same.error().display();
  EXPECT_EQ(same->project.completed_at, kStart);
  EXPECT_EQ(same->project.status, "released");
  // The update replaces the category too: leaving it out clears it, so a caller must send along
  // whatever it wants to keep. archived_at is not part of the input and survives.
  EXPECT_EQ(same->project.category_id, std::nullopt);
  EXPECT_EQ(same->project.archived_at, 3);
  EXPECT_EQ(q("SELECT COUNT(*) FROM projects WHERE detached_category_id IS NULL AND rev = 2"), 1);
  // Fields left out take their defaults.
  auto r = repo::update_project(conn, p.id, {.name = "C"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->project.progress, 0);
  EXPECT_EQ(r->project.priority, 2);
  EXPECT_EQ(r->project.status, "idea");
  // Leaving progress out means 0, and dropping below 100 clears the completion time.
  EXPECT_EQ(r->project.completed_at, std::nullopt);
  // Back to 0: the five milestones of this season are taken back.
  ASSERT_TRUE(r->reward.has_value());
  // Sorted because the order of the revoked milestones is not what is being checked.
  auto revoked = r->reward->revoked;
  std::sort(revoked.begin(), revoked.end());
  EXPECT_EQ(revoked, (std::vector<int64_t>{20, 40, 60, 80, 100}));
  // Points that are taken back are reported as a negative sum.
  EXPECT_EQ(r->reward->points, -145);

  // The id and the name are both bad. The answer names the project, so the lookup comes before the
  // check of the input.
  auto missing = repo::update_project(conn, "nope", {.name = "   "});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "Không tìm thấy dữ liệu (project nope)");
}

TEST_F(ProjectsWrite, ProgressAndCompletion) {
  auto p = create({.name = "A", .status = "paused", .progress = 40});
  struct Step {
    const char* name;
    bool use_completed;
    int64_t value;  // progress, or 1/0 for completed
    int64_t progress;
    std::string status;
    bool completed;
  };
  // The steps run on one project, and each starts from the result of the one before. Reopening
  // sets 80 and "active"; the "paused" from before completion does not come back.
  const Step steps[] = {
      {"raise to 99 keeps paused", false, 99, 99, "paused", false},
      {"complete", true, 1, 100, "released", true},
      {"set 250 clamps and keeps the first time", false, 250, 100, "released", true},
      {"reopen gives 80 and active", true, 0, 80, "active", false},
      {"negative clamps to 0", false, -7, 0, "active", false},
  };
  // The clock gains a millisecond per step. Completion happens at kStart + 2, and the step that
  // sets 250 at kStart + 3 must still show kStart + 2.
  int64_t t = kStart;
  int64_t first_completion = 0;
  for (const auto& s : steps) {
    clock::set_fixed(++t);
    auto r = s.use_completed ? repo::set_project_completed(conn, p.id, s.value == 1)
                             : repo::set_project_progress(conn, p.id, s.value);
    ASSERT_TRUE(r.has_value()) << s.name << ": " << r.error().display();
    EXPECT_EQ(r->project.progress, s.progress) << s.name;
    EXPECT_EQ(r->project.status, s.status) << s.name;
    EXPECT_EQ(r->project.completed_at.has_value(), s.completed) << s.name;
    if (s.completed && !first_completion) first_completion = *r->project.completed_at;
    if (s.completed) {
      EXPECT_EQ(*r->project.completed_at, first_completion) << s.name;
    }
    // The update time moves even in the step where 250 is cut to the 100 already stored.
    EXPECT_EQ(r->project.updated_at, t) << s.name;
  }
  // Same value again still writes.
  const int64_t rev = q("SELECT rev FROM projects WHERE id = '" + p.id + "'");
  ASSERT_TRUE(repo::set_project_progress(conn, p.id, 0).has_value());
  EXPECT_EQ(q("SELECT rev FROM projects WHERE id = '" + p.id + "'"), rev + 1);
  // Five steps and the repeated 0 make six updates; the creation is logged as an insert and does
  // not count here.
  EXPECT_EQ(q("SELECT COUNT(*) FROM change_log WHERE entity = 'project' AND op = 'update'"), 6);
}

TEST_F(ProjectsWrite, DuplicateCopiesLiveTasksOpenInOrder) {
  // The source is released, complete and, after the next statement, archived, so that the copy can
  // be seen to drop these states while keeping the texts, dates and priority.
  auto src = create({.name = "Src",
                     .description = "d",
                     .status = "released",
                     .priority = 1,
                     .progress = 100,
                     .repo_url = "r",
                     .store_url = "s",
                     .started_at = 1,
                     .due_at = 2});
  exec("UPDATE projects SET archived_at = 5 WHERE id = '" + src.id + "'");
  auto a = *repo::create_task(conn, src.id, {"first", 10, "daily"});
  auto b = *repo::create_task(conn, src.id, {"second"});
  auto c = *repo::create_task(conn, src.id, {"trashed"});
  // The task marked done has no recurrence, so finishing it adds no further task and the source
  // keeps two live ones.
  ASSERT_TRUE(repo::set_task_done(conn, b.id, true).has_value());
  ASSERT_TRUE(repo::delete_task(conn, c.id).has_value());
  exec("INSERT INTO notes (id, project_id, title, body, created_at, updated_at) VALUES ('n', '" + src.id +
       "', '', '', 1, 1)");
  // Same sort order: the older one first.
  exec("UPDATE tasks SET sort_order = 7, created_at = 2 WHERE id = '" + a.id + "'");
  // The sort orders are equal, so created_at decides: "second" has 1 and "first" has 2, which puts
  // "second" in front in the copy as well.
  exec("UPDATE tasks SET sort_order = 7, created_at = 1 WHERE id = '" + b.id + "'");

  clock::set_fixed(kStart + 50);
  // The highest seq so far serves as a mark; rows above it were written by the duplication.
  const int64_t log_before = q("SELECT MAX(seq) FROM change_log");
  auto copy = repo::duplicate_project(conn, src.id, " Copy ");
  ASSERT_TRUE(copy.has_value()) << copy.error().display();
  EXPECT_EQ(copy->name, "Copy");
  EXPECT_EQ(copy->status, "planning");
  EXPECT_EQ(copy->progress, 0);
  EXPECT_EQ(copy->priority, 1);
  EXPECT_EQ(copy->description, "d");
  EXPECT_EQ(copy->repo_url, "r");
  EXPECT_EQ(copy->store_url, "s");
  EXPECT_EQ(copy->started_at, 1);
  EXPECT_EQ(copy->due_at, 2);
  EXPECT_EQ(copy->archived_at, std::nullopt);
  EXPECT_EQ(copy->completed_at, std::nullopt);
  EXPECT_EQ(copy->task_total, 2);
  // "second" was done in the source, but its copy starts open.
  EXPECT_EQ(copy->task_done, 0);
  EXPECT_EQ(copy->note_count, 0);
  auto tasks = *repo::list_tasks(conn, copy->id);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].title, "second");
  EXPECT_EQ(tasks[1].title, "first");
  EXPECT_EQ(tasks[1].due_at, 10);
  EXPECT_EQ(tasks[1].recurrence, "daily");
  for (const auto& t : tasks) {
    EXPECT_EQ(t.board_column, "todo");
    EXPECT_EQ(t.done_at, std::nullopt);
    // The copies take over the sort order of their sources and are not numbered afresh.
    EXPECT_EQ(t.sort_order, 7);
  }
  // One project insert, then one task insert per copy, in order.
  auto st = *conn.prepare("SELECT entity, op FROM change_log WHERE seq > ?1 ORDER BY seq");
  ASSERT_TRUE(st.bind(1, log_before).has_value());
  std::vector<std::string> log;
  while (*st.step()) log.push_back(st.text(0) + ":" + st.text(1));
  EXPECT_EQ(log, (std::vector<std::string>{"project:insert", "task:insert", "task:insert"}));

  struct StatusCase {
    const char* from;
    const char* to;
  };
  // "dropped" restarts as "planning", as "released" did above, while "paused" and "idea" are kept.
  for (auto sc : {StatusCase{"dropped", "planning"}, StatusCase{"paused", "paused"}, StatusCase{"idea", "idea"}}) {
    auto p = create({.name = "S", .status = sc.from});
    EXPECT_EQ(repo::duplicate_project(conn, p.id, "S")->status, sc.to) << sc.from;
  }
  auto blank = repo::duplicate_project(conn, src.id, "   ");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().display(), "Dữ liệu không hợp lệ: Tên dự án không được để trống");
  // Here the name is blank as well, yet the missing project is reported, so the lookup comes
  // before the name check.
  auto missing = repo::duplicate_project(conn, "nope", "   ");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "project nope");
}

TEST_F(ProjectsWrite, ArchiveAlwaysWrites) {
  auto p = create({.name = "A"});
  clock::set_fixed(kStart + 1);
  EXPECT_EQ(repo::set_project_archived(conn, p.id, true)->archived_at, kStart + 1);
  clock::set_fixed(kStart + 2);
  // Archiving an archived project is not skipped: the time moves from kStart + 1 to kStart + 2.
  EXPECT_EQ(repo::set_project_archived(conn, p.id, true)->archived_at, kStart + 2);
  auto un = repo::set_project_archived(conn, p.id, false);
  EXPECT_EQ(un->archived_at, std::nullopt);
  auto again = repo::set_project_archived(conn, p.id, false);
  // The clock stood still since the previous call, so this time alone cannot prove the last write;
  // the rev and log counts below do.
  EXPECT_EQ(again->updated_at, kStart + 2);
  // Creation gives rev 1 and the four calls add one each, which makes 5.
  EXPECT_EQ(q("SELECT rev FROM projects WHERE id = '" + p.id + "'"), 5);
  EXPECT_EQ(q("SELECT COUNT(*) FROM change_log WHERE entity = 'project' AND op = 'update'"), 4);
}

TEST_F(ProjectsWrite, DeleteTrashesTasksDetachesNotesAndLeavesMarks) {
  // Reaching 60 earns the milestones 20, 40 and 60, which the deletion has to take back.
  auto p = create({.name = "A", .progress = 60});
  auto other = create({.name = "Other"});
  auto live1 = *repo::create_task(conn, p.id, {"one"});
  auto live2 = *repo::create_task(conn, p.id, {"two"});
  auto earlier = *repo::create_task(conn, p.id, {"earlier"});
  auto keep = *repo::create_task(conn, other.id, {"keep"});
  ASSERT_TRUE(repo::set_task_done(conn, live2.id, true).has_value());
  // Deleting this task at kStart + 1 sets it apart from the tasks that go with the project at
  // kStart + 100.
  clock::set_fixed(kStart + 1);
  ASSERT_TRUE(repo::delete_task(conn, earlier.id).has_value());
  // Three notes follow in different states: n1 is live, n2 archived and n3 already deleted.
  exec("INSERT INTO notes (id, project_id, title, body, created_at, updated_at) VALUES ('n1', '" + p.id +
       "', '', '', 1, 1)");
  exec("INSERT INTO notes (id, project_id, title, body, archived_at, created_at, updated_at) VALUES ('n2', '" + p.id +
       "', '', '', 2, 1, 1)");
  exec("INSERT INTO notes (id, project_id, title, body, deleted_at, created_at, updated_at) VALUES ('n3', '" + p.id +
       "', '', '', 2, 1, 1)");

  const int64_t del = kStart + 100;
  clock::set_fixed(del);
  const int64_t log_before = q("SELECT MAX(seq) FROM change_log");
  auto r = repo::delete_project(conn, p.id);
  // The result wraps an optional reward, so success of the call and the presence of a reward are
  // checked one after the other.
  ASSERT_TRUE(r.has_value()) << r.error().display();
  // The three milestones (25 each) and the done task's 5 points go.
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->points, -80);
  auto revoked = (*r)->revoked;
  std::sort(revoked.begin(), revoked.end());
  EXPECT_EQ(revoked, (std::vector<int64_t>{20, 40, 60}));

  const std::string d = std::to_string(del);
  // deleted_by_project_at holds the same time as deleted_at and marks tasks that went with the
  // project. rev is tested as at least 2 because live2 was also changed when it was marked done.
  EXPECT_EQ(q("SELECT COUNT(*) FROM tasks WHERE id IN ('" + live1.id + "', '" + live2.id + "') AND deleted_at = " + d +
              " AND deleted_by_project_at = " + d + " AND updated_at = " + d + " AND rev >= 2"),
            2);
  // A task deleted earlier keeps its own time and gets no project mark, so the two kinds of
  // deletion stay distinguishable.
  EXPECT_EQ(q("SELECT COUNT(*) FROM tasks WHERE id = '" + earlier.id +
              "' AND deleted_at = " + std::to_string(kStart + 1) + " AND deleted_by_project_at IS NULL"),
            1);
  EXPECT_EQ(q("SELECT COUNT(*) FROM tasks WHERE id = '" + keep.id + "' AND deleted_at IS NULL"), 1);
  // Live and archived notes outlast the project: project_id is cleared and the old id moves to
  // detached_project_id.
  EXPECT_EQ(q("SELECT COUNT(*) FROM notes WHERE id IN ('n1', 'n2') AND project_id IS NULL AND detached_project_id = '" +
              p.id + "' AND rev = 2 AND updated_at = " + d),
            2);
  // A note that was already deleted is left alone and still points to the project.
  EXPECT_EQ(q("SELECT COUNT(*) FROM notes WHERE id = 'n3' AND project_id = '" + p.id + "'"), 1);
  // The stored progress stays at 60 although its milestones are revoked.
  EXPECT_EQ(q("SELECT COUNT(*) FROM projects WHERE id = '" + p.id + "' AND deleted_at = " + d + " AND progress = 60"),
            1);
  // Log order: each task with its award, each note, then the project with its awards.
  auto st = *conn.prepare("SELECT entity, op FROM change_log WHERE seq > ?1 ORDER BY seq");
  ASSERT_TRUE(st.bind(1, log_before).has_value());
  std::vector<std::string> log;
  while (*st.step()) log.push_back(st.text(0) + ":" + st.text(1));
  // Nine rows: two tasks, one task award, two notes, the project and its three awards. The award
  // row follows the second task because live2 was the done one. The earlier task and n3 leave no
  // row.
  EXPECT_EQ(log,
            (std::vector<std::string>{"task:delete", "task:delete", "task_award:delete", "note:update", "note:update",
                                      "project:delete", "award:delete", "award:delete", "award:delete"}));

  // A deleted project counts as not found. The second attempt adds no log row, so the highest seq
  // stays nine above the mark.
  auto again = repo::delete_project(conn, p.id);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text(), "project " + p.id);
  EXPECT_EQ(q("SELECT MAX(seq) FROM change_log"), log_before + 9);
}

TEST_F(ProjectsWrite, AFailedDeleteLeavesEverythingAsItWas) {
  auto p = create({.name = "A"});
  auto t = *repo::create_task(conn, p.id, {"one"});
  // A trigger that makes the last step of the delete fail.
  exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF deleted_at ON projects BEGIN SELECT RAISE(ABORT, 'no'); END");
  // The tasks are handled before the project row, so the trigger strikes after the task has been
  // changed.
  auto r = repo::delete_project(conn, p.id);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Db);
  // A live task at rev 1 shows that the change made before the failure was rolled back with the
  // rest.
  EXPECT_EQ(q("SELECT COUNT(*) FROM tasks WHERE id = '" + t.id + "' AND deleted_at IS NULL AND rev = 1"), 1);
  // The log rows belong to the same transaction and disappear together with the changes they
  // describe.
  EXPECT_EQ(q("SELECT COUNT(*) FROM change_log WHERE op = 'delete'"), 0);
}

}  // namespace
}  // namespace orvane
