#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <set>

#include "core/ids.h"
#include "notes_fixture.h"
#include "repo/attachments.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

class AttachmentsTest : public NotesDb {
 protected:
  // The base runs first because `dir` comes from it. Only `src` is created: `att` stays absent so
  // that the tests can see whether a refused import creates it and how the cleanup treats a
  // missing folder.
  void SetUp() override {
    NotesDb::SetUp();
    att = dir / "attachments";
    src = dir / "src";
    fs::create_directories(src);
  }
  fs::path file(const fs::path& p, size_t bytes, char fill = 'x') {
    std::ofstream(p, std::ios::binary) << std::string(bytes, fill);
    return p;
  }
  // A file in the attachments folder, `age_days` old by modification time.
  void stored(const std::string& name, double age_days = 30) {
    fs::create_directories(att);
    file(att / name, 3);
    struct utimbuf t {};
    // `now` is in milliseconds and utime takes seconds, hence the division. The age is counted
    // back from the test's `now`, not from the real time, so a file of 6.9 days is exactly that
    // old to the cleanup.
    t.actime = t.modtime = static_cast<time_t>((now - age_days * 86'400'000) / 1000);
    ASSERT_EQ(utime((att / name).c_str(), &t), 0);
  }
  std::set<std::string> names() {
    std::set<std::string> out;
    std::error_code ec;
    // With an error code the iterator does not throw for a missing folder but starts at its end,
    // so the result is an empty set.
    for (auto& e : fs::directory_iterator(att, ec)) out.insert(e.path().filename().string());
    return out;
  }
  fs::path att, src;
};

TEST_F(AttachmentsTest, ImportChecks) {
  // A folder with an image name: the extension passes, so the refusal must come from the check
  // that the source is a regular file.
  fs::create_directories(src / "x.png");
  file(src / "scan.tiff", 10);
  file(src / "README", 10);
  file(src / "dot.", 10);
  file(src / ".png", 10);
  file(src / "exact.png", repo::kAttachmentMaxBytes);
  file(src / "over.png", repo::kAttachmentMaxBytes + 1);
  const std::string missing = "Dữ liệu không hợp lệ: Tệp ảnh không tồn tại hoặc không đọc được";
  const std::string ext = "Dữ liệu không hợp lệ: Chỉ hỗ trợ PNG, JPG, GIF, WebP, BMP và AVIF.";
  struct Case {
    std::string source;
    std::string error;
  } cases[] = {
      {(src / "x.png").string(), missing},
      {(src / "nothing.png").string(), missing},
      {(src / "scan.tiff").string(), ext},
      {(src / "README").string(), ext},
      {(src / "dot.").string(), ext},
      {(src / ".png").string(), ext},
      {(src / "over.png").string(), "Dữ liệu không hợp lệ: Ảnh không được lớn hơn 20 MB"},
  };
  for (const auto& c : cases) {
    auto r = repo::import_attachment(att, c.source);
    ASSERT_FALSE(r.has_value()) << c.source;
    EXPECT_EQ(r.error().display(), c.error) << c.source;
  }
  EXPECT_FALSE(fs::exists(att));  // nothing was created on a refusal

  struct Good {
    std::string name;
    std::string ext;
  } goods[] = {{"Photo.PNG", "png"}, {"a.jpeg", "jpeg"}, {"b.JpG", "jpg"},   {"c.Gif", "gif"},
               {"d.webp", "webp"},   {"e.BMP", "bmp"},   {"f.avif", "avif"}, {"g.x.png", "png"}};
  for (const auto& g : goods) {
    file(src / g.name, 5, 'q');
    auto link = repo::import_attachment(att, (src / g.name).string());
    ASSERT_TRUE(link.has_value()) << g.name << ": " << link.error().display();
    const std::string scheme = "orvane-attachment://";
    ASSERT_EQ(link->substr(0, scheme.size()), scheme);
    std::string name = link->substr(scheme.size());
    EXPECT_TRUE(is_uuid_v7(name.substr(0, 36))) << name;
    // The extension is the part after the last dot in lower case, so "g.x.png" gives ".png". It is
    // not unified otherwise: "jpeg" stays "jpeg".
    EXPECT_EQ(name.substr(36), "." + g.ext);
    std::ifstream in(att / name, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "qqqqq");
  }
  auto exact = repo::import_attachment(att, (src / "exact.png").string());
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(fs::file_size(att / exact->substr(20)), repo::kAttachmentMaxBytes);
}

