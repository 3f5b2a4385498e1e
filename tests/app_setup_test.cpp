// The shared start-up path (GUI setup hook and orvane-invoke): folders, the
// initial lock state, the maintenance steps and their warnings.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "app/setup.h"
#include "core/errno_error.h"
#include "repo/meta.h"
#include "repo/security.h"
#include "repo/transfer_lock.h"
#include "storage_fixture.h"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using orvane::testing::q_text;
using orvane::testing::TempDir;

// Maintenance whose steps record their calls and fail or succeed on request.
struct Recorder {
  bool fail_purge = false, fail_sweep = false, fail_backup = false;
  AppError purge_error = AppError::invalid("hết chỗ");
  AppError sweep_error = AppError::file("bận");
  AppError backup_error = AppError::db(DbError{5, "database is locked"});
  std::vector<std::string> calls;

  Maintenance make() {
    return Maintenance{
        .purge_expired_trash = [this](db::Connection&, int64_t days) -> Result<int64_t> {
          calls.push_back("purge " + std::to_string(days));
          if (fail_purge) return fail(purge_error);
          return int64_t{3};
        },
        .remove_unused_attachments = [this](db::Connection&, const fs::path& dir) -> Result<int64_t> {
          calls.push_back("sweep " + dir.filename().string() + (fs::is_directory(dir) ? " (exists)" : ""));
          if (fail_sweep) return fail(sweep_error);
          return int64_t{0};
        },
        .run_auto_backup = [this](db::Connection&, const fs::path& att, const fs::path& backups,
                                  bool force) -> Result<std::optional<std::string>> {
          calls.push_back("backup " + att.filename().string() + " " + backups.filename().string() +
                          (force ? " forced" : "") + (fs::exists(backups) ? " (exists)" : ""));
          if (fail_backup) return fail(backup_error);
          return std::optional<std::string>{};
        },
    };
  }
};

std::string setting(AppState& state, const std::string& key) {
  auto guard = lock_db(state);
  EXPECT_TRUE(guard.has_value());
  return q_text(**guard, "SELECT value FROM settings WHERE key = '" + key + "'");
}

