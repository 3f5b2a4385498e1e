// The data folder's hold between processes: how long a transfer waits for
// another's hold, shared holds beside each other, what a refusal tells, and
// the settling of a restore or reset whose process died, by a start and by
// a running window's next hold.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "app/setup.h"
#include "db/activity.h"
#include "db/open.h"
#include "db/user_words.h"
#include "repo/backup.h"
#include "repo/meta.h"
#include "repo/swap_marker.h"
#include "repo/transfer_lock.h"
#include "storage_fixture.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using repo::TransferLock;

// Another process on the folder: a thread of its own, whose hold is another
// open of the folder, holding until released.
class Holder {
 public:
  Holder(const fs::path& dir, bool exclusive, std::optional<db::Activity> doing = {})
      : thread_([this, dir, exclusive, doing] {
          auto lock = exclusive ? TransferLock::exclusive(dir) : TransferLock::shared(dir);
          std::optional<db::AnnouncedActivity> told;
          if (doing) told.emplace(dir, *doing);
          std::unique_lock l(m_);
          held_ = lock.has_value();
          cv_.notify_all();
          cv_.wait(l, [&] { return release_; });
        }) {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return held_.has_value(); });
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { release(); }
  bool held() const { return *held_; }
  void release() {
    {
      std::lock_guard l(m_);
      release_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<bool> held_;
  bool release_ = false;
  std::thread thread_;
};

// The waits' clock, moved on by their sleeps only; `on_sleep` runs at each.
class FakeWait {
 public:
  explicit FakeWait(std::function<void()> on_sleep = {}) : on_sleep_(std::move(on_sleep)) {
    clock_.now = [this] { return now_; };
    clock_.sleep = [this](std::chrono::milliseconds d) {
      now_ += d;
      ++sleeps;
      if (on_sleep_) on_sleep_();
    };
    repo::set_lock_wait_clock(&clock_);
  }
  FakeWait(const FakeWait&) = delete;
  FakeWait& operator=(const FakeWait&) = delete;
  ~FakeWait() { repo::set_lock_wait_clock(nullptr); }
  std::chrono::milliseconds waited() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - std::chrono::steady_clock::time_point{});
  }
  int sleeps = 0;

 private:
  std::function<void()> on_sleep_;
  repo::LockWaitClock clock_;
  std::chrono::steady_clock::time_point now_{};
};

TEST(TransferLock, AHoldWaitsItsTimeForAnotherProcessAndSharedHoldsGoTogether) {
  TempDir dir;
  struct Case {
    const char* name;
    bool other_exclusive, mine_exclusive, other_lets_go;
    bool granted;
    int min_sleeps;  // -1: any
  } cases[] = {
      // Released after the first pause: the wait lasted long enough to see it.
      {"shared behind a restore that ends", true, false, true, true, 1},
      {"exclusive behind a backup that ends", false, true, true, true, 1},
      // Shared beside shared: no wait at all.
      {"shared beside a backup", false, false, false, true, 0},
      // Never released: refused once the whole wait has passed.
      {"shared behind a restore that runs on", true, false, false, false, -1},
      {"exclusive behind a backup that runs on", false, true, false, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Holder> other;
    other.emplace(dir.path(), c.other_exclusive);
    ASSERT_TRUE(other->held());
    FakeWait wait([&] {
      if (c.other_lets_go) other.reset();
    });
    auto mine = c.mine_exclusive ? TransferLock::exclusive(dir.path()) : TransferLock::shared(dir.path());
    EXPECT_EQ(mine.has_value(), c.granted) << (mine ? "" : mine.error().display());
    if (c.granted) {
      if (c.min_sleeps == 0) {
        EXPECT_EQ(wait.sleeps, 0);
      }
      EXPECT_GE(wait.sleeps, c.min_sleeps);
      EXPECT_LT(wait.waited(), repo::kTransferLockWait);
    } else {
      EXPECT_GE(wait.waited(), repo::kTransferLockWait);
      EXPECT_LT(wait.waited(), repo::kTransferLockWait + 100ms);
    }
  }
}

// A start beside another process's restore in its swap (its old folder set
// aside, the new one not yet in place) makes no attachments folder of its
// own until the restore lets the folder go: its own comes into place first.
TEST(TransferLock, AStartMakesTheAttachmentsFolderOnlyUnderTheSharedHold) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  fs::create_directories(data);
  std::optional<Holder> restore;
  restore.emplace(data, true);
  std::optional<bool> folder_while_waiting;
  FakeWait wait([&] {
    if (folder_while_waiting) return;
    folder_while_waiting = fs::exists(data / "attachments");
    fs::create_directories(data / "attachments");
    std::ofstream(data / "attachments" / "new.png") << "the restore's";
    restore.reset();
  });
  auto backend = app::open_backend(data, std::nullopt);
  ASSERT_TRUE(backend) << backend.error().display();
  ASSERT_TRUE(folder_while_waiting.has_value()) << "the start did not wait for the restore's hold";
  EXPECT_FALSE(*folder_while_waiting);
  EXPECT_TRUE(fs::exists(data / "attachments" / "new.png"));
}