TEST_F(AttachmentsTest, FailedCopyLeavesNothing) {
  // A link named like an image to a file that cannot be read (EIO at offset 0).
  fs::create_symlink("/proc/self/mem", src / "mem.png");
  auto r = repo::import_attachment(att, (src / "mem.png").string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display().rfind("Lỗi tệp: ", 0), 0u) << r.error().display();
  EXPECT_TRUE(names().empty());

  // More bytes than allowed (a file that grew after its size was checked).
  file(src / "grow.png", 100);
  auto to = dir / "copy.png";
  // The cap of 50 is checked against the bytes really copied, and the part already written is
  // removed. The message speaks of 20 MB whatever cap is passed. A cap equal to the size, as
  // below, is enough.
  auto c = repo::copy_file_at_most(src / "grow.png", to, 50);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().display(), "Dữ liệu không hợp lệ: Ảnh không được lớn hơn 20 MB");
  EXPECT_FALSE(fs::exists(to));
  ASSERT_TRUE(repo::copy_file_at_most(src / "grow.png", to, 100).has_value());
  EXPECT_EQ(fs::file_size(to), 100u);
}

TEST_F(AttachmentsTest, CleanupKeepsReferencedAndYoungFiles) {
  // value_or(-1) keeps a failure apart from a count of zero, which is the answer wanted here.
  EXPECT_EQ(repo::remove_unused_attachments(conn, att).value_or(-1), 0);  // no folder
  fs::create_directories(att);
  EXPECT_EQ(repo::remove_unused_attachments(conn, att).value_or(-1), 0);  // empty folder

  stored("keep-paren.png");
  stored("keep-space.png");
  stored("keep-end.png");
  stored("keep-trash.png");
  stored("keep-archived.png");
  stored("keep-raw.png");
  stored("case.png");
  stored("orphan.png");
  stored("my pic.png");
  stored("young.png", 6.9);
  stored("\xff\xfe.png");  // not UTF-8: never touched
  fs::create_directories(att / "sub");
  // No note row at all yet: nothing is deleted.
  EXPECT_EQ(repo::remove_unused_attachments(conn, att).value_or(-1), 0);
  // Eleven files and the folder "sub". With no notes at all every file looks unused, and the
  // cleanup must not take that as leave to empty the folder.
  EXPECT_EQ(names().size(), 12u);

  add("a", "![x](orvane-attachment://keep-paren.png) and orvane-attachment://keep-space.png more");
  // Links with an empty or odd name come before the good one, so the search has to go on after
  // them to find keep-end.png.
  add("b", "orvane-attachment:// orvane-attachment:///x orvane-attachment://ưkeep orvane-attachment://keep-end.png");
  auto trashed = add("c", "orvane-attachment://keep-trash.png");
  auto archived = add("d", "orvane-attachment://keep-archived.png");
  // None of these three protects its file. The scheme and the name are compared with case, and a
  // name ends at a space, so the last link refers to "my". That makes the three removals:
  // orphan.png, case.png and "my pic.png".
  add("e", "ORVANE-ATTACHMENT://orphan.png orvane-attachment://CASE.png orvane-attachment://my pic.png");
  add("f", "\xff\xfe\xc3 orvane-attachment://keep-raw.png");  // bytes that are not UTF-8 before the link
  // Notes in the trash or the archive can come back, so their links still count.
  ASSERT_TRUE(repo::delete_note(conn, trashed.id).has_value());
  ASSERT_TRUE(repo::set_note_archived(conn, archived.id, true).has_value());

  auto removed = repo::remove_unused_attachments(conn, att);
  ASSERT_TRUE(removed.has_value()) << removed.error().display();
  EXPECT_EQ(*removed, 3);
  std::set<std::string> want = {"keep-paren.png", "keep-space.png",    "keep-end.png",
                                "keep-trash.png", "keep-archived.png", "keep-raw.png",
                                "young.png",      "\xff\xfe.png",      "sub"};
  EXPECT_EQ(names(), want);

  // Past its grace period the young file goes too; a purged note's file follows.
  now += 86'400'000;
  // The file's time stays while the clock moves on a day, so young.png is now 7.9 days old.
  // Together with keep-trash.png, whose note row is deleted next, that gives the two removals.
  clock::set_fixed(now);
  exec("DELETE FROM notes WHERE id = '" + trashed.id + "'");
  removed = repo::remove_unused_attachments(conn, att);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, 2);
  EXPECT_FALSE(names().count("young.png"));
  EXPECT_FALSE(names().count("keep-trash.png"));
}

}  // namespace
}  // namespace orvane::testing
