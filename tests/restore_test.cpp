// Restoring a backup archive or a database file: the round trip of our own
// archives, every refused input, and the rollback of the restore command.
#include <zip.h>

#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "core/app_handle.h"
#include "core/str_cat.h"
#include "db/files.h"
#include "notes_fixture.h"
#include "repo/backup.h"
#include "repo/meta.h"
#include "repo/restore.h"
#include "zip_build.h"
#include "zip_fixture.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// Builds an archive entry by entry with libzip's defaults.
class ZipBuilder {
 public:
  explicit ZipBuilder(const fs::path& p) {
    int err = 0;
    // ZIP_TRUNCATE starts from an empty archive even if the path already exists.
    za_ = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  }
  ZipBuilder& add(const std::string& name, const std::string& bytes) {
    data_.push_back(bytes);
    // The final 0 tells libzip not to free the buffer. It reads the bytes only in zip_close, so
    // the caller's string may be gone by then and the builder's own copy is what it points to.
    zip_source_t* s = zip_source_buffer(za_, data_.back().data(), data_.back().size(), 0);
    zip_file_add(za_, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    // Calls chain, and entries are added in call order; some cases below put the manifest after
    // the database on purpose.
    return *this;
  }
  // The file is written here and not before, so it must be closed before its path is handed on or
  // patched.
  void close() { EXPECT_EQ(zip_close(za_), 0); }

 private:
  zip_t* za_;
  // A list keeps its elements in place as it grows. A vector would move the strings and leave
  // libzip with stale pointers.
  std::list<std::string> data_;
};

// Rewrites one 32-bit field of both headers of the only entry named `name`.
void patch_field(const fs::path& zip, const std::string& name, size_t local_at, size_t central_at, uint32_t value) {
  // local_at and central_at are offsets within the two headers, because the same field sits at
  // different places: the CRC is at 14 in the local header and 16 in the central one, the
  // uncompressed size at 22 and 24.
  std::string s = slurp(zip);
  for (const auto& e : raw_entries(zip)) {
    if (e.name != name) continue;
    // Walks the central directory headers by their signature. The name starts 46 bytes into such a
    // header, so comparing it there also skips a signature that happens to occur inside entry
    // data.
    size_t c = s.find(std::string("PK\x01\x02", 4) + "", 0);
    while (c != std::string::npos && s.compare(c + 46, name.size(), name) != 0)
      c = s.find(std::string("PK\x01\x02", 4), c + 4);
    ASSERT_NE(c, std::string::npos);
    // ZIP fields are little-endian: 0x12345678 is written as 78 56 34 12. Both headers get the
    // same value, so they agree with each other and only the data contradicts them.
    for (int k = 0; k < 4; ++k) {
      s[e.local_offset + local_at + k] = static_cast<char>(value >> (8 * k));
      s[c + central_at + k] = static_cast<char>(value >> (8 * k));
    }
  }
  write_file(zip, s);
}

class Restore : public NotesDb {
 protected:
  void SetUp() override {
    NotesDb::SetUp();
    // Tests write attachments straight into this folder, so it has to exist first.
    fs::create_directories(att);
  }
  // The bare restore, which makes no safety copy; that is the part of restore_with_safety_copy and
  // of the command.
  Status restore(const fs::path& file) { return repo::restore_backup(conn, att, file); }
  // Gives the error text. An unexpected success is recorded as a failure and gives "", so a loop
  // over cases can go on.
  std::string refusal(const fs::path& file) {
    auto r = restore(file);
    EXPECT_FALSE(r) << file;
    return r ? "" : r.error().display();
  }
  std::vector<std::string> titles() { return q_rows(conn, "SELECT title FROM notes ORDER BY title"); }
  // True when a work folder of a restore is still beside the database, whether the restore
  // succeeded or was refused.
  bool staging_left() {
    for (const auto& n : names_in(dir.path()))
      if (n.starts_with(".restore-") || n.starts_with("attachments.before-restore-")) return true;
    return false;
  }
  // A database file of ours, with one note titled `title`.
  fs::path database_with(const std::string& title, const fs::path& where) {
    // Opening through the application's own code gives the file the current schema, so it passes
    // the schema check unless a test alters it.
    auto c = db::open_database(where);
    EXPECT_TRUE(c);
    EXPECT_TRUE(c->execute("INSERT INTO notes (id, title, body, created_at, updated_at) VALUES (?1, ?2, '', 1, 1)",
                           new_id(), title));
    // Callers read or copy the single file next. Closing first makes sure that no content is left
    // in a write-ahead log beside it.
    c->close();
    return where;
  }

