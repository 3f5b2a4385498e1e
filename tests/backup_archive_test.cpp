// The backup archive: layout, header fields, limits, the swap onto the
// target, and the guard of user-chosen targets.
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "notes_fixture.h"
#include "repo/backup.h"
#include "zip_fixture.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;
using repo::BackupLimits;
using repo::create_backup;

// Builds archives from a small database and an attachments folder, then reads them back in two
// ways: read_zip gives names and contents, raw_entries the header fields. Tests put files into
// att, write mostly to out, and compare either the archive or the refusal text; leftovers then
// shows whether a temporary file stayed beside the target. WriteTargetGuard reuses the same
// folders but only asks whether a target may be written, without making an archive.
class BackupArchive : public NotesDb {
 protected:
  void SetUp() override {
    NotesDb::SetUp();
    fs::create_directories(att);
  }
  // A backup of the fixture's database and `att`, expected to succeed.
  fs::path backup(const fs::path& target, const BackupLimits& limits = {}) {
    auto r = create_backup(conn, att, target, limits);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    // Only a successful result holds a path to compare. The target is returned in both cases, so
    // that a call can be nested in read_zip.
    if (r) {
      EXPECT_EQ(*r, target);
    }
    return target;
  }
  // An unexpected success gives an empty text, so the caller's comparison with the message fails
  // too.
  std::string refused(const fs::path& target, const BackupLimits& limits) {
    auto r = create_backup(conn, att, target, limits);
    EXPECT_FALSE(r);
    return r ? "" : r.error().display();
  }
  // Names in the output folder other than the given ones (temporary leftovers).
  std::set<std::string> leftovers(const fs::path& folder, std::set<std::string> expected = {}) {
    std::set<std::string> out;
    for (const auto& n : names_in(folder))
      if (!expected.contains(n)) out.insert(n);
    return out;
  }
  // The seed is fixed and each test gets a new fixture, so the same sequence of calls in a test
  // gives the same bytes on every run. Such noise hardly compresses, which the size checks count
  // on.
  std::string random_bytes(size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  }

  // Built from dir, which belongs to the base class and is therefore constructed before this
  // member.
  fs::path att = dir / "attachments";
  fs::path out = dir / "out";
  std::mt19937 rng{7};
};

