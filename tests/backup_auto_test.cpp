// Automatic backups: what counts as a backup name, the retention of the ten
// newest, and what a failed run leaves.
#include "repo/backup.h"
#include "repo/meta.h"
#include "repo_fixture.h"
#include "zip_fixture.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// The name is judged by its last path component, so a leading folder does not matter, and nothing
// needs to stand between prefix and extension ("orvane-.Zip" passes).
TEST(BackupFileName, PrefixInExactCaseAndAZipExtensionInAnyCase) {
  for (const char* yes :
       {"orvane-20240101-000000-000-x.zip", "orvane-backup-2024-01-01.ZIP", "orvane-.Zip", "/any/folder/orvane-x.zIp"})
    EXPECT_TRUE(repo::is_backup_file_name(yes)) << yes;
  // Only the final extension counts, so "orvane-x.zip.old" fails, and a name that is not valid
  // UTF-8 (the lone byte 0xff) is refused even though its prefix and extension fit.
  for (const char* no : {"other.zip", "orvane-notes.txt", "ORVANE-x.zip", "Orvane-x.zip", "orvane-x.zip.old",
                         "orvane-x", "orvane-x.zipx", "safety", "orvane-x.z", "orvane-\xff.zip"})
    EXPECT_FALSE(repo::is_backup_file_name(no)) << no;
}

// Runs the backup against a temporary attachments folder and backups folder, with the fixture's
// database as the source of the settings.
class AutoBackup : public RepoDb {
 protected:
  void SetUp() override {
    RepoDb::SetUp();
    fs::create_directories(att);
    fs::create_directories(backups);
  }
  // The outer Result carries failure and the inner optional carries the path of the archive that
  // was made, so a test has to check both before it uses the path.
  Result<std::optional<std::string>> run(bool force = true) { return repo::run_auto_backup(conn, att, backups, force); }
  std::string last() { return q_text(conn, "SELECT value FROM settings WHERE key = 'lastAutoBackup'"); }

  // These initialisers run when the fixture is constructed, before SetUp, so dir must already have
  // its value by the end of the base class's construction.
  fs::path att = dir / "attachments";
  fs::path backups = dir / "backups";
};

TEST_F(AutoBackup, KeepsTheTenGreatestBackupNamesAndNothingElseIsTouched) {
  // Eleven earlier archives of this form, oldest first.
  std::vector<std::string> old;
  // The names ascend with i: i = 3 gives orvane-20240100-000030-000-x.zip and i = 10 gives
  // orvane-20240101-000000-000-x.zip. Text order is therefore age order, with old[0] the oldest.
  for (int i = 0; i < 11; ++i) {
    old.push_back("orvane-2024010" + std::to_string(i / 10) + "-0000" + std::to_string(i % 10) + "0-000-x.zip");
    write_file(backups / old.back(), "old");
  }
  // None of these fits the backup name rule, so they neither use up one of the ten places nor get
  // deleted. The archive inside "safety" does fit it, and survives because pruning does not
  // descend into subfolders.
  const std::set<std::string> others{"other.zip", "orvane-notes.txt", "ORVANE-x.zip", "safety"};
  for (const auto& n : others)
    if (n != "safety") write_file(backups / n, "keep");
  fs::create_directories(backups / "safety");
  write_file(backups / "safety" / "orvane-before-restore-1.zip", "never pruned");

  auto r = run();
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_TRUE(*r);
  const std::string made = fs::path(**r).filename().string();
  // The time stamp has fixed-width fields (8, 6 and 3 digits), which is what lets plain name order
  // stand in for time order; the 36 characters after it come last and decide only between equal
  // stamps.
  EXPECT_MATCH(made, ("orvane-\\d{8}-\\d{6}-\\d{3}-[0-9a-f-]{36}\\.zip"));
  EXPECT_EQ(read_zip(**r).names.size(), 2u);

  // The new one sorts above them all; the two oldest go.
  std::set<std::string> want(others);
  want.insert(made);
  // Eleven old archives and the new one make twelve; keeping ten drops old[0] and old[1], so the
  // expected set starts at index 2.
  for (size_t i = 2; i < old.size(); ++i) want.insert(old[i]);
  EXPECT_EQ(names_in(backups), want);
  EXPECT_TRUE(fs::exists(backups / "safety" / "orvane-before-restore-1.zip"));
  EXPECT_EQ(last(), std::to_string(kStart));

  // A hand-made archive under the dialog's proposed name outranks the time stamps.
  write_file(backups / "orvane-backup-2024-01-01.zip", "manual");
  // A later clock gives the second run its own stamp. Ten archives remained, the manual one and
  // the new one make twelve, and the two smallest names go, old[2] first among them. The manual
  // name stays because 'b' sorts above any digit.
  clock::set_fixed(kStart + 5);
  ASSERT_TRUE(run());
  EXPECT_TRUE(fs::exists(backups / "orvane-backup-2024-01-01.zip"));
  EXPECT_FALSE(fs::exists(backups / old[2]));
  EXPECT_EQ(last(), std::to_string(kStart + 5));
}