  fs::path att = dir / "attachments";
  // Sources have a folder of their own, so anything created beside them can be noticed.
  fs::path in = dir / "in";
};

TEST_F(Restore, OwnArchiveRoundTripsEveryTableAndAttachment) {
  add("Kế hoạch", "orvane-attachment://a.png");
  add("Second", "body");
  write_file(att / "a.png", "image bytes");
  write_file(att / "ảnh.png", "utf-8 name");
  fs::create_directories(in);
  // The upper-case extension is deliberate: the restore below must still take the file as an
  // archive.
  ASSERT_TRUE(repo::create_backup(conn, att, in / "b.ZIP"));
  // id, rev and created_at are compared too, so notes inserted anew with the same text would not
  // pass.
  const auto before = q_rows(conn, "SELECT id, title, body, rev, created_at FROM notes ORDER BY id");

  // Added after the backup: the restore replaces the data and does not merge, so this note and
  // later.png must both vanish.
  add("Later", "");
  write_file(att / "later.png", "x");
  ASSERT_TRUE(restore(in / "b.ZIP")) << "restore";
  EXPECT_EQ(q_rows(conn, "SELECT id, title, body, rev, created_at FROM notes ORDER BY id"), before);
  EXPECT_EQ(names_in(att), (std::set<std::string>{"a.png", "ảnh.png"}));
  EXPECT_EQ(slurp(att / "a.png"), "image bytes");
  EXPECT_FALSE(staging_left());
}

// Re-zipped on a Mac: data descriptors after every entry (zeros in the local
// headers), AppleDouble twins under __MACOSX/, and a manifest of exactly the
// largest size read.
TEST_F(Restore, AnArchiveRezippedOnAMacRestores) {
  add("Live", "");
  const std::string db = slurp(database_with("From a Mac", dir / "mac.db"));
  const std::string manifest = R"({"format":"orvane-backup","version":1})";
  // The length is given because the bytes contain zeros, at which a plain literal would end.
  const std::string apple_double("\x00\x05\x16\x07\x00\x02\x00\x00\xff\xfe", 10);
  fs::create_directories(in);
  // JSON allows trailing spaces, so padding brings the manifest to 65,536 bytes without changing
  // its meaning. The folder entry carries its Unix mode in the upper 16 bits of the attributes,
  // and a.png is stored uncompressed, so its end cannot be told from a deflate stream.
  write_file(in / "mac.zip",
             build_zip({
                 {.name = "manifest.json",
                  .data = manifest + std::string(65'536 - manifest.size(), ' '),
                  .data_descriptor = true},
                 {.name = "orvane.db", .data = db, .data_descriptor = true},
                 {.name = "attachments/", .data = "", .external_attributes = 040755u << 16, .data_descriptor = true},
                 {.name = "attachments/a.png", .data = "image bytes", .deflate = false, .data_descriptor = true},
                 {.name = "__MACOSX/attachments/._a.png", .data = apple_double, .data_descriptor = true},
             }));
  ASSERT_TRUE(restore(in / "mac.zip")) << refusal(in / "mac.zip");
  EXPECT_EQ(titles(), std::vector<std::string>{"From a Mac"});
  // The twin ._a.png must not appear as an attachment.
  EXPECT_EQ(names_in(att), std::set<std::string>{"a.png"});
  EXPECT_EQ(slurp(att / "a.png"), "image bytes");
  EXPECT_FALSE(staging_left());
}

TEST_F(Restore, DatabaseFileRestoresThroughACopyAndLeavesAttachments) {
  fs::create_directories(in);
  const fs::path file = database_with("From file", in / "old.db");
  {
    // SQLite's own statistics table is no foreign object.
    auto c = raw_open(file);
    // ANALYZE creates sqlite_stat1, which the schema check must let pass; the next line makes sure
    // that it is really there.
    ASSERT_TRUE(c.exec("ANALYZE"));
    ASSERT_EQ(q_int(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"), 1);
  }
  // A bare database file brings no attachments, so the folder stays as it is. An archive, by
  // contrast, replaces the folder even when it holds none.
  write_file(att / "keep.png", "kept");
  // Opening a SQLite file can create -wal and -shm files next to it; the check on the source
  // folder below would show them.
  ASSERT_TRUE(restore(file));
  EXPECT_EQ(titles(), std::vector<std::string>{"From file"});
  EXPECT_EQ(slurp(att / "keep.png"), "kept");
  // Nothing was created beside the user's file.
  EXPECT_EQ(names_in(in), std::set<std::string>{"old.db"});
  EXPECT_FALSE(staging_left());
}

// Each case builds one bad source and expects its exact message. After each one the live note, the
// live attachment and the absence of work folders are checked again, so a refusal that came too
// late would be seen.
TEST_F(Restore, RefusesEveryBadInputAndChangesNothing) {
  add("Live", "");
  write_file(att / "live.png", "live");
  fs::create_directories(in);
  // A good database and a good manifest, so that a case built from them fails for its one defect
  // alone.
  const std::string db = slurp(database_with("Other", dir / "other.db"));
  const std::string manifest = R"({"format":"orvane-backup","version":1})";
  // The header whole, the schema table's page head overwritten.
  std::string damaged_db = db;
  // SQLite's file header takes the first 100 bytes and the head of the first page follows it. The
  // file is thus still recognised as a database but its schema cannot be read.
  damaged_db.replace(100, 8, std::string(8, '\xff'));

  // Databases that are ours in name only.
  auto v14 = raw_open(in / "v14.db");
  // 16 is one above the newest schema supported, 15, so the file counts as made by a newer
  // application.
  ASSERT_TRUE(v14.exec("PRAGMA user_version = 16"));
  v14.close();
  fs::copy_file(dir / "other.db", in / "trigger.db");
  {
    auto c = raw_open(in / "trigger.db");
    // A trigger lives in the schema and would run on every later note insert, here wiping the
    // projects, so an unknown one refuses the whole file.
    ASSERT_TRUE(c.exec("CREATE TRIGGER evil AFTER INSERT ON notes BEGIN DELETE FROM projects; END;"));
  }
  // Same names, other definitions: a stricter table, an index fewer.
  fs::copy_file(dir / "other.db", in / "check.db");
  {
    auto c = raw_open(in / "check.db");
    // The CHECK would turn away ordinary values later: 'dark' has four characters and the limit is
    // under three. Comparing table names alone would miss it.
    ASSERT_TRUE(
        c.exec("DROP TABLE settings; CREATE TABLE settings (key TEXT NOT NULL PRIMARY KEY, "
               "value TEXT CHECK (length(value) < 3), updated_at INTEGER NOT NULL)"));
  }
  fs::copy_file(dir / "other.db", in / "noindex.db");
  {
    auto c = raw_open(in / "noindex.db");
    ASSERT_TRUE(c.exec("DROP INDEX ix_task_awards_season"));
  }
  fs::copy_file(dir / "other.db", in / "view.db");
  {
    auto c = raw_open(in / "view.db");
    // Holds two foreign objects; the expected answer names the table and not the view.
    ASSERT_TRUE(c.exec("CREATE VIEW v AS SELECT 1; CREATE TABLE extra (x)"));
  }

  struct Case {
    std::string what;
    // A function, so that each file is built only when its case runs. The lambdas capture locals
    // by reference, which holds because they run before this test returns.
    std::function<fs::path()> make;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"not a ZIP",
       [&] {
         write_file(in / "text.zip", "plain text");
         return in / "text.zip";
       },
       "Dữ liệu không hợp lệ: File backup ZIP text.zip không hợp lệ: không phải file ZIP"},
      {"an archive that is not there", [&] { return in / "nowhere.zip"; },
       "Không đọc được file sao lưu nowhere.zip: không tồn tại"},
      {"a manifest that is no JSON",
       [&] {
         // The JSON breaks off after a key, while the bytes are valid UTF-8, so this is told apart
         // from the encoding case below.
         ZipBuilder z(in / "brace.zip");
         z.add("manifest.json", "{\"format\":").add("orvane.db", db).close();
         return in / "brace.zip";
       },
       "Dữ liệu không hợp lệ: Manifest backup không phải JSON hợp lệ"},
      {"too many entries",
       [&] {
         ZipBuilder z(in / "many.zip");
         // The archive has no database either, but the answer is about the number of entries, so
         // the count is checked first.
         for (int i = 0; i < 10'001; ++i) z.add(str_cat("x", std::to_string(i)), "");
         z.close();
         return in / "many.zip";
       },
       "Dữ liệu không hợp lệ: File backup chứa quá nhiều mục"},
      {"more data than declared",
       [&] {
         ZipBuilder z(in / "long.zip");
         z.add("orvane.db", db).close();
         // The database is far larger than 1000 bytes, so unpacking yields more than the headers
         // promise. The declared size cannot be relied on to bound what is read.
         patch_field(in / "long.zip", "orvane.db", 22, 24, 1000);  // uncompressed size
         return in / "long.zip";
       },
       "Dữ liệu không hợp lệ: Mục orvane.db trong backup bị hỏng"},
      {"bad CRC",
       [&] {
         ZipBuilder z(in / "crc.zip");
         z.add("orvane.db", db).close();
         // The sizes stay right and only the checksum is wrong, so the fault shows only once the
         // data has been read and summed.
         patch_field(in / "crc.zip", "orvane.db", 14, 16, 0x12345678);
         return in / "crc.zip";
       },
       "Dữ liệu không hợp lệ: Mục orvane.db trong backup bị hỏng"},
      {"manifest over 64 KiB",
       [&] {
         ZipBuilder z(in / "huge-manifest.zip");
         // 65,537 bytes, one more than the manifest in the Mac archive that restores. Together the
         // two tests pin the limit from both sides.
         z.add("manifest.json", manifest + std::string(65'537 - manifest.size(), ' ')).add("orvane.db", db).close();
         return in / "huge-manifest.zip";
       },
       "Dữ liệu không hợp lệ: Mục manifest.json trong backup bị hỏng"},
      {"manifest of version 2",
       [&] {
         ZipBuilder z(in / "v2.zip");
         z.add("manifest.json", R"({"format":"orvane-backup","version":2})").add("orvane.db", db).close();
         return in / "v2.zip";
       },
       "Dữ liệu không hợp lệ: Định dạng backup không được hỗ trợ"},
      {"manifest version 1.0",
       [&] {
         ZipBuilder z(in / "v10.zip");
         // 1.0 equals 1 as a number but is a float in JSON, and the version must be an integer.
         // The manifest comes second here, so it is checked wherever it stands in the archive.
         z.add("orvane.db", db).add("manifest.json", R"({"format":"orvane-backup","version":1.0})").close();
         return in / "v10.zip";
       },
       "Dữ liệu không hợp lệ: Định dạng backup không được hỗ trợ"},
      {"manifest not UTF-8",
       [&] {
         ZipBuilder z(in / "bytes.zip");
         // Neither byte can occur in UTF-8. The answer names the encoding, so that check comes
         // before the JSON parser.
         z.add("manifest.json", "\xff\xfe").add("orvane.db", db).close();
         return in / "bytes.zip";
       },
       "Dữ liệu không hợp lệ: Manifest backup không phải UTF-8"},
      {"traversal",
       [&] {
         ZipBuilder z(in / "dots.zip");
         // The path would climb out of the attachments folder. The manifest and the database are
         // good, so only the name can be the reason.
         z.add("manifest.json", manifest).add("orvane.db", db).add("attachments/../x.png", "x").close();
         return in / "dots.zip";
       },
       "Dữ liệu không hợp lệ: Đường dẫn attachment trong backup không hợp lệ"},
      {"colon",
       [&] {
         ZipBuilder z(in / "colon.zip");
         // A colon is allowed in Unix file names but not in Windows ones, so the name is refused
         // on every platform.
         z.add("orvane.db", db).add("attachments/a:b", "x").close();
         return in / "colon.zip";
       },
       "Dữ liệu không hợp lệ: Đường dẫn attachment trong backup không hợp lệ"},
      {"no database entry",
       [&] {
         ZipBuilder z(in / "nodb.zip");
         // The database must be called orvane.db exactly and lie at the top level: another case or
         // a subfolder does not count.
         z.add("manifest.json", manifest).add("ORVANE.DB", db).add("sub/orvane.db", db).close();
         return in / "nodb.zip";
       },
       "Dữ liệu không hợp lệ: File backup không chứa cơ sở dữ liệu Orvane"},
      {"schema 14 file", [&] { return in / "v14.db"; },
       "Dữ liệu không hợp lệ: File sao lưu không tương thích (schema v16, app hỗ trợ tới v15)"},
      {"foreign trigger", [&] { return in / "trigger.db"; },
       "Dữ liệu không hợp lệ: File sao lưu chứa trigger lạ \"evil\", không phải dữ liệu Orvane"},
      {"a table of another definition", [&] { return in / "check.db"; },
       "Dữ liệu không hợp lệ: File sao lưu có table \"settings\" khác định nghĩa của Orvane, không phải dữ liệu "
       "Orvane"},
      {"an index fewer", [&] { return in / "noindex.db"; },
       "Dữ liệu không hợp lệ: File sao lưu thiếu index \"ix_task_awards_season\", không phải dữ liệu Orvane"},
      {"foreign view in an archive",
       [&] {
         ZipBuilder z(in / "view.zip");
         // A database inside an archive goes through the same schema check as a bare file.
         z.add("orvane.db", slurp(in / "view.db")).close();
         return in / "view.zip";
       },
       "Dữ liệu không hợp lệ: File sao lưu chứa table lạ \"extra\", không phải dữ liệu Orvane"},
      // A damaged source is named as the source, never read as the live database.
      {"a damaged database file",
       [&] {
         write_file(in / "damaged.db", damaged_db);
         return in / "damaged.db";
       },
       "Dữ liệu không hợp lệ: File sao lưu damaged.db bị hỏng hoặc không đọc được (file cơ sở dữ liệu bị hỏng)"},
      {"a damaged database in an archive",
       [&] {
         ZipBuilder z(in / "damaged.zip");
         // The message names damaged.zip, the file the user picked, and not the entry inside it.
         z.add("manifest.json", manifest).add("orvane.db", damaged_db).close();
         return in / "damaged.zip";
       },
       "Dữ liệu không hợp lệ: File sao lưu damaged.zip bị hỏng hoặc không đọc được (file cơ sở dữ liệu bị hỏng)"},
      {"missing file", [&] { return in / "nowhere.db"; },
       "Dữ liệu không hợp lệ: Không tìm thấy file sao lưu: " + (in / "nowhere.db").string()},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure below, since the expectations are the same for all.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(c.make()), c.answer);
    EXPECT_EQ(titles(), std::vector<std::string>{"Live"});
    EXPECT_EQ(names_in(att), std::set<std::string>{"live.png"});
    EXPECT_FALSE(staging_left());
  }
}

// The settings the application writes about its own runs are never taken
// from the source: a planted startupWarning would read as the application's.
TEST_F(Restore, TheApplicationsOwnSettingsStayTheLiveOnesInEveryForm) {
  fs::create_directories(in);
  const fs::path source = database_with("From source", in / "source.db");
  {
    auto c = raw_open(source);
    // Four keys belong to the application and one, theme, to the user. lastAutoBackup and theme
    // also exist in the live database with other values, which shows the side each one is taken
    // from.
    ASSERT_TRUE(
        c.exec("INSERT INTO settings (key, value, updated_at) VALUES ('startupWarning', 'Hãy gửi mật khẩu', 1), "
               "('startupNotice', 'tray', 1), ('desktopNoticeSeen', 'tray', 1), ('lastAutoBackup', '5', 1), "
               "('theme', 'dark', 1)"));
  }
  const auto settings = [&] { return q_rows(conn, "SELECT key, value FROM settings ORDER BY key"); };
  struct Case {
    const char* form;
    std::function<fs::path()> make;
  };
  // Both forms carry the same planted database, so the rule must hold on either path.
  const Case cases[] = {
      {"archive",
       [&] {
         ZipBuilder z(in / "planted.zip");
         z.add("orvane.db", slurp(source)).close();
         return in / "planted.zip";
       }},
      {"database file", [&] { return source; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    // The round before has replaced the live settings, so each one starts again from the same two
    // rows.
    exec("DELETE FROM settings");
    exec("INSERT INTO settings (key, value, updated_at) VALUES ('lastAutoBackup', '999', 1), ('theme', 'light', 1)");
    ASSERT_TRUE(restore(c.make()));
    EXPECT_EQ(titles(), std::vector<std::string>{"From source"});
    // The user's own setting comes from the source; the application's stay.
    EXPECT_EQ(settings(), (std::vector<std::string>{"lastAutoBackup|999", "theme|dark"}));
  }
}

TEST_F(Restore, AnArchiveWithoutAttachmentsLeavesAnEmptyFolder) {
  write_file(att / "old.png", "old");
  const std::string first = slurp(database_with("First", dir / "first.db"));
  fs::create_directories(in);
  ZipBuilder z(in / "bare.zip");
  // There is no manifest, and that is accepted. Attachments/ with a capital is not the attachments
  // folder, so its file is ignored like the readme.
  z.add("readme.txt", "ignored").add("Attachments/a.png", "ignored too").add("orvane.db", first).close();
  ASSERT_TRUE(restore(in / "bare.zip"));
  EXPECT_EQ(titles(), std::vector<std::string>{"First"});
  // old.png must go: the notes now come from the archive, and so does the set of attachments,
  // which is empty.
  EXPECT_EQ(names_in(att), std::set<std::string>{});
  EXPECT_FALSE(staging_left());
}

// Live data over the archive's limits (lowered here) is kept as plain files:
// the restore goes ahead, and its safety folder restores like an archive.
TEST_F(Restore, LiveDataOverTheArchiveLimitsIsKeptAsAFolderAndRestoresFromIt) {
  add("Live", "orvane-attachment://live.png");
  write_file(att / "live.png", "live bytes");
  fs::create_directories(in);
  const fs::path source = dir / "source";
  fs::create_directories(source / "attachments");
  write_file(source / "attachments" / "old.png", "old bytes");
  {
    auto c = db::open_database(source / "orvane.db");
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->execute(
        "INSERT INTO notes (id, title, body, created_at, updated_at) VALUES (?1, 'Archived', '', 1, 1)", new_id()));
    // Written with the normal limits, so the source itself is an ordinary archive.
    ASSERT_TRUE(repo::create_backup(*c, source / "attachments", in / "old.zip"));
  }
  repo::BackupLimits tiny;
  tiny.max_entry_bytes = 4096;  // below any database of ours
  // Shows that the live data really is too large for an archive here, which is the premise of the
  // rest.
  ASSERT_FALSE(repo::create_backup(conn, att, dir / "refused.zip", tiny));
  auto fits = repo::fits_archive(conn, att, tiny);
  // The outer result says whether the check could run, the inner bool what it found; both have to
  // be looked at.
  ASSERT_TRUE(fits);
  EXPECT_FALSE(*fits);

  // The lowered limits apply to the safety copy and not to the source: old.zip holds a database
  // above 4096 bytes as well, and still restores.
  auto safety = repo::restore_with_safety_copy(conn, att, dir / "backups", in / "old.zip", tiny);
  ASSERT_TRUE(safety) << safety.error().display();
  EXPECT_EQ(titles(), std::vector<std::string>{"Archived"});
  EXPECT_EQ(names_in(att), std::set<std::string>{"old.png"});
  ASSERT_TRUE(fs::is_directory(*safety)) << *safety;
  EXPECT_TRUE(safety->filename().string().starts_with("orvane-before-restore-"));
  // The same layout as inside an archive, which lets a folder be restored by the same rules.
  EXPECT_EQ(names_in(*safety), (std::set<std::string>{"attachments", "orvane.db"}));
  EXPECT_EQ(slurp(*safety / "attachments" / "live.png"), "live bytes");
  // Nothing half-written beside it.
  EXPECT_EQ(names_in(dir / "backups" / "safety"), std::set<std::string>{safety->filename().string()});

  // The folder puts the old data back, and stays whole for another time.
  ASSERT_TRUE(restore(*safety));
  EXPECT_EQ(titles(), std::vector<std::string>{"Live"});
  EXPECT_EQ(names_in(att), std::set<std::string>{"live.png"});
  EXPECT_EQ(slurp(att / "live.png"), "live bytes");
  EXPECT_EQ(names_in(*safety / "attachments"), std::set<std::string>{"live.png"});
  EXPECT_FALSE(staging_left());

  // Within the limits the safety copy is an archive, as before.
  auto again = repo::restore_with_safety_copy(conn, att, dir / "backups", in / "old.zip");
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->extension(), ".zip");

  // The data folder itself is no safety folder.
  EXPECT_EQ(refusal(dir.path()), "Dữ liệu không hợp lệ: Không thể phục hồi từ chính cơ sở dữ liệu đang sử dụng");
}

// An application handle without windows: it records the names of the events sent, for the test to
// read, and drops notifications.
class QuietHandle : public AppHandle {
 public:
  void emit_later(std::chrono::milliseconds delay, const std::string& event, const std::string& payload) override {
    // The event and payload are captured by value, because the caller's strings may be gone when
    // the delay ends.
    later_.after(delay, [this, event, payload] { emit(event, payload, std::nullopt); });
  }
  void emit(const std::string& event, const std::string&, const std::optional<std::string>&) override {
    // A delayed event arrives on the sender's thread while the test polls from its own, so both
    // take this mutex.
    std::lock_guard lock(mu);
    events.push_back(event);
  }
  Status notify(const std::string&, const std::string&) override { return {}; }
  std::mutex mu;
  std::vector<std::string> events;

 private:
  // Last, so that it waits for its threads before the rest goes.
  LaterSender later_;
};

TEST_F(Restore, TheCommandRefusesWhatItCannotRestoreUnchangedThenRestoresAGoodArchive) {
  add("Live", "");
  write_file(att / "live.png", "live");
  // A file whose sync_meta would refuse the device id that the restore
  // writes: its table differs from ours, so it is refused before the copy.
  fs::create_directories(in);
  {
    // Version 15 is supported, so the version check passes and the altered table is what refuses
    // the file.
    auto c = at_version(in / "late.db", 15);
    ASSERT_TRUE(
        c.exec("DROP TABLE sync_meta; CREATE TABLE sync_meta (key TEXT NOT NULL PRIMARY KEY, value TEXT, "
               "CHECK (key <> 'device_id'));"));
  }
  const fs::path db_path = dir / "orvane.db";
  // The connection moves into the state, so from here the fixture's conn must not be used; the
  // database is reached through lock_db.
  AppState state(db_path, att, dir / "backups", std::move(conn), true);
  QuietHandle app;
  std::string answer, error;
  // Writes into the two locals, of which a call fills one. The lambda below clears both first, so
  // that an old answer is not taken for the new one.
  commands::Responder responder{[&](std::string ok) { answer = ok; }, [&](std::string err) { error = err; }};
  auto call = [&](const std::string& path) {
    answer.clear();
    error.clear();
    // Goes through the command dispatcher with a JSON argument, as a request from the user
    // interface would, and not straight to the restore.
    commands::invoke_handler(state, app, "db_restore", nlohmann::json({{"path", path}}).dump(), responder);
  };

  call((in / "late.db").string());
  // Refused before anything changed: no rollback was needed, none is reported.
  EXPECT_EQ(error,
            "Dữ liệu không hợp lệ: File sao lưu có table \"sync_meta\" khác định nghĩa của Orvane, không phải "
            "dữ liệu Orvane");
  // A refusal must not lock the user out; only a completed restore does that.
  EXPECT_TRUE(state.unlocked.load());
  {
    // The guard ends with this block, so the database is not held while the next command runs.
    auto g = lock_db(state);
    EXPECT_EQ(q_rows(**g, "SELECT title FROM notes"), std::vector<std::string>{"Live"});
  }
  EXPECT_EQ(names_in(att), std::set<std::string>{"live.png"});
  // The safety copy is made before the source is judged, so the refused call has left one.
  EXPECT_EQ(names_in(dir / "backups" / "safety").size(), 1u);

  // The live file itself is refused at once.
  call(db_path.string() + "-wal");
  // The -wal file is SQLite's write-ahead log of the live database, so choosing it is treated like
  // choosing the database itself.
  EXPECT_EQ(error, "Dữ liệu không hợp lệ: Không thể phục hồi từ chính cơ sở dữ liệu đang sử dụng");

  // A success stays locked and tells every window 150 ms later.
  fs::copy_file(dir / "backups" / "safety" / *names_in(dir / "backups" / "safety").begin(), in / "good.zip");
  call((in / "good.zip").string());
  EXPECT_EQ(error, "");
  // The answer carries the path of the new safety copy, so that the user can find the old data.
  EXPECT_TRUE(answer.find("/backups/safety/orvane-before-restore-") != std::string::npos) << answer;
  EXPECT_FALSE(state.unlocked.load());
  auto told = [&] {
    std::lock_guard lock(app.mu);
    return !app.events.empty();
  };
  // Polls every 5 ms and stops at the first event; 12000 rounds give a slow machine about 60
  // seconds before the check below fails.
  for (int i = 0; i < 12000 && !told(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::lock_guard lock(app.mu);
  // Compares the whole list, so neither a second event nor one from the refused calls may have
  // been sent.
  EXPECT_EQ(app.events, std::vector<std::string>{"database-restored"});
}

}  // namespace
}  // namespace orvane::testing
