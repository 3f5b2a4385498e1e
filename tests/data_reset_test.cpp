// Database information and the content reset with its attachments folder.
#include "commands/data_reset.h"
#include "db/app_state.h"
#include "notes_fixture.h"
#include "repo/backup.h"
#include "repo/meta.h"
#include "repo/projects.h"
#include "zip_fixture.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// Runs the content reset against a real database and real files, on success, on a failure half-way
// and while the app is locked, and checks the counts that the database information reports. Rows
// are first written through the fixture's own connection; the first call of `state()` moves that
// connection into an `AppState` that later calls reuse. So a test finishes its work on `conn`
// before it touches `state()`, then reads through `count_in`, which holds the state's lock for one
// query.
class DataReset : public NotesDb {
 protected:
  // The fixture's connection moved into a state, as the commands see it.
  AppState& state() {
    if (!state_) state_ = std::make_unique<AppState>(dir / "orvane.db", att, dir / "backups", std::move(conn), true);
    return *state_;
  }
  int64_t count_in(const std::string& sql) {
    auto g = lock_db(state());
    return q_int(**g, sql);
  }
  void TearDown() override {
    // The state goes first, so the connection moved into it is no longer held when the base
    // fixture's teardown runs.
    state_.reset();
    NotesDb::TearDown();
  }
  std::string project(const std::string& name) {
    repo::ProjectInput in;
    in.name = name;
    auto p = repo::create_project(conn, in);
    // `EXPECT` and not `ASSERT`, which cannot be used in a function that returns a value; after a
    // failure the id is empty and the test runs on.
    EXPECT_TRUE(p) << (p ? "" : p.error().display());
    return p ? p->project.id : "";
  }

  fs::path att = dir / "attachments";
  std::unique_ptr<AppState> state_;
};

TEST_F(DataReset, InfoCountsLiveRowsArchivedIncluded) {
  project("a");
  project("b");
  ASSERT_TRUE(repo::set_project_archived(conn, project("archived"), true));
  ASSERT_TRUE(repo::delete_project(conn, project("trashed")));
  add("note");
  ASSERT_TRUE(repo::delete_note(conn, add("gone").id));
  auto info = repo::read_db_info(conn, dir / "orvane.db");
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->path, (dir / "orvane.db").string());
  EXPECT_EQ(info->size_bytes, static_cast<int64_t>(fs::file_size(dir / "orvane.db")));
  // Of the four projects made only the deleted one drops out.
  EXPECT_EQ(info->projects, 3);
  EXPECT_EQ(info->notes, 1);
  // A path with no file gives size 0 and no error.
  auto missing = repo::read_db_info(conn, dir / "elsewhere.db");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->size_bytes, 0);
}

TEST_F(DataReset, EmptiesContentAndAttachmentsAndKeepsCategoriesAndSettings) {
  project("p");
  add("n", "body");
  ASSERT_TRUE(repo::set_setting(conn, "theme", "light"));
  // Counted now, as the first `state()` below gives `conn` away.
  const int64_t categories = q_int(conn, "SELECT COUNT(*) FROM categories");
  fs::create_directories(att);
  write_file(att / "a.png", "image");
  ASSERT_TRUE(commands::reset_content_with_attachments(state()));
  EXPECT_EQ(count_in("SELECT COUNT(*) FROM projects") + count_in("SELECT COUNT(*) FROM notes"), 0);
  EXPECT_EQ(count_in("SELECT COUNT(*) FROM categories"), categories);
  EXPECT_EQ(count_in("SELECT COUNT(*) FROM settings WHERE key = 'theme' AND value = 'light'"), 1);
  EXPECT_TRUE(fs::is_directory(att));
  EXPECT_EQ(names_in(att), std::set<std::string>{});
  // Only the database and its side files, the new folder: nothing set aside remains.
  for (const auto& n : names_in(dir.path())) EXPECT_FALSE(n.starts_with("attachments.reset-")) << n;

  // Without an attachments folder nothing is set aside and a new one is made.
  fs::remove_all(att);
  ASSERT_TRUE(commands::reset_content_with_attachments(state()));
  EXPECT_TRUE(fs::is_directory(att));
}

TEST_F(DataReset, AFailedResetPutsEveryRowAndFileBack) {
  project("p");
  add("n", "body");
  fs::create_directories(att);
  write_file(att / "a.png", "image");
  {
    // A temporary trigger exists only on the connection that made it, so it is made on the state's
    // own. It fires per deleted row, which is why the test needs a project. The block gives the
    // lock back before the reset.
    auto g = lock_db(state());
    // The deleting transaction fails half-way, after notes and before projects.
    ASSERT_TRUE(
        (**g).exec("CREATE TEMP TRIGGER no_project_delete BEFORE DELETE ON projects "
                   "BEGIN SELECT RAISE(ABORT, 'injected'); END;"));
  }
  auto r = commands::reset_content_with_attachments(state());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Lỗi cơ sở dữ liệu: injected");
  EXPECT_EQ(count_in("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(count_in("SELECT COUNT(*) FROM notes"), 1);
  EXPECT_EQ(slurp(att / "a.png"), "image");
  for (const auto& n : names_in(dir.path())) EXPECT_FALSE(n.starts_with("attachments.reset-")) << n;
}

TEST_F(DataReset, RefusesWhileLocked) {
  fs::create_directories(att);
  write_file(att / "a.png", "image");
  state().unlocked.store(false);
  auto r = commands::reset_content_with_attachments(state());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Ứng dụng đang bị khóa");
  EXPECT_EQ(slurp(att / "a.png"), "image");
}

}  // namespace
}  // namespace orvane::testing