TEST_F(AutoBackup, AFolderAmongThePrunedEndsTheRunWithoutStamping) {
  ASSERT_TRUE(repo::set_setting(conn, "lastAutoBackup", "42"));
  fs::create_directories(backups / "orvane-00000000-000000-000-a.zip");  // a folder, the oldest name
  // Adding 100 keeps the numbers at three digits, 101 to 110, so that text order matches number
  // order.
  for (int i = 1; i <= 10; ++i) write_file(backups / ("orvane-2024-" + std::to_string(100 + i) + ".zip"), "old");
  // Twelve names qualify: the new archive, ten files and the folder. The new one and 110 down to
  // 102 fill the ten places, so 101 is deleted first and the folder then stops the run, leaving
  // eleven entries.
  auto r = run();
  ASSERT_FALSE(r);
  // Named, and in the user's words.
  EXPECT_EQ(r.error().display(), "Lỗi tệp orvane-00000000-000000-000-a.zip: là một thư mục");
  EXPECT_EQ(last(), "42");
  // The new archive stays; deletion went in descending order up to the folder.
  EXPECT_EQ(names_in(backups).size(), 11u);
  EXPECT_FALSE(fs::exists(backups / "orvane-2024-101.zip"));
  EXPECT_TRUE(fs::exists(backups / "orvane-2024-102.zip"));
}

TEST_F(AutoBackup, AFailedArchiveNeitherPrunesNorStamps) {
  ASSERT_TRUE(repo::set_setting(conn, "lastAutoBackup", "42"));
  // SetUp has already created the folder, so it must be removed before a plain file can take its
  // path.
  fs::remove_all(backups);
  write_file(backups, "a file where the folder should be");
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Lỗi tệp backups: đường dẫn có phần không phải thư mục");
  EXPECT_EQ(last(), "42");
}

TEST_F(AutoBackup, ReadIntSettingFallsBackOnAnythingButAPlainInteger) {
  struct Case {
    std::optional<std::string> stored;
    int64_t answer;
  };
  // A sign is accepted, but surrounding spaces, a fraction or other text give the fallback 7, and
  // so does a number of twenty digits, which does not fit in int64_t.
  const Case cases[] = {{std::nullopt, 7}, {"14", 14}, {"+14", 14}, {"-1", -1}, {" 14", 7},
                        {"14 ", 7},        {"", 7},    {"yes", 7},  {"1.0", 7}, {"99999999999999999999", 7}};
  for (const Case& c : cases) {
    // Clearing the row first makes the nullopt case a truly absent key and keeps one case's value
    // from leaking into the next.
    ASSERT_TRUE(conn.execute("DELETE FROM settings WHERE key = 'k'"));
    if (c.stored) {
      ASSERT_TRUE(repo::set_setting(conn, "k", *c.stored));
    }
    EXPECT_EQ(repo::read_int_setting(conn, "k", 7), c.answer) << c.stored.value_or("<missing>");
  }
  // The last case left a row for 'k', so this update has something to change; a NULL value is
  // answered like a missing one.
  ASSERT_TRUE(conn.execute("UPDATE settings SET value = NULL WHERE key = 'k'"));
  EXPECT_EQ(repo::read_int_setting(conn, "k", 7), 7);
}

}  // namespace
}  // namespace orvane::testing
