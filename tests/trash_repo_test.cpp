// The trash repository where the command tables cannot reach: the limits of
// the retention period, the count of what emptying removes, all-or-nothing
// purges, and the purge at start-up.
#include <gtest/gtest.h>

#include "app/setup.h"
#include "repo/meta.h"
#include "repo/trash.h"
#include "repo_fixture.h"

namespace orvane::repo {
namespace {

using orvane::testing::RepoDb;
namespace fs = std::filesystem;

class TrashRepo : public RepoDb {
 protected:
  // A live project with a lone trashed task, a trashed project with its task,
  // and a trashed note, all deleted at 1000.
  void seed() {
    exec(
        "INSERT INTO projects (id, name, created_at, updated_at) VALUES ('live', 'L', 1, 1);"
        "INSERT INTO projects (id, name, created_at, updated_at, deleted_at) VALUES ('gone', 'G', 1, 1, 1000);"
        "INSERT INTO tasks (id, project_id, title, created_at, updated_at, deleted_at) VALUES "
        "('alone', 'live', 'A', 1, 1, 1000);"
        "INSERT INTO tasks (id, project_id, title, created_at, updated_at, deleted_at, deleted_by_project_at) "
        "VALUES ('with', 'gone', 'W', 1, 1, 1000, 1000);"
        "INSERT INTO notes (id, title, created_at, updated_at, deleted_at) VALUES ('n', 'N', 1, 1, 1000);");
  }
  int64_t trashed() {
    return count(
        "SELECT (SELECT COUNT(*) FROM projects) + (SELECT COUNT(*) FROM tasks) + "
        "(SELECT COUNT(*) FROM notes WHERE deleted_at IS NOT NULL)");
  }
};

TEST_F(TrashRepo, RetentionSpanLimits) {
  struct Case {
    int64_t days;
    const char* error;  // nullptr: runs
  } cases[] = {
      {-1, "Dữ liệu không hợp lệ: Số ngày tự dọn thùng rác không được âm"},
      {106'751'991'168, "Dữ liệu không hợp lệ: Số ngày tự dọn thùng rác quá lớn"},
      {INT64_MAX, "Dữ liệu không hợp lệ: Số ngày tự dọn thùng rác quá lớn"},
      // The largest span that fits; its cutoff lies before every deletion.
      {106'751'991'167, nullptr},
      {0, nullptr},
  };
  seed();
  for (const auto& c : cases) {
    auto r = purge_expired_trash(conn, c.days);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.days;
      EXPECT_EQ(r.error().display(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << c.days << ": " << r.error().display();
      EXPECT_EQ(*r, 0) << c.days;
    }
  }
  EXPECT_EQ(trashed(), 5);
}

// A trashed project's tasks go with it when the trash is emptied, also one
// whose own mark was cleared (an older version or an import left such rows):
// the count says so, and says exactly what emptying removes.
TEST_F(TrashRepo, CountsWhatEmptyingRemoves) {
  seed();
  exec(
      "INSERT INTO tasks (id, project_id, title, created_at, updated_at) VALUES ('left', 'gone', 'L', 1, 1);"
      "INSERT INTO tasks (id, project_id, title, created_at, updated_at) VALUES ('stays', 'live', 'S', 1, 1);");
  auto n = count_trash(conn);
  ASSERT_TRUE(n.has_value()) << n.error().display();
  EXPECT_EQ(n->projects, 1);
  EXPECT_EQ(n->notes, 1);
  EXPECT_EQ(n->categories, 0);
  EXPECT_EQ(n->tasks, 3) << "the lone task, and both tasks of the trashed project";
  const int64_t tasks_before = count("SELECT COUNT(*) FROM tasks");
  ASSERT_TRUE(purge_all_trash(conn).has_value());
  EXPECT_EQ(tasks_before - count("SELECT COUNT(*) FROM tasks"), n->tasks);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE id = 'stays'"), 1);
}

TEST_F(TrashRepo, PurgesAreAllOrNothing) {
  seed();
  // The last table of each purge refuses: nothing of the earlier ones stays gone.
  exec("CREATE TRIGGER keep_tasks BEFORE DELETE ON tasks BEGIN SELECT RAISE(ABORT, 'tasks are kept'); END;");
  auto all = purge_all_trash(conn);
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().display(), "Lỗi cơ sở dữ liệu: tasks are kept");
  EXPECT_EQ(trashed(), 5);
  exec(
      "DROP TRIGGER keep_tasks;"
      "CREATE TRIGGER keep_projects BEFORE DELETE ON projects BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  clock::set_fixed(kStart);
  auto aged = purge_expired_trash(conn, 7);
  ASSERT_FALSE(aged.has_value());
  EXPECT_EQ(trashed(), 5);
  exec("DROP TRIGGER keep_projects;");
  // Tasks first, then notes, then projects: the task of the purged project was
  // already counted by itself.
  auto ok = purge_expired_trash(conn, 7);
  ASSERT_TRUE(ok.has_value()) << ok.error().display();
  EXPECT_EQ(*ok, 4);
  EXPECT_EQ(trashed(), 1);
}

TEST(TrashStartup, PurgesByRetentionAndWarnsOnFailure) {
  orvane::testing::TempDir tmp;
  const fs::path data = tmp / "com.kelmora.orvane";
  clock::set_fixed(1'780'000'000'000);
  {
    auto first = app::open_backend(data, std::nullopt);
    ASSERT_TRUE(first.has_value()) << first.error().display();
    auto guard = lock_db(*first->state);
    ASSERT_TRUE(guard.has_value());
    db::Connection& c = **guard;
    ASSERT_TRUE(set_setting(c, "trashRetentionDays", "7").has_value());
    ASSERT_TRUE(c.exec("INSERT INTO notes (id, title, created_at, updated_at, deleted_at) VALUES "
                       "('old', 'O', 1, 1, 1), ('new', 'N', 1, 1, 1779999999000)")
                    .has_value());
  }
  {
    auto second = app::open_backend(data, std::nullopt);
    ASSERT_TRUE(second.has_value()) << second.error().display();
    EXPECT_TRUE(second->warnings.empty());
    auto guard = lock_db(*second->state);
    auto left = (*guard)->query_int("SELECT COUNT(*) FROM notes");
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(*left, 1);
    ASSERT_TRUE((*guard)
                    ->exec("INSERT INTO notes (id, title, created_at, updated_at, deleted_at) VALUES "
                           "('old2', 'O', 1, 1, 1);"
                           "CREATE TRIGGER keep BEFORE DELETE ON notes BEGIN SELECT RAISE(ABORT, 'no'); END;")
                    .has_value());
  }
  auto third = app::open_backend(data, std::nullopt);
  clock::set_fixed(std::nullopt);
  ASSERT_TRUE(third.has_value()) << third.error().display();
  EXPECT_EQ(third->warnings, std::vector<std::string>{"Không thể tự dọn thùng rác: Lỗi cơ sở dữ liệu: no"});
}

}  // namespace
}  // namespace orvane::repo