// A refusal after the wait, and a write's busy answer, say what the other
// window is doing, the first of restore, reset, import and backup it
// announced; with nothing announced, only that it is busy with the data.
TEST(TransferLock, ARefusalTellsWhatTheOtherWindowIsDoing) {
  TempDir dir;
  using A = db::Activity;
  struct Case {
    std::vector<A> doing;
    const char* told;
  } cases[] = {
      {{A::Restore}, "Một cửa sổ Orvane khác đang phục hồi dữ liệu; hãy thử lại sau"},
      {{A::Reset}, "Một cửa sổ Orvane khác đang xóa dữ liệu; hãy thử lại sau"},
      {{A::Import}, "Một cửa sổ Orvane khác đang nhập dữ liệu; hãy thử lại sau"},
      {{A::Backup}, "Một cửa sổ Orvane khác đang sao lưu dữ liệu; hãy thử lại sau"},
      // A restore's safety copy is a backup inside it.
      {{A::Backup, A::Restore}, "Một cửa sổ Orvane khác đang phục hồi dữ liệu; hãy thử lại sau"},
      {{}, "Một cửa sổ Orvane khác đang bận với dữ liệu; hãy thử lại sau"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    Holder other(dir.path(), true);
    std::vector<std::unique_ptr<db::AnnouncedActivity>> told;
    for (A a : c.doing) told.push_back(std::make_unique<db::AnnouncedActivity>(dir.path(), a));
    FakeWait wait;
    auto refused = TransferLock::shared(dir.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), c.told);
    db::set_busy_folder(dir.path());
    EXPECT_EQ(without_library_text(AppError::db({.code = SQLITE_BUSY, .message = "database is locked"})).display(),
              c.told);
    db::set_busy_folder({});
  }
  // What ended is no longer told.
  EXPECT_EQ(db::busy_text(dir.path()), "Một cửa sổ Orvane khác đang bận với dữ liệu; hãy thử lại sau");
}

// A data folder left by a restore that died after its swap and before its
// commit: the old database, the backup's files live with one more that
// another window wrote into them since, the old files set aside.
struct DeadRestore {
  explicit DeadRestore(const fs::path& data) : data(data) {
    fs::create_directories(data / "attachments");
    fs::create_directories(data / ".restore-01" / "attachments");
    fs::create_directories(data / "attachments.before-restore-01");
    auto conn = db::open_database(data / "orvane.db");
    EXPECT_TRUE(conn);
    conn->close();
    for (const char* f : {"old-1.png", "old-2.png"}) std::ofstream(data / "attachments.before-restore-01" / f) << f;
    for (const char* f : {"new-1.png", "new-2.png"}) std::ofstream(data / "attachments" / f) << f;
    std::ofstream(data / ".restore-01" / "attachments" / "new-1.png") << "new-1.png";
    std::ofstream(data / ".restore-01" / "attachments" / "new-2.png") << "new-2.png";
    EXPECT_TRUE(repo::write_staged_names(data / ".restore-01"));
    fs::remove_all(data / ".restore-01" / "attachments");
    std::ofstream(data / "attachments" / "others.png") << "written by another window";
    EXPECT_TRUE(repo::write_swap_marker(
        data, {.op = "restore", .mark = "m-01", .aside = "attachments.before-restore-01", .staging = ".restore-01"}));
  }
  std::set<std::string> live() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(data / "attachments")) out.insert(e.path().filename().string());
    return out;
  }
  fs::path data;
};