// Opens once and writes settings, so the next start sees them.
void seed_settings(const fs::path& data, std::initializer_list<std::pair<std::string, std::string>> kv) {
  auto first = open_backend(data, std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error().display();
  auto guard = lock_db(*first->state);
  for (const auto& [k, v] : kv) ASSERT_TRUE(repo::set_setting(**guard, k, v).has_value());
}

TEST(AppSetup, FirstStartMakesDatabaseMarkerAndAttachmentsOnly) {
  TempDir tmp;
  const fs::path data = tmp / "deep/er/com.kelmora.orvane";
  Recorder rec;
  auto backend = open_backend(data, std::nullopt, rec.make());
  ASSERT_TRUE(backend.has_value()) << backend.error().display();
  EXPECT_TRUE(backend->warnings.empty());
  AppState& s = *backend->state;
  EXPECT_EQ(s.db_path, data / "orvane.db");
  EXPECT_EQ(s.attachments_dir, data / "attachments");
  EXPECT_EQ(s.backups_dir, data / "backups");
  EXPECT_TRUE(s.unlocked.load());
  EXPECT_TRUE(fs::is_regular_file(data / "orvane.db"));
  EXPECT_TRUE(fs::is_regular_file(data / ".orvane-app-data-v1"));
  EXPECT_TRUE(fs::is_directory(data / "attachments"));
  EXPECT_FALSE(fs::exists(data / "backups"));
  // Retention is off by default: no purge; the sweep runs after the folder exists.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"sweep attachments (exists)", "backup attachments backups"}));
}

TEST(AppSetup, ThreeFailingStepsGiveThreeLinesInOrder) {
  TempDir tmp;
  const fs::path data = tmp / "com.kelmora.orvane";
  seed_settings(data, {{"trashRetentionDays", "30"}});
  Recorder rec{.fail_purge = true, .fail_sweep = true, .fail_backup = true};
  auto backend = open_backend(data, std::nullopt, rec.make());
  ASSERT_TRUE(backend.has_value()) << backend.error().display();
  const std::vector<std::string> expected{
      "Không thể tự dọn thùng rác: Dữ liệu không hợp lệ: hết chỗ",
      "Không thể dọn attachment không còn dùng: Lỗi tệp: bận",
      // A write lock held past the busy timeout, no window announcing what it does.
      "Không thể chạy sao lưu tự động: Một cửa sổ Orvane khác đang bận với dữ liệu; hãy thử lại sau",
  };
  EXPECT_EQ(backend->warnings, expected);
  EXPECT_EQ(rec.calls.front(), "purge 30");
  EXPECT_EQ(rec.calls.size(), 3u);

  ::testing::internal::CaptureStderr();
  report_startup_warnings(*backend->state, backend->warnings);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string joined = expected[0] + "\n" + expected[1] + "\n" + expected[2];
  EXPECT_EQ(err, joined + "\n");
  EXPECT_EQ(setting(*backend->state, "startupWarning"), joined);
}

// A full disk or a failing one, as SQLite and the system word it, is told in
// the user's words; the file is named where the step named it.
TEST(AppSetup, WarningsOfAFullOrFailingDiskCarryNoLibraryText) {
  TempDir tmp;
  const fs::path data = tmp / "com.kelmora.orvane";
  seed_settings(data, {{"trashRetentionDays", "30"}});
  Recorder rec{.fail_purge = true,
               .fail_sweep = true,
               .fail_backup = true,
               .purge_error = AppError::db(DbError{SQLITE_FULL, "database or disk is full"}),
               // As the lower layers make them: the system's text, the errno beside it.
               .sweep_error = errno_error(EIO),
               .backup_error = io_error(std::error_code(ENOSPC, std::generic_category()))};
  auto backend = open_backend(data, std::nullopt, rec.make());
  ASSERT_TRUE(backend.has_value()) << backend.error().display();
  const std::vector<std::string> expected{
      "Không thể tự dọn thùng rác: Lỗi cơ sở dữ liệu: ổ đĩa đã đầy",
      "Không thể dọn attachment không còn dùng: Lỗi tệp: lỗi đọc ghi của ổ đĩa",
      "Không thể chạy sao lưu tự động: Lỗi tệp: ổ đĩa đã đầy",
  };
  EXPECT_EQ(backend->warnings, expected);
}

TEST(AppSetup, LeftoversOfAnInterruptedRestoreStopTheSweepAndAreNamed) {
  TempDir tmp;
  const fs::path data = tmp / "com.kelmora.orvane";
  seed_settings(data, {});
  fs::create_directories(data / "attachments.reset-1700000000000");
  fs::create_directories(data / ".restore-01a2");
  std::ofstream(data / "attachments.reset-1700000000000" / "a.png") << "only copy";
  Recorder rec;
  auto backend = open_backend(data, std::nullopt, rec.make());
  ASSERT_TRUE(backend.has_value()) << backend.error().display();
  EXPECT_EQ(backend->warnings,
            std::vector<std::string>{"Chưa dọn attachment vì còn thư mục của lần phục hồi hoặc xóa dữ liệu bị gián "
                                     "đoạn: attachments.reset-1700000000000"});
  // A staging folder that no swap marker names holds nothing the data needs.
  EXPECT_FALSE(fs::exists(data / ".restore-01a2"));
  for (const auto& call : rec.calls) EXPECT_FALSE(call.starts_with("sweep")) << call;
  EXPECT_TRUE(fs::exists(data / "attachments.reset-1700000000000" / "a.png"));
}

// What a transfer of another process (here: the lock it holds) has in the
// data folder is its own while it runs: the start settles, removes, sweeps
// and tells nothing of it, nor does the later sweep. Once it has ended, the
// same files are an interrupted one's and are cleaned up.
TEST(AppSetup, ARunningTransferElsewhereHoldsBackTheCleanUpAndTheSweep) {
  TempDir tmp;
  const fs::path data = tmp / "com.kelmora.orvane";
  seed_settings(data, {});
  const std::vector<fs::path> owned{
      data / ".restore-01a2",
      data / "attachments.before-restore-01a3",
      data / ".backup-snapshot-01a4",
      data / ".exporting-01a5",
      data / "backups" / "safety" / ".orvane-before-restore-x.safety-01a6",
  };
  fs::create_directories(data / ".restore-01a2" / "attachments");
  fs::create_directories(data / "attachments.before-restore-01a3");
  fs::create_directories(data / "backups" / "safety" / ".orvane-before-restore-x.safety-01a6");
  std::ofstream(data / ".backup-snapshot-01a4") << "snapshot";
  std::ofstream(data / ".exporting-01a5") << "note";
  std::ofstream(data / ".swap-marker.json")
      << R"({"op":"restore","mark":"m","aside":"attachments.before-restore-01a3","staging":".restore-01a2"})";
  {
    // The restore that wrote the marker, still holding the folder.
    const auto running = repo::TransferLock::clean_up(data);
    ASSERT_TRUE(running.free());
    Recorder rec;
    auto backend = open_backend(data, std::nullopt, rec.make());
    ASSERT_TRUE(backend.has_value()) << backend.error().display();
    EXPECT_TRUE(backend->warnings.empty()) << backend->warnings.front();
    for (const auto& p : owned) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(data / ".swap-marker.json"));
    const std::vector<std::string> no_sweep{"backup attachments backups (exists)"};
    EXPECT_EQ(rec.calls, no_sweep);
    sweep_unused_attachments(*backend->state, rec.make());
    EXPECT_EQ(rec.calls, no_sweep);
  }
  Recorder rec;
  auto backend = open_backend(data, std::nullopt, rec.make());
  ASSERT_TRUE(backend.has_value()) << backend.error().display();
  ASSERT_FALSE(backend->warnings.empty());
  EXPECT_TRUE(backend->warnings.front().starts_with("Lần phục hồi dữ liệu bị gián đoạn đã được hoàn tác"))
      << backend->warnings.front();
  for (const auto& p : owned) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_FALSE(fs::exists(data / ".swap-marker.json"));
}

