// Project filter, ordering, paging and the counts of the project record.
#include <gtest/gtest.h>

#include "core/str_cat.h"
#include "projects_fixture.h"
#include "repo/projects.h"
#include "repo/tasks.h"

namespace orvane {
namespace {

// These tests read projects through list_projects, page_projects and get_project, and look at the
// condition text built by project_filter_sql. Rows go in by plain SQL, so a test picks the ids,
// times and states that the ordering and the filters depend on. The ids helper reduces a listing
// to its ids, which lets a whole order or selection be compared as one vector of strings.
class ProjectsList : public testing::RepoDb {
 protected:
  // Inserts a project row directly so that every column is under the test's control.
  void row(const std::string& id, const std::string& name, int priority, std::optional<int64_t> due, int64_t updated,
           const std::string& extra_cols = "", const std::string& extra_vals = "") {
    // The extra parts are pasted in as SQL text behind the bound values, so both must start with a
    // comma and match in number, as ", archived_at" goes with ", 5". A failed assertion leaves
    // this helper but not the calling test.
    auto st = conn.execute("INSERT INTO projects (id, name, priority, due_at, created_at, updated_at" + extra_cols +
                               ") VALUES (?1, ?2, ?3, ?4, 1, ?5" + extra_vals + ")",
                           id, name, priority, due, updated);
    ASSERT_TRUE(st.has_value()) << st.error().display();
  }
  std::vector<std::string> ids(const repo::ProjectFilter& f) {
    auto r = repo::list_projects(conn, f);
    // A failed listing is recorded here and then read as an empty list, so a test that expects no
    // rows still fails.
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    std::vector<std::string> out;
    for (const auto& p : r.value_or(std::vector<repo::Project>{})) out.push_back(p.id);
    return out;
  }
};

TEST_F(ProjectsList, OrderByPriorityDueDateUpdatedRowid) {
  row("a", "a", 2, std::nullopt, 900);  // no due date: after dated ones of its priority
  row("b", "b", 2, 500, 100);
  row("c", "c", 1, std::nullopt, 1);  // high priority first
  row("d", "d", 2, 400, 100);
  row("e", "e", 2, 500, 200);  // same due as b, updated later
  row("f", "f", 2, 500, 200);  // equal to e: the later row first
  row("g", "g", 3, 1, 1);
  // Priority decides first: c has 1 and g has 3, although g is due earliest. Within priority 2 the
  // due dates give d (400) before the three at 500. Of those, f and e were updated at 200 and b at
  // 100. Row a has the latest update of all but no due date, so it closes its group.
  EXPECT_EQ(ids({}), (std::vector<std::string>{"c", "d", "f", "e", "b", "a", "g"}));
}

TEST_F(ProjectsList, Filters) {
  exec("INSERT INTO categories (id, scope, name, created_at, updated_at) VALUES ('cat', 'project', 'X', 1, 1)");
  row("plain", "Alpha", 2, std::nullopt, 1);
  row("arch", "Archived", 2, std::nullopt, 2, ", archived_at", ", 5");
  // The completion time is null on purpose: incomplete_only must drop this row by its progress or
  // status.
  row("done", "Done", 2, std::nullopt, 3, ", progress, status, completed_at", ", 100, 'released', NULL");
  row("cat1", "In cat", 2, std::nullopt, 4, ", category_id, status", ", 'cat', 'active'");
  row("gone", "Gone", 2, std::nullopt, 5, ", deleted_at", ", 9");
  row("pct", "Sale 50% off", 2, std::nullopt, 6, ", description", ", 'a_b here'");
  row("desc", "Plain", 2, std::nullopt, 7, ", description", ", 'mentions Beta'");
  // This row would match "50%" and "a_b" if % and _ worked as wildcards; the filter has to take
  // them literally.
  row("lit", "50 percent", 2, std::nullopt, 8, ", description", ", 'aXb'");

  using F = repo::ProjectFilter;
  // Sorting by id makes these checks about membership and not about order.
  auto sorted = [&](const F& f) {
    auto v = ids(f);
    std::sort(v.begin(), v.end());
    return v;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(sorted(F{}), (V{"cat1", "desc", "done", "lit", "pct", "plain"}));
  EXPECT_EQ(sorted(F{.include_archived = true}), (V{"arch", "cat1", "desc", "done", "lit", "pct", "plain"}));
  EXPECT_EQ(sorted(F{.incomplete_only = true}), (V{"cat1", "desc", "lit", "pct", "plain"}));
  EXPECT_EQ(sorted(F{.category_id = " cat "}), (V{"cat1"}));
  // With both set, uncategorized_only wins and the category id is ignored.
  EXPECT_EQ(sorted(F{.category_id = "cat", .uncategorized_only = true}), (V{"desc", "done", "lit", "pct", "plain"}));
  // Values made of blanks count as not given.
  EXPECT_EQ(sorted(F{.category_id = "   ", .status = "  ", .query = " "}), sorted(F{}));
  EXPECT_EQ(sorted(F{.status = " active "}), (V{"cat1"}));
  EXPECT_EQ(sorted(F{.query = "50%"}), (V{"pct"}));
  EXPECT_EQ(sorted(F{.query = "a_b"}), (V{"pct"}));
  EXPECT_EQ(sorted(F{.query = "beta"}), (V{"desc"}));    // description, ASCII case folded
  EXPECT_EQ(sorted(F{.query = "ALPHA"}), (V{"plain"}));  // name only, description null
  EXPECT_EQ(sorted(F{.query = "nothing"}), V{});
  // An unknown category gives an empty list, while an unknown status below is an error.
  EXPECT_EQ(sorted(F{.category_id = "no-such"}), V{});

  auto bad = repo::list_projects(conn, F{.status = "Active"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "Dữ liệu không hợp lệ: status không hợp lệ: Active");
  // The value is trimmed before it is checked, so the message says "Paused" without blanks. text()
  // leaves out the prefix that display() puts in front.
  auto bad_page = repo::page_projects(conn, F{.status = " Paused "}, 0, 10);
  ASSERT_FALSE(bad_page.has_value());
  EXPECT_EQ(bad_page.error().text(), "status không hợp lệ: Paused");
}

TEST_F(ProjectsList, FilterBindsInTheOrderCategoryStatusQuery) {
  auto q = repo::project_filter_sql({.category_id = "c", .status = "idea", .query = "x%"});
  ASSERT_TRUE(q.has_value());
  // The query x% is escaped to x\% and then wrapped in two wildcards. It is bound once, although
  // its placeholder appears twice in the condition.
  EXPECT_EQ(q->values, (std::vector<std::string>{"c", "idea", "%x\\%%"}));
  EXPECT_EQ(q->where(),
            "p.deleted_at IS NULL AND p.archived_at IS NULL AND p.category_id = ?1 AND p.status = ?2 AND "
            "(p.name LIKE ?3 ESCAPE '\\' OR COALESCE(p.description, '') LIKE ?3 ESCAPE '\\')");
  // Placeholders are numbered by the values present, so the query moves from ?3 to ?1 when it
  // stands alone.
  auto only_query = repo::project_filter_sql({.query = "q", .include_archived = true});
  EXPECT_EQ(only_query->where(),
            "p.deleted_at IS NULL AND (p.name LIKE ?1 ESCAPE '\\' OR COALESCE(p.description, '') LIKE ?1 "
            "ESCAPE '\\')");
}

TEST_F(ProjectsList, PagingClampsLimitAndOffset) {
  // The rows differ in id and update time alone, so the latest comes first and the row at offset k
  // is p followed by 1204 - k; offset 10 gives p1194.
  for (int i = 0; i < 205; ++i) row(str_cat("p", std::to_string(1000 + i)), "n", 2, std::nullopt, i);
  struct Case {
    std::optional<int64_t> offset, limit;
    std::size_t items;
    std::string first;
  };
  // A missing limit means 60, and given ones are held between 1 and 200. A negative offset becomes
  // 0. From offset 200 five of the 205 rows remain, and an offset at or past the end gives an
  // empty page without an error.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 60, "p1204"},
      {0, 0, 1, "p1204"},
      {0, -5, 1, "p1204"},
      {0, 500, 200, "p1204"},
      {-3, 2, 2, "p1204"},
      {10, 5, 5, "p1194"},
      {200, 60, 5, "p1004"},
      {205, 60, 0, ""},
      {9999, 1, 0, ""},
  };
  for (const auto& c : cases) {
    auto page = repo::page_projects(conn, std::nullopt, c.offset, c.limit);
    ASSERT_TRUE(page.has_value()) << page.error().display();
    EXPECT_EQ(page->total, 205);
    ASSERT_EQ(page->items.size(), c.items) << c.offset.value_or(-1) << "/" << c.limit.value_or(-1);
    if (c.items) {
      EXPECT_EQ(page->items.front().id, c.first);
    }
  }
  // The total counts the matches of the filter, not the items on the page.
  auto filtered = repo::page_projects(conn, repo::ProjectFilter{.query = "n"}, 0, 1);
  ASSERT_TRUE(filtered.has_value());
  EXPECT_EQ(filtered->total, 205);
  EXPECT_EQ(filtered->items.size(), 1u);
}

TEST_F(ProjectsList, CountsOfTheRecord) {
  row("p", "P", 2, std::nullopt, 1);
  exec("INSERT INTO tasks (id, project_id, title, created_at, updated_at) VALUES ('t1', 'p', 'a', 1, 1)");
  exec(
      "INSERT INTO tasks (id, project_id, title, done_at, board_column, created_at, updated_at) "
      "VALUES ('t2', 'p', 'b', 5, 'todo', 1, 1)");  // done although its column says otherwise
  exec(
      "INSERT INTO tasks (id, project_id, title, done_at, board_column, deleted_at, created_at, updated_at) "
      "VALUES ('t3', 'p', 'c', 5, 'done', 9, 1, 1)");
  exec("INSERT INTO notes (id, project_id, title, body, created_at, updated_at) VALUES ('n1', 'p', '', '', 1, 1)");
  exec(
      "INSERT INTO notes (id, project_id, title, body, archived_at, created_at, updated_at) "
      "VALUES ('n2', 'p', '', '', 3, 1, 1)");
  exec(
      "INSERT INTO notes (id, project_id, title, body, is_journal, created_at, updated_at) "
      "VALUES ('n3', 'p', '', '', 1, 1, 1)");
  exec(
      "INSERT INTO notes (id, project_id, title, body, deleted_at, created_at, updated_at) "
      "VALUES ('n4', 'p', '', '', 3, 1, 1)");
  auto p = repo::get_project(conn, "p");
  ASSERT_TRUE(p.has_value()) << p.error().display();
  // t1 and t2 count as tasks and the deleted t3 does not. t2 is done by its done_at, whatever its
  // column says. Of the notes, the archived and the journal one count and the deleted one does
  // not.
  EXPECT_EQ(p->task_total, 2);
  EXPECT_EQ(p->task_done, 1);
  EXPECT_EQ(p->note_count, 3);
}

TEST_F(ProjectsList, GetSeesArchivedButNotDeleted) {
  row("a", "A", 2, std::nullopt, 1, ", archived_at", ", 7");
  row("d", "D", 2, std::nullopt, 1, ", deleted_at", ", 7");
  EXPECT_EQ(repo::get_project(conn, "a")->archived_at, 7);
  auto d = repo::get_project(conn, "d");
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().display(), "Không tìm thấy dữ liệu (project d)");
  EXPECT_FALSE(repo::get_project(conn, " a").has_value());  // the id is used unchanged
}

TEST_F(ProjectsList, AValueOfTheWrongTypeFailsTheRead) {
  row("p", "P", 2, std::nullopt, 1);
  // SQLite can keep text in an integer column when it does not convert to a number, so the update
  // succeeds and the read has to report the bad value.
  exec("UPDATE projects SET due_at = 'soon' WHERE id = 'p'");
  auto r = repo::get_project(conn, "p");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Db);
}

}  // namespace
}  // namespace orvane