TEST_F(BackupArchive, HoldsManifestDatabaseAndTheFlatRegularAttachmentsInByteOrder) {
  add("Kế hoạch", "nội dung");
  const std::string image = random_bytes(70'000);
  // The order is by byte and not by alphabet: B (0x42) comes before a (0x61), a.png before ab.png
  // because the dot (0x2E) is below b (0x62), and ả, whose first byte is 0xE1, goes last.
  write_file(att / "B.png", image);
  write_file(att / "a.png", "a");
  write_file(att / "ab.png", "ab");
  write_file(att / "ảnh.png", "utf8");
  // Names the restore would refuse are skipped, and so are folders.
  write_file(att / "c:d.png", "colon");
  write_file(att / "e\\f.png", "backslash");
  write_file(att / std::string("bad\xff.png"), "not utf-8");
  fs::create_directories(att / "sub");
  write_file(att / "sub" / "inner.png", "inner");

  const fs::path zip = backup(out / "b.zip");
  ZipContent z = read_zip(zip);
  EXPECT_EQ(z.names, (std::vector<std::string>{"manifest.json", "orvane.db", "attachments/B.png", "attachments/a.png",
                                               "attachments/ab.png", "attachments/ảnh.png"}));
  ASSERT_EQ(z.data.size(), 6u);
  EXPECT_EQ(z.data[0], R"({"format":"orvane-backup","version":1})");
  EXPECT_EQ(z.data[2], image);
  EXPECT_EQ(z.data[3], "a");
  EXPECT_EQ(z.data[5], "utf8");

  // Starts at 1, so the 0 expected below must really have been read from the archive.
  uint16_t archive_comment = 1;
  auto raw = raw_entries(zip, &archive_comment);
  EXPECT_EQ(archive_comment, 0);
  ASSERT_EQ(raw.size(), 6u);
  for (const auto& e : raw) expect_fixed_fields(e);
  EXPECT_EQ(raw[5].local_flags, 0x0800);  // the UTF-8 name is marked as such

  // The database entry is a plain rollback-journal file: opening it read-only
  // leaves no side files behind.
  const fs::path copy = dir / "copy.db";
  write_file(copy, z.data[1]);
  // Bytes 18 and 19 of a SQLite file are its write and read versions: 1 stands for a rollback
  // journal, 2 for WAL. A database marked as WAL could bring -wal and -shm files when opened.
  EXPECT_EQ(static_cast<int>(z.data[1][18]), 1);
  EXPECT_EQ(static_cast<int>(z.data[1][19]), 1);
  {
    auto c = db::Connection::open(copy, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    ASSERT_TRUE(c);
    EXPECT_EQ(q_text(*c, "SELECT title FROM notes"), "Kế hoạch");
    EXPECT_EQ(q_int(*c, "PRAGMA user_version"), 15);
  }
  EXPECT_FALSE(fs::exists(dir / "copy.db-wal"));
  EXPECT_FALSE(fs::exists(dir / "copy.db-shm"));
  EXPECT_EQ(leftovers(out, {"b.zip"}), std::set<std::string>{});

  // A second archive of the same data: same names, order and entry times.
  auto again = raw_entries(backup(out / "c.zip"));
  ASSERT_EQ(again.size(), raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    EXPECT_EQ(again[i].name, raw[i].name);
    EXPECT_EQ(again[i].local_time, raw[i].local_time);
    EXPECT_EQ(again[i].local_date, raw[i].local_date);
  }
}

TEST_F(BackupArchive, LargeEntriesComeBackWholeAndCompressibleOnesShrink) {
  // Pieces of several kinds and sizes: noise, text, noise turning into text
  // inside one piece, and lengths around the piece size.
  std::string text;
  while (text.size() < 900'000) text += "ghi chú " + std::to_string(text.size() % 977) + " kế hoạch\n";
  // With pieces of 262,144 bytes the first is all noise, and the second holds the last 37,856
  // noise bytes followed by text. The size bound further down is 300,000 + 125,000 + 10,000 =
  // 435,000 bytes; storing the first two pieces uncompressed would already take 524,288 and fail
  // it.
  const std::string mixed = random_bytes(300'000) + text.substr(0, 500'000) + random_bytes(5);
  const std::string exact = random_bytes(256 * 1024);
  // One byte more than a piece, so a second piece of length 1 has to follow.
  const std::string over = text.substr(0, 256 * 1024 + 1);
  // The number prefixes fix the order in the archive: manifest and database are entries 0 and 1,
  // and these five files are entries 2 to 6.
  write_file(att / "1-text.md", text);
  write_file(att / "2-mixed.bin", mixed);
  write_file(att / "3-exact.bin", exact);
  write_file(att / "4-over.md", over);
  write_file(att / "5-empty", "");
  const fs::path zip = backup(out / "big.zip");
  ZipContent z = read_zip(zip);
  ASSERT_EQ(z.names.size(), 7u);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print these very large strings on a
  // mismatch.
  EXPECT_TRUE(z.data[2] == text);
  EXPECT_TRUE(z.data[3] == mixed);
  EXPECT_TRUE(z.data[4] == exact);
  EXPECT_TRUE(z.data[5] == over);
  // An empty file still gets its entry; it is not skipped.
  EXPECT_EQ(z.data[6], "");
  auto raw = raw_entries(zip);
  ASSERT_EQ(raw.size(), 7u);
  EXPECT_LT(raw[2].compressed, raw[2].uncompressed / 4) << "text must compress";
  // The noise stays as it is, the text after it in the same piece shrinks.
  EXPECT_LT(raw[3].compressed, 300'000u + 500'000u / 4 + 10'000u) << "the text part must compress";
  // Data that cannot shrink may take slightly more than its own size in compressed form; 100 bytes
  // is the room given for that.
  EXPECT_LE(raw[4].compressed, raw[4].uncompressed + 100) << "noise must not grow";
  for (const auto& e : raw) expect_fixed_fields(e);
}

TEST_F(BackupArchive, WithoutAttachmentsHoldsJustManifestAndDatabase) {
  const std::vector<std::string> two{"manifest.json", "orvane.db"};
  // There are four ways to have no attachments: an empty folder, one holding just a folder, no
  // folder, and a plain file in its place. Each state builds on the one before, so the folder must
  // be removed before a file can take its name.
  EXPECT_EQ(read_zip(backup(out / "empty.zip")).names, two);
  fs::create_directories(att / "only-a-folder");
  EXPECT_EQ(read_zip(backup(out / "folders.zip")).names, two);
  fs::remove_all(att);
  EXPECT_EQ(read_zip(backup(out / "missing.zip")).names, two);
  write_file(att, "a file where the folder should be");
  EXPECT_EQ(read_zip(backup(out / "file.zip")).names, two);
}

TEST_F(BackupArchive, LimitsAreInclusiveAndTestedBeforeTheArchiveExists) {
  // The snapshot's size, as the archive records it.
  const uint64_t db = read_zip(backup(dir / "probe.zip")).data.at(1).size();
  // The limits below are set relative to the measured size, so the database must not change from
  // here on.
  fs::remove(dir / "probe.zip");
  write_file(att / "a.png", std::string(100, 'a'));
  write_file(att / "b.png", std::string(50, 'b'));
  const std::string a_path = (att / "a.png").string();

  // limits holds, in order, the number of attachments, the bytes of one entry and the bytes in
  // total.
  struct Case {
    const char* what;
    BackupLimits limits;
    const char* refusal;  // nullptr: accepted
  };
  // Each limit is tried at the last value it accepts and one step beyond. For the total that value
  // is db + 64 + 150, where 150 is the 100 bytes of a.png plus the 50 of b.png. The limits not
  // under test are generous in every row, so they cannot be what refuses.
  const Case cases[] = {
      {"two files, two allowed", {2, 1 << 30, 1ull << 40}, nullptr},
      {"two files, one allowed",
       {1, 1 << 30, 1ull << 40},
       "Dữ liệu không hợp lệ: Có quá nhiều attachment để tạo backup"},
      {"snapshot at the entry limit", {9, db, 1ull << 40}, nullptr},
      {"snapshot one byte over",
       {9, db - 1, 1ull << 40},
       "Dữ liệu không hợp lệ: Database vượt giới hạn một mục backup"},
      {"total exactly at the limit", {9, 1 << 30, db + 64 + 150}, nullptr},
      {"total one byte over", {9, 1 << 30, db + 64 + 149}, "Dữ liệu không hợp lệ: Tổng dữ liệu backup vượt 2 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An archive from an accepted case would otherwise be counted among the leftovers of a refused
    // one.
    fs::remove_all(out);
    if (!c.refusal) {
      backup(out / "x.zip", c.limits);
      continue;
    }
    EXPECT_EQ(refused(out / "x.zip", c.limits), c.refusal);
    EXPECT_EQ(leftovers(out), std::set<std::string>{});  // no archive, no snapshot
  }

  // Each attachment against the entry limit; the message names its full path.
  fs::remove(att / "b.png");
  fs::remove_all(out);
  // The snapshot has to fit as well as the 100 bytes of a.png, hence the larger of the two sizes.
  backup(out / "x.zip", {9, std::max<uint64_t>(db, 100), 1ull << 40});
  // One byte larger than the database: with the entry limit at db the snapshot just passes, and
  // the attachment is what gets refused.
  write_file(att / "a.png", std::string(db + 1, 'a'));
  fs::remove_all(out);
  EXPECT_EQ(refused(out / "x.zip", {9, db, 1ull << 40}),
            "Dữ liệu không hợp lệ: Attachment " + a_path + " vượt giới hạn một mục backup");
  EXPECT_EQ(leftovers(out), std::set<std::string>{});
}

TEST_F(BackupArchive, ReplacesAnExistingTargetAndCreatesMissingFolders) {
  const fs::path nested = out / "a" / "b" / "c.zip";
  backup(nested);
  EXPECT_EQ(read_zip(nested).names.size(), 2u);

  write_file(out / "old.zip", "old content");
  backup(out / "old.zip");
  EXPECT_EQ(read_zip(out / "old.zip").names.size(), 2u);
  EXPECT_EQ(leftovers(out, {"a", "old.zip"}), std::set<std::string>{});
}

TEST_F(BackupArchive, AFailedWriteLeavesTheOldTargetAndNoTemporaryFile) {
  fs::create_directories(out);
  write_file(out / "keep.zip", "previous archive");
  // Noise keeps the archive at about 700,000 bytes, well over the limit set below; text of that
  // length could shrink to fit.
  write_file(att / "big.png", random_bytes(700'000));
  {
    FileSizeLimit limit(500'000);  // the snapshot fits, the archive does not
    EXPECT_EQ(refused(out / "keep.zip", {}), "Lỗi tệp keep.zip: file vượt quá kích thước cho phép");
  }
  // The old archive survives because the new one does not take over the name until it is complete.
  EXPECT_EQ(slurp(out / "keep.zip"), "previous archive");
  EXPECT_EQ(leftovers(out, {"keep.zip"}), std::set<std::string>{});
}

TEST_F(BackupArchive, AStagedFileReplacesTheTargetInOneRenameAndLeavesNoOtherName) {
  fs::create_directories(out);
  write_file(out / "t.zip", "previous");
  // Leftovers of a killed run for the same target, and one of another target.
  for (const char* n : {".t.zip.database-1", ".t.zip.bundle-2", ".t.zip.previous-3", ".u.zip.bundle-4"})
    write_file(out / n, "stale");
  // Goes by the name of the target: the three leftovers of t.zip disappear whatever their purpose,
  // while the one of u.zip stays, as it is no concern of this target.
  ASSERT_TRUE(repo::remove_stale_temps(out / "t.zip"));
  EXPECT_EQ(names_in(out), (std::set<std::string>{"t.zip", ".u.zip.bundle-4"}));

  auto staged = repo::open_staged_file(out / "t.zip");
  ASSERT_TRUE(staged) << staged.error().display();
  // Unnamed while it is written (tmpfs and ext4 allow it).
  EXPECT_TRUE(staged->named.empty());
  EXPECT_EQ(names_in(out), (std::set<std::string>{"t.zip", ".u.zip.bundle-4"}));
  ASSERT_EQ(::write(staged->fd, "new", 3), 3);
  // Publishing gives the finished content the target's name in place of the old file. The discard
  // after it has to leave the published target alone, so callers can discard on both paths.
  ASSERT_TRUE(repo::publish_staged_file(*staged, out / "t.zip"));
  repo::discard_staged_file(*staged);
  EXPECT_EQ(slurp(out / "t.zip"), "new");
  EXPECT_EQ(names_in(out), (std::set<std::string>{"t.zip", ".u.zip.bundle-4"}));

  // Discarded before publishing: the target keeps its content, nothing is left.
  auto dropped = repo::open_staged_file(out / "t.zip");
  ASSERT_TRUE(dropped);
  ASSERT_EQ(::write(dropped->fd, "lost", 4), 4);
  repo::discard_staged_file(*dropped);
  EXPECT_EQ(slurp(out / "t.zip"), "new");
  EXPECT_EQ(names_in(out), (std::set<std::string>{"t.zip", ".u.zip.bundle-4"}));
}

TEST(SiblingTempPath, NamesAHiddenFileBesideTheTarget) {
  // The shape of a version 7 UUID: the third group starts with 7, the fourth with 8, 9, a or b.
  const std::string uuid = "[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
  struct Case {
    fs::path target;
    const char* purpose;
    std::string pattern;
  };
  // A bare name is placed in ./ so that the result still names a folder. A target without a file
  // name, or with one that is not UTF-8, falls back to orvane-backup. Staying in the target's
  // folder matters because a rename works only within one file system.
  const Case cases[] = {
      {"/backups/report.zip", "database", "/backups/\\.report\\.zip\\.database-" + uuid},
      {"report.zip", "bundle", "\\./\\.report\\.zip\\.bundle-" + uuid},
      {"/backups/", "previous", "/backups/\\.orvane-backup\\.previous-" + uuid},
      {"/b/x\xff.zip", "bundle", "/b/\\.orvane-backup\\.bundle-" + uuid},
  };
  for (const Case& c : cases) EXPECT_MATCH(repo::sibling_temp_path(c.target, c.purpose).string(), c.pattern);
}

TEST(AttachmentName, TheWriterAndTheRestoreShareOnePredicate) {
  // Only the exact names . and .. are special, so .hidden and ..x pass.
  for (const char* ok : {"a.png", "01a2-b.webp", "ảnh.png", ".hidden", "..x", "a b.png"})
    EXPECT_TRUE(repo::is_plain_attachment_name(ok)) << ok;
  // The explicit length 3 keeps the NUL inside the name; built from the bare literal it would end
  // after the a. The last name encodes the surrogate U+D800, which looks like a three-byte UTF-8
  // sequence but is not valid.
  const std::string bad[] = {
      "", ".", "..", "a/b.png", "a\\b.png", "C:x.png", std::string("a\0b", 3), "bad\xff.png", "\xed\xa0\x80.png"};
  for (const auto& name : bad) EXPECT_FALSE(repo::is_plain_attachment_name(name)) << name;
}

// ------------------------------------------------------------------ guard

class WriteTargetGuard : public BackupArchive {
 protected:
  // Hands the guard the fixture's database and attachments folder as the live data, and folds its
  // answer into one text that the tables can compare.
  std::string check(const fs::path& target, repo::WriteTarget kind = repo::WriteTarget::BackupFile) {
    auto r = repo::check_write_target(target, dir / "orvane.db", att, kind);
    return r ? "ok" : r.error().display();
  }
};

TEST_F(WriteTargetGuard, RefusesTheLiveDataHoweverItIsSpelled) {
  const std::string live = "Dữ liệu không hợp lệ: Không thể lưu backup đè lên dữ liệu đang sử dụng";
  const std::string not_file = "Dữ liệu không hợp lệ: Đích lưu phải là một file";
  // These links reach the same data under other names, so comparing path texts alone would miss
  // them.
  fs::create_directory_symlink(dir.path(), dir / "link-to-data");
  fs::create_directory_symlink(att, dir / "link-to-attachments");
  fs::create_symlink(dir / "orvane.db", dir / "db-link.zip");
  fs::create_directories(dir / "folder.zip");
  fs::create_directory_symlink(dir / "folder.zip", dir / "folder-link.zip");
  write_file(dir / "existing.zip", "x");

  struct Case {
    fs::path target;
    std::string answer;
  };
  // The rows cover other spellings of one path, links to the folder and to the database itself,
  // the side files SQLite keeps next to a database, and the attachments folder at any depth, even
  // below folders that do not exist. The empty path names no file and gets the other text.
  const Case cases[] = {
      {dir / "orvane.db", live},
      {dir.path().string() + "/./orvane.db", live},
      {dir.path().string() + "//orvane.db", live},
      {dir / "out" / ".." / "orvane.db", live},
      {dir / "link-to-data" / "orvane.db", live},
      {dir / "db-link.zip", live},
      {dir / "orvane.db-wal", live},
      {dir / "orvane.db-shm", live},
      {dir / "orvane.db-journal", live},
      {att, live},
      {att.string() + "/", live},
      {att / "x.zip", live},
      {att / "sub" / "deeper" / "x.zip", live},
      {dir / "link-to-attachments" / "x.zip", live},
      {"", not_file},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.target), c.answer) << c.target;

  // The same guard for the exports, with their own texts.
  using repo::WriteTarget;
  const std::string live_export = "Dữ liệu không hợp lệ: Không thể xuất đè lên dữ liệu đang sử dụng";
  const std::string not_folder = "Dữ liệu không hợp lệ: Đích xuất Markdown phải là một thư mục";
  EXPECT_EQ(check(dir / "link-to-data" / "orvane.db", WriteTarget::ExportFile), live_export);
  // Outside the data folder, what is not a file is refused as such.
  const fs::path away = fs::temp_directory_path() / ("orvane-target-" + new_id());
  fs::create_directories(away / "folder.zip");
  fs::create_directory_symlink(away / "folder.zip", away / "folder-link.zip");
  // A FIFO exists but is neither a folder nor a regular file, and opening one for writing can
  // block until a reader appears.
  ASSERT_EQ(::mkfifo((away / "fifo.zip").c_str(), 0600), 0);
  write_file(away / "existing.zip", "x");
  fs::create_symlink(away / "nowhere", away / "dangling.zip");
  for (const char* name : {"folder.zip", "folder-link.zip", "fifo.zip"}) {
    EXPECT_EQ(check(away / name), not_file) << name;
    EXPECT_EQ(check(away / name, WriteTarget::ExportFile), not_file) << name;
  }
  // A link to nothing is accepted like a new file, and so is a path whose folders do not exist
  // yet.
  for (const char* name : {"existing.zip", "dangling.zip", "new/folder/x.zip"}) EXPECT_EQ(check(away / name), "ok");
  fs::remove_all(away);
  // The attachments folder also lies in the data folder, yet the live-data text answers, so that
  // check has to come first.
  EXPECT_EQ(check(att, WriteTarget::ExportFolder), live_export);
  EXPECT_EQ(check(dir / "link-to-attachments", WriteTarget::ExportFolder), live_export);
  EXPECT_EQ(check("", WriteTarget::ExportFolder), not_folder);
  // A Markdown export goes nowhere in the data folder (here `dir`), however
  // the path reaches it; outside it, a folder that exists or not is fine.
  const std::string into_data = "Dữ liệu không hợp lệ: Không thể xuất Markdown vào thư mục dữ liệu của ứng dụng";
  const fs::path outside = fs::temp_directory_path() / ("orvane-export-" + new_id());
  fs::create_directories(outside / "plain");
  write_file(outside / "file.md", "x");
  fs::create_directory_symlink(dir.path(), outside / "link-to-data");
  struct Export {
    fs::path target;
    std::string answer;
  };
  // Within dir the data-folder text wins even for existing.zip, which is a file. Outside it,
  // file.md gets the text for a target that is not a folder.
  const Export exports[] = {
      {dir.path(), into_data},
      {dir / "folder.zip", into_data},
      {dir / "folder-link.zip", into_data},
      {dir / "md" / "new", into_data},
      {dir / "existing.zip", into_data},
      {outside / "link-to-data" / "md", into_data},
      {outside / "plain" / ".." / "link-to-data", into_data},
      {outside / "plain", "ok"},
      {outside / "new" / "md", "ok"},
      {outside / "file.md", not_folder},
  };
  for (const Export& e : exports) EXPECT_EQ(check(e.target, WriteTarget::ExportFolder), e.answer) << e.target;
  // remove_all deletes the link itself without following it, so the data folder behind
  // link-to-data is untouched.
  fs::remove_all(outside);
}

TEST_F(WriteTargetGuard, RefusesEveryPlaceInTheDataFolderForEveryKindHoweverItIsReached) {
  using repo::WriteTarget;
  const std::string backup = "Dữ liệu không hợp lệ: Không thể lưu backup vào thư mục dữ liệu của ứng dụng";
  const std::string zip = "Dữ liệu không hợp lệ: Không thể xuất file ZIP vào thư mục dữ liệu của ứng dụng";
  const std::string markdown = "Dữ liệu không hợp lệ: Không thể xuất Markdown vào thư mục dữ liệu của ứng dụng";
  // Lies outside the data folder, but some of the links made in it lead back inside.
  TempDir elsewhere;
  const fs::path data = dir.path();
  write_file(data / ".orvane-app-data-v1", "marker");
  write_file(data / "existing.zip", "x");
  fs::create_directories(data / "backups" / "safety");
  fs::create_directory_symlink(data, elsewhere / "to-data");
  fs::create_directory_symlink(data / "backups", elsewhere / "to-backups");
  fs::create_symlink(data / ".orvane-app-data-v1", elsewhere / "marker-link.zip");
  fs::create_directories(elsewhere / "out");

  // orvane.db.zip and attachments-old merely begin like live names, so they get the data-folder
  // text and not the live-data one. Most of these paths do not exist, which must not matter.
  // marker-link.zip is a link to a file, so the guard has to resolve the last part of a path too,
  // not just its folders.
  const fs::path inside[] = {
      data / ".orvane-app-data-v1",
      data / ".swap-marker.json",
      data / "backup.zip",
      data / "existing.zip",
      data / "orvane.db.zip",
      data / "backups" / "x.zip",
      data / "backups" / "safety" / "new" / "x.zip",
      data / "attachments-old" / "x.zip",
      elsewhere / "out" / ".." / "to-data" / "x.zip",
      elsewhere / "to-data" / ".orvane-app-data-v1",
      elsewhere / "to-backups" / "x.zip",
      elsewhere / "marker-link.zip",
      fs::path(data.string() + "/backups/../.swap-marker.json"),
  };
  for (const fs::path& p : inside) {
    EXPECT_EQ(check(p, WriteTarget::BackupFile), backup) << p;
    EXPECT_EQ(check(p, WriteTarget::ExportFile), zip) << p;
  }
  EXPECT_EQ(check(data, WriteTarget::ExportFolder), markdown);
  EXPECT_EQ(check(elsewhere / "to-data", WriteTarget::ExportFolder), markdown);
  EXPECT_EQ(check(elsewhere / "to-backups" / "md", WriteTarget::ExportFolder), markdown);
  // Climbs out of the data folder and comes back in through the folder's own name.
  EXPECT_EQ(check(data / ".." / data.filename() / "md", WriteTarget::ExportFolder), markdown);

  // Outside it, and a name that only begins like it, are fine.
  const std::string sibling = data.string() + "-old";
  // The path of this folder starts with the full text of the data path, so a plain string prefix
  // test would refuse it; whole path components have to be compared. It lies beside dir and not in
  // it, hence the removal by hand at the end.
  fs::create_directories(sibling);
  for (const fs::path& p : {elsewhere / "b.zip", elsewhere / "out" / "new" / "b.zip", fs::path(sibling) / "b.zip"}) {
    EXPECT_EQ(check(p, WriteTarget::BackupFile), "ok") << p;
    EXPECT_EQ(check(p, WriteTarget::ExportFile), "ok") << p;
  }
  EXPECT_EQ(check(elsewhere / "md", WriteTarget::ExportFolder), "ok");
  fs::remove_all(sibling);
}

}  // namespace
}  // namespace orvane::testing
