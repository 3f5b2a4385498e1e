/*
 * Checks how a project's Git state is read, from the folder scan up to the JSON a command answers.
 * The first fixture builds real repositories with the git command line and compares the fields
 * that repo::git_status returns for them. The next one feeds stored repo_url texts to
 * repo::project_repo_folder, which turns a local path into a folder and a remote address into
 * none. The last joins both steps by calling project_git_status through the command table, with a
 * stand-alone app handle. Every repository must exist with its commits before the status call
 * under test, since the expected counts and times come from those commits.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "commands/dispatch.h"
#include "core/ids.h"
#include "reminders_fixture.h"
#include "repo/git_status.h"
#include "repo/projects.h"
#include "tool_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using repo::GitStatus;

// Repositories built with the git CLI in a temp folder. Commits get a fixed
// author and date per repository, so nothing depends on a global git config.
class GitStatusTest : public ::testing::Test {
 protected:
  // Both variables are set for the whole process, so the git commands started by std::system
  // inherit them and read neither the system's nor the user's settings. The folder name carries a
  // fresh id, which keeps tests that run side by side apart.
  void SetUp() override {
    ORVANE_NEED_TOOL("git");
    root_ = fs::temp_directory_path() / ("orvane-git-" + new_id());
    fs::create_directories(root_);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  }
  // The error_code overload reports a failed removal through `ec` instead of throwing out of the
  // teardown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Wraps a text as one shell word. Inside single quotes the shell treats just the quote itself as
  // special, so each one closes the word, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  static std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  // Runs one git command inside `dir`. The arguments are pasted in as they are, so a caller must
  // quote paths and messages itself. Output is discarded, which leaves the printed command as the
  // only trace of a failure. A failed ASSERT leaves this helper, not the test that called it.
  void git(const fs::path& dir, const std::string& args) {
    std::string cmd = "cd " + quote(dir.string()) +
                      " && GIT_COMMITTER_DATE='2025-03-05T12:00:00+07:00' GIT_AUTHOR_DATE='2025-03-05T12:00:00+07:00'"
                      " git " +
                      args + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // Naming the branch on the command line fixes it as main, whatever default the installed git
  // has.
  fs::path init(const std::string& name) {
    fs::path dir = root_ / name;
    fs::create_directories(dir);
    git(dir, "init -q -b main");
    configure(dir);
    return dir;
  }
  // Writes the identity into the repository's own config, because commits need one and the global
  // config is switched off. A clone does not inherit it, so a test calls this again after cloning.
  void configure(const fs::path& dir) {
    git(dir, "config user.name 'Orvane Test'");
    git(dir, "config user.email test@orvane.invalid");
  }
  // Replaces the file's content, making parent folders first. The stream is a temporary, closed at
  // the end of the statement, so the bytes are written out before a following git command looks.
  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // Stages just the named file, so anything else a test has written stays untracked. The message
  // doubles as the file's content.
  void commit(const fs::path& dir, const std::string& file, const std::string& message) {
    write(dir / file, message + "\n");
    git(dir, "add " + quote(file));
    git(dir, "commit -q -m " + quote(message));
  }

  fs::path root_;
};

// Commit time 05/03/2025 12:00 +07:00, the offset ignored.
constexpr int64_t kCommitMs = 1741150800000;

// Two clones of one bare remote drift apart: `work` gains three commits of its own while `other`
// pushes one, which gives ahead 3 and behind 1.
TEST_F(GitStatusTest, AheadAndBehindItsUpstream) {
  fs::path bare = root_ / "remote.git";
  fs::create_directories(bare);
  git(bare, "init -q --bare -b main");
  fs::path other = init("other");
  commit(other, "base.txt", "base");
  git(other, "remote add origin " + quote(bare.string()));
  // The push has to come before the clone, so that the clone starts with a main branch that tracks
  // origin/main.
  git(other, "push -q origin main");

  fs::path work = root_ / "work";
  git(root_, "clone -q " + quote(bare.string()) + " work");
  configure(work);
  commit(other, "theirs.txt", "theirs");
  git(other, "push -q origin main");
  commit(work, "a.txt", "one");
  commit(work, "b.txt", "two");
  write(work / "c.txt", "three\n");
  git(work, "add c.txt");
  // Git would normally strip the blank lines around a message. Keeping them verbatim leaves the
  // trimming to git_status, which must still answer "Third change".
  git(work, "commit -q --cleanup=verbatim -m " + quote("\n\n  Third change \t\n\n"));
  // The remote-tracking branch moves with a fetch; until then `work` knows nothing of the commit
  // "theirs".
  git(work, "fetch -q origin");

  auto st = repo::git_status(work);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->branch, "main");
  EXPECT_EQ(st->ahead, 3);
  EXPECT_EQ(st->behind, 1);
  EXPECT_EQ(st->dirty_files, 0);
  EXPECT_EQ(st->last_commit_message, "Third change");
  EXPECT_EQ(st->last_commit_at, kCommitMs);

  // A sub-folder reads the enclosing repository.
  fs::create_directories(work / "src" / "deep");
  // The new folders are empty, and Git does not track empty folders, so they add no status entry.
  auto sub = repo::git_status(work / "src" / "deep");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->branch, "main");
  EXPECT_EQ(sub->ahead, 3);
  EXPECT_EQ(sub->behind, 1);

  // A detached head: no branch, so no distance, but its commit.
  git(work, "checkout -q --detach HEAD~1");
  // HEAD~1 steps back from "Third change" to "two".
  auto detached = repo::git_status(work);
  ASSERT_TRUE(detached);
  EXPECT_EQ(detached->branch, "HEAD");
  EXPECT_EQ(detached->ahead, 0);
  EXPECT_EQ(detached->behind, 0);
  EXPECT_EQ(detached->last_commit_message, "two");
  EXPECT_EQ(detached->last_commit_at, kCommitMs);

  // A branch without upstream.
  git(work, "checkout -q -b feature");
  commit(work, "f.txt", "feature work");
  // The branch starts at the detached commit and has nothing to be compared with, so both
  // distances are 0 rather than missing.
  auto feature = repo::git_status(work);
  ASSERT_TRUE(feature);
  EXPECT_EQ(feature->branch, "feature");
  EXPECT_EQ(feature->ahead, 0);
  EXPECT_EQ(feature->behind, 0);
  EXPECT_EQ(feature->last_commit_message, "feature work");

  // A bare repository has no work tree: no status list.
  auto remote = repo::git_status(bare);
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->branch, "main");
  EXPECT_EQ(remote->dirty_files, 0);
  EXPECT_EQ(remote->last_commit_message, "theirs");
}

// Counts entries, not files: an ignored folder is one entry however much it holds, while an
// untracked folder adds one for each file inside.
TEST_F(GitStatusTest, StatusEntriesCountIgnoredFoldersOnce) {
  fs::path repo_dir = init("dirty");
  write(repo_dir / ".gitignore", "build/\n*.log\n");
  commit(repo_dir, "tracked.txt", "initial");
  git(repo_dir, "add .gitignore");
  git(repo_dir, "commit -q -m ignore");
  EXPECT_EQ(repo::git_status(repo_dir)->dirty_files, 0);

  // With one changed file and two files in build/, a count by file would give 3 here.
  write(repo_dir / "tracked.txt", "changed\n");
  write(repo_dir / "build" / "out.o", "x");
  write(repo_dir / "build" / "deep" / "more.o", "y");
  EXPECT_EQ(repo::git_status(repo_dir)->dirty_files, 2);  // modified + the ignored folder

  write(repo_dir / "staged.txt", "new\n");
  git(repo_dir, "add staged.txt");
  write(repo_dir / "fresh" / "one.txt", "1");
  write(repo_dir / "fresh" / "two" / "three.txt", "3");
  write(repo_dir / "debug.log", "ignored file");
  // modified, staged, two untracked files (the folder is walked), the
  // ignored folder and the ignored file
  EXPECT_EQ(repo::git_status(repo_dir)->dirty_files, 6);
}

TEST_F(GitStatusTest, RepositoryWithoutCommits) {
  fs::path repo_dir = init("empty");
  write(repo_dir / ".gitignore", "build/\n");
  write(repo_dir / "a.txt", "a");
  write(repo_dir / "build" / "x.o", "x");
  // The branch main has been named but has no commit yet, so the branch reads "HEAD", the message
  // is empty and the time is absent rather than 0.
  auto st = repo::git_status(repo_dir);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->branch, "HEAD");
  EXPECT_EQ(st->ahead, 0);
  EXPECT_EQ(st->behind, 0);
  EXPECT_EQ(st->dirty_files, 3);  // .gitignore, a.txt, build/
  EXPECT_EQ(st->last_commit_message, "");
  EXPECT_EQ(st->last_commit_at, std::nullopt);
}

TEST_F(GitStatusTest, MessageThatIsNotUtf8ReadsEmpty) {
  fs::path repo_dir = init("latin1");
  write(repo_dir / "msg.txt", "caf\xe9 cr\xe8me\n");
  write(repo_dir / "a.txt", "a");
  git(repo_dir, "add a.txt");
  // Declaring the encoding makes git store the bytes unconverted. The byte E9 followed by a space
  // is not valid UTF-8, so the message is dropped while the branch, time and count still come
  // through.
  git(repo_dir, "-c i18n.commitEncoding=latin1 commit -q -F msg.txt");
  auto st = repo::git_status(repo_dir);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->branch, "main");
  EXPECT_EQ(st->last_commit_message, "");
  EXPECT_EQ(st->last_commit_at, kCommitMs);
  EXPECT_EQ(st->dirty_files, 1);  // msg.txt
}

TEST_F(GitStatusTest, NoRepositoryIsNone) {
  fs::create_directories(root_ / "plain" / "folder");
  // Git looks for a repository in the parent folders too, so this holds as long as the temp folder
  // is not itself inside one.
  EXPECT_EQ(repo::git_status(root_ / "plain" / "folder"), std::nullopt);
  EXPECT_EQ(repo::git_status(root_ / "missing"), std::nullopt);
  write(root_ / "plain" / "file.txt", "x");
  EXPECT_EQ(repo::git_status(root_ / "plain" / "file.txt"), std::nullopt);
}

}  // namespace
}  // namespace orvane

namespace orvane::testing_schedule {
namespace {

class ProjectRepoFolderTest : public ScheduleDb {
 protected:
  // The outer Result tells a failed lookup, the inner optional a project that has no local folder.
  Result<std::optional<std::filesystem::path>> folder(const std::string& id) {
    return with_conn([&](db::Connection& c) { return repo::project_repo_folder(c, id); });
  }
};

// A text with "://" anywhere or with a leading "git@" after trimming gives no folder, while
// "gitlab/me" shows that starting with "git" is not enough. The folders need not exist.
TEST_F(ProjectRepoFolderTest, LocalPathsOnly) {
  struct Case {
    std::optional<std::string> repo_url;
    std::optional<std::string> want;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"  \t ", std::nullopt},
      {"https://example.invalid/me/game", std::nullopt},
      {"ssh://git@example.invalid/me/game.git", std::nullopt},
      {"file:///home/me/game", std::nullopt},
      {"/home/me/a://b", std::nullopt},
      {"git@example.invalid:me/game.git", std::nullopt},
      {"   git@example.invalid:me/game.git", std::nullopt},
      {"/home/me/game", "/home/me/game"},
      {" \u00a0/home/me/trò chơi \n", "/home/me/trò chơi"},
      {"relative/folder", "relative/folder"},
      {"gitlab/me", "gitlab/me"},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string id = "p" + std::to_string(i++);
    // `i` has already been raised, so p0, p2 and so on are archived and the others are not:
    // archiving must make no difference.
    add_project(id, "Project", {.archived_at = i % 2 ? std::optional<int64_t>(5) : std::nullopt});
    exec("UPDATE projects SET repo_url = ?1 WHERE id = ?2", c.repo_url, id);
    auto got = folder(id);
    ASSERT_TRUE(got) << got.error().display();
    std::optional<std::string> text;
    // `*got` is the optional inside the Result; a project without a folder leaves `text` empty.
    if (*got) text = (*got)->string();
    EXPECT_EQ(text, c.want) << c.repo_url.value_or("(null)");
  }
}

// A deleted project and an id that was never used give the same kind of refusal, each naming its
// id.
TEST_F(ProjectRepoFolderTest, ProjectMustBeLive) {
  add_project("gone", "Deleted", {.deleted_at = 1});
  auto got = folder("gone");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(), "Không tìm thấy dữ liệu (project gone)");
  got = folder("never");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(), "Không tìm thấy dữ liệu (project never)");
}

}  // namespace
}  // namespace orvane::testing_schedule

namespace orvane::testing_schedule {
namespace {

class NoShell : public AppHandle {
 public:
  // The event and payload are copied into the delayed call, since the caller's strings may be gone
  // by the time it runs.
  void emit_later(std::chrono::milliseconds delay, const std::string& event, const std::string& payload) override {
    later_.after(delay, [this, event, payload] { emit(event, payload, std::nullopt); });
  }
  void emit(const std::string&, const std::string&, const std::optional<std::string>&) override {}
  Status notify(const std::string&, const std::string&) override { return {}; }

 private:
  // Last, so that it waits for its threads before the rest goes.
  LaterSender later_;
};

// project_git_status through the command table: the answer's JSON.
class ProjectGitStatusCommandTest : public ScheduleDb {
 protected:
  // `answer` is filled through references and read right after the call, so this suits a command
  // that answers before it returns. The id goes into the JSON unescaped and must therefore be
  // plain text.
  std::string invoke(const std::string& id) {
    std::string answer;
    commands::Responder r{[&](std::string json) { answer = "ok " + json; },
                          [&](std::string text) { answer = "err " + text; }};
    NoShell app;
    EXPECT_TRUE(commands::invoke_handler(state(), app, "project_git_status", "{\"id\":\"" + id + "\"}", r));
    return answer;
  }
  // The address is written straight into the table, so a test can store any text, even one with a
  // NUL inside.
  void project(const std::string& id, const std::optional<std::string>& repo_url, const Row& row = {}) {
    add_project(id, "Project", row);
    exec("UPDATE projects SET repo_url = ?1 WHERE id = ?2", repo_url, id);
  }
};

TEST_F(ProjectGitStatusCommandTest, Answers) {
  ORVANE_NEED_TOOL("git");
  auto work = tmp_.path() / "work tree";
  std::filesystem::create_directories(work / "sub");
  std::ofstream(work / "a.txt") << "a\n";
  std::ofstream(work / "new.txt") << "untracked\n";
  std::string cmd = "cd '" + work.string() +
                    "' && export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null"
                    " GIT_COMMITTER_DATE='2025-03-05T12:00:00+07:00' GIT_AUTHOR_DATE='2025-03-05T12:00:00+07:00'"
                    " && git init -q -b main && git config user.name T && git config user.email t@orvane.invalid"
                    " && git add a.txt && git commit -q -m first";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  // The stored path points below the repository's root and has blanks around it; trimming and the
  // search upwards must both work to reach the summary. The untracked new.txt makes dirtyFiles 1.
  project("local", "  " + (work / "sub").string() + " ");
  project("web", "https://example.invalid/me/game");
  // This folder holds the repository below it but is not inside one, and the search does not go
  // down.
  project("plain", tmp_.path().string());
  project("none", std::nullopt);
  // The folder of the repository with a NUL and more after it: no folder at all.
  project("nul", (work / "sub").string() + std::string("\0/elsewhere", 11));
  project("trashed", work.string(), {.deleted_at = 5});
  project("archived", work.string(), {.archived_at = 5});

  std::string summary =
      R"(ok {"branch":"main","ahead":0,"behind":0,"dirtyFiles":1,"lastCommitMessage":"first","lastCommitAt":1741150800000})";
  EXPECT_EQ(invoke("local"), summary);
  EXPECT_EQ(invoke("archived"), summary);
  EXPECT_EQ(invoke("web"), "ok null");
  EXPECT_EQ(invoke("plain"), "ok null");
  EXPECT_EQ(invoke("none"), "ok null");
  EXPECT_EQ(invoke("nul"), "ok null");
  EXPECT_EQ(invoke("trashed"), "err Không tìm thấy dữ liệu (project trashed)");
  // Locking comes last, because after it even the project that answered before is refused.
  state().unlocked.store(false);
  EXPECT_EQ(invoke("local"), "err Ứng dụng đang bị khóa");
}

}  // namespace
}  // namespace orvane::testing_schedule