// Undone, the old folder comes back with what the other window wrote, and
// nothing of the backup; by a start, or by a running window's next hold
// once the restoring process is gone (never while it holds the folder).
TEST(TransferLock, ADeadRestoreIsUndoneKeepingWhatOthersWrote) {
  const std::set<std::string> undone{"old-1.png", "old-2.png", "others.png"};
  const std::string verdict = "Lần phục hồi dữ liệu bị gián đoạn đã được hoàn tác";
  {
    SCOPED_TRACE("a start");
    TempDir tmp;
    DeadRestore dead(tmp / "data");
    auto conn = db::open_database(dead.data / "orvane.db");
    ASSERT_TRUE(conn);
    const auto warnings = repo::recover_interrupted_swaps(*conn, dead.data);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with(verdict)) << warnings[0];
    EXPECT_EQ(dead.live(), undone);
  }
  {
    SCOPED_TRACE("a running window");
    // As its start-up set it.
    repo::set_dead_swap_settling({.marked = repo::swap_marker_present, .settle = repo::settle_dead_swap});
    TempDir tmp;
    DeadRestore dead(tmp / "data");
    {
      // Its owner alive: the marker is its own, and nothing is touched.
      Holder owner(dead.data, true);
      FakeWait wait;
      EXPECT_FALSE(TransferLock::shared(dead.data));
      EXPECT_TRUE(repo::swap_marker_present(dead.data));
      EXPECT_EQ(dead.live(), (std::set<std::string>{"new-1.png", "new-2.png", "others.png"}));
    }
    const auto held = TransferLock::shared(dead.data);
    ASSERT_TRUE(held) << held.error().display();
    EXPECT_FALSE(repo::swap_marker_present(dead.data));
    EXPECT_EQ(dead.live(), undone);
    EXPECT_FALSE(fs::exists(dead.data / ".restore-01"));
    auto conn = db::open_database(dead.data / "orvane.db");
    ASSERT_TRUE(conn);
    auto stored = conn->query_opt_text("SELECT value FROM settings WHERE key = 'startupWarning'");
    ASSERT_TRUE(stored && *stored);
    EXPECT_TRUE((*stored)->starts_with(verdict)) << **stored;
  }
}

// A folder a finished operation could not remove is retried at each start
// in silence, and never named as an interrupted operation's leftover; a
// recorded name outside what operations set aside removes nothing.
TEST(TransferLock, ARecordedRetiredFolderIsRemovedLaterWithoutAWord) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  fs::create_directories(data / "attachments.reset-17" / "sub");
  fs::create_directories(data / "kept");
  auto conn = db::open_database(data / "orvane.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(repo::set_setting(*conn, repo::kRetiredSetting, "attachments.reset-17\nkept\n../x"));
  EXPECT_EQ(repo::recorded_retired(*conn), (std::vector<std::string>{"attachments.reset-17"}));
  EXPECT_TRUE(repo::interrupted_leftovers(data, repo::recorded_retired(*conn)).empty());
  EXPECT_FALSE(repo::interrupted_leftovers(data).empty());
  EXPECT_TRUE(repo::recover_interrupted_swaps(*conn, data).empty());
  EXPECT_FALSE(fs::exists(data / "attachments.reset-17"));
  EXPECT_TRUE(fs::exists(data / "kept"));
  EXPECT_TRUE(repo::recorded_retired(*conn).empty());
}

}  // namespace
}  // namespace orvane::testing