// The window's start-up leaves the sweep to after the page: the open skips
// it; run later, it sweeps the state's folder and a failure is the same
// warning, on stderr and as one more line of what is stored.
TEST(AppSetup, SweepLeftToTheCallerWarnsTheSameWay) {
  TempDir tmp;
  const fs::path data = tmp / "com.kelmora.orvane";
  struct Case {
    bool fail;
    std::string stored_before, stored_after;
  } cases[] = {
      {false, "earlier", "earlier"},
      {true, "", "Không thể dọn attachment không còn dùng: Lỗi tệp: bận"},
      {true, "earlier", "earlier\nKhông thể dọn attachment không còn dùng: Lỗi tệp: bận"},
  };
  for (const auto& c : cases) {
    seed_settings(data, {{"startupWarning", c.stored_before}});
    Recorder rec{.fail_sweep = c.fail};
    auto backend = open_backend(data, std::nullopt, rec.make(), AttachmentSweep::by_caller);
    ASSERT_TRUE(backend.has_value()) << backend.error().display();
    EXPECT_TRUE(backend->warnings.empty());
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"backup attachments backups"}));
    ::testing::internal::CaptureStderr();
    sweep_unused_attachments(*backend->state, rec.make());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rec.calls.back(), "sweep attachments (exists)");
    EXPECT_EQ(err, c.fail ? "Không thể dọn attachment không còn dùng: Lỗi tệp: bận\n" : "");
    EXPECT_EQ(setting(*backend->state, "startupWarning"), c.stored_after);
  }
}

TEST(AppSetup, NoWarningsLeaveTheStoredWarningAlone) {
  TempDir tmp;
  const fs::path data = tmp / "com.kelmora.orvane";
  seed_settings(data, {{"startupWarning", "earlier"}});
  auto backend = open_backend(data, std::nullopt, Recorder{}.make());
  ASSERT_TRUE(backend.has_value());
  ASSERT_TRUE(backend->warnings.empty());
  ::testing::internal::CaptureStderr();
  report_startup_warnings(*backend->state, backend->warnings);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(setting(*backend->state, "startupWarning"), "earlier");
}

// The desktop's lacks reach stderr at every start but the user only when they
// change: a first start without a tray host, the same desktop again, a new
// lack, a desktop that has both again, and the lack coming back.
TEST(AppSetup, DesktopLacksAreNoticedOncePerChange) {
  TempDir tmp;
  const fs::path data = tmp / "com.kelmora.orvane";
  seed_settings(data, {});
  auto backend = open_backend(data, std::nullopt, Recorder{}.make());
  ASSERT_TRUE(backend.has_value()) << backend.error().display();
  const std::vector<std::string> tray{"no host"}, shortcut{"taken"}, none{};
  struct Case {
    std::vector<std::string> tray, shortcut;
    std::string notice_after;  // what the page is given ("" after it cleared the last one)
    std::string seen_after;
  } cases[] = {
      {tray, none, "tray", "tray"}, {tray, none, "", "tray"},     {tray, shortcut, "tray\nshortcut", "tray\nshortcut"},
      {none, none, "", ""},         {tray, none, "tray", "tray"},
  };
  for (const auto& c : cases) {
    // the page shows the notice and clears it
    ASSERT_TRUE([&] {
      auto guard = lock_db(*backend->state);
      return guard.has_value() && repo::set_setting(**guard, "startupNotice", "").has_value();
    }());
    ::testing::internal::CaptureStderr();
    report_desktop_lacks(*backend->state, {c.tray, c.shortcut});
    std::string expected_err;
    for (const auto& r : c.tray) expected_err += r + "\n";
    for (const auto& r : c.shortcut) expected_err += r + "\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected_err);
    EXPECT_EQ(setting(*backend->state, "startupNotice"), c.notice_after);
    EXPECT_EQ(setting(*backend->state, "desktopNoticeSeen"), c.seen_after);
  }
}

TEST(AppSetup, RetentionDecidesWhetherTheTrashIsPurged) {
  struct Case {
    const char* stored;
    bool purged;
  };
  for (const Case& c : {Case{"0", false}, Case{"7", true}, Case{"nonsense", false}, Case{"-5", false}}) {
    TempDir tmp;
    const fs::path data = tmp / "com.kelmora.orvane";
    seed_settings(data, {{"trashRetentionDays", c.stored}});
    Recorder rec{.fail_purge = true};
    auto backend = open_backend(data, std::nullopt, rec.make());
    ASSERT_TRUE(backend.has_value());
    EXPECT_EQ(rec.calls.front().rfind("purge", 0) == 0, c.purged) << c.stored;
    EXPECT_EQ(backend->warnings.size(), c.purged ? 1u : 0u) << c.stored;
  }
}

TEST(AppSetup, StoredPasswordStartsLocked) {
  TempDir tmp;
  const fs::path data = tmp / "com.kelmora.orvane";
  {
    auto first = open_backend(data, std::nullopt);
    ASSERT_TRUE(first.has_value());
    auto guard = lock_db(*first->state);
    ASSERT_TRUE(repo::set_app_password(**guard, "mật khẩu 1").has_value());
  }
  auto backend = open_backend(data, std::nullopt);
  ASSERT_TRUE(backend.has_value());
  EXPECT_FALSE(backend->state->unlocked.load());
}

TEST(AppSetup, FolderFailuresStopTheStart) {
  // A plain file where a folder must go: the data folder, and the attachments
  // folder (whose cleanup would only warn, but whose creation stops).
  for (const char* blocked : {"com.kelmora.orvane", "com.kelmora.orvane/attachments"}) {
    TempDir tmp;
    fs::create_directories((tmp / blocked).parent_path());
    std::ofstream(tmp / blocked) << "x";
    Recorder rec;
    auto backend = open_backend(tmp / "com.kelmora.orvane", std::nullopt, rec.make());
    ASSERT_FALSE(backend.has_value()) << blocked;
    EXPECT_EQ(backend.error().kind(), AppError::Kind::Other);
    EXPECT_EQ(backend.error().text().rfind("Lỗi tệp: " + (tmp / blocked).string(), 0), 0u) << backend.error().text();
    EXPECT_TRUE(rec.calls.empty());
  }
}

TEST(AppSetup, UnreadableDatabaseStopsTheStart) {
  TempDir tmp;
  const fs::path data = tmp / "com.kelmora.orvane";
  fs::create_directories(data);
  std::ofstream(data / "orvane.db") << "this is not a database, just some text long enough to be read";
  auto backend = open_backend(data, std::nullopt, Recorder{}.make());
  ASSERT_FALSE(backend.has_value());
  EXPECT_FALSE(backend.error().display().empty());
}

TEST(AppSetup, DataFolderFollowsXdgDataHome) {
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const std::string keep_xdg = saved_xdg ? saved_xdg : "";
  const char* saved_home = std::getenv("HOME");
  const std::string keep_home = saved_home ? saved_home : "";

  setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(data_folder().value(), fs::path("/x/data/com.kelmora.orvane"));
  setenv("HOME", "/home/u", 1);
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(data_folder().value(), fs::path("/home/u/.local/share/com.kelmora.orvane"));
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(data_folder().has_value());

  if (saved_xdg) setenv("XDG_DATA_HOME", keep_xdg.c_str(), 1);
  if (saved_home) setenv("HOME", keep_home.c_str(), 1);
}

}  // namespace
}  // namespace orvane::app
