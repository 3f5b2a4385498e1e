// The attachment guard: only flat names of regular files inside the
// attachments folder resolve, however the address is spelled.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "shell/asset_scheme.h"
#include "shell/attachment_guard.h"
#include "shell/dialog_answers.h"

namespace orvane::shell {
namespace {

namespace fs = std::filesystem;

// Builds a small tree for each test, with links that stay in the attachments folder and links that
// leave it. The process id and the test name keep tests that run at the same time apart.
class AttachmentGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("orvane-attach-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same name left behind; creating a link that already
    // exists would throw.
    fs::remove_all(root_);
    // Must come before the writes, since an output stream does not create folders and write() does
    // not report a failure.
    fs::create_directories(root_ / "data" / "attachments" / "sub");
    write(root_ / "data" / "attachments" / "a b.png", "img");
    write(root_ / "data" / "attachments" / "sub" / "inner.png", "inner");
    write(root_ / "data" / "orvane.db", "db");
    write(root_ / "secret.txt", "secret");
    fs::create_symlink(root_ / "secret.txt", root_ / "data" / "attachments" / "out.png");
    fs::create_symlink(root_ / "data" / "orvane.db", root_ / "data" / "attachments" / "db.png");
    fs::create_symlink(root_ / "data" / "attachments" / "a b.png", root_ / "data" / "attachments" / "alias.png");
  }
  void TearDown() override { fs::remove_all(root_); }
  // The temporary stream closes at the end of the statement, so the text is in the file before
  // anyone reads it.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  fs::path dir() const { return root_ / "data" / "attachments"; }
  fs::path root_;
};

TEST_F(AttachmentGuard, ServesFlatNamesInsideTheFolder) {
  auto hit = resolve_attachment(dir(), "a%20b.png");
  ASSERT_TRUE(hit);
  // Compared in canonical form because the temp folder may itself be reached through a link.
  EXPECT_EQ(*hit, fs::canonical(dir() / "a b.png"));
  // A link inside the folder to a file of the folder is still that file.
  ASSERT_TRUE(resolve_attachment(dir(), "alias.png"));
}

TEST_F(AttachmentGuard, RefusesEverythingElse) {
  // Escapes are tried in both cases and for the dots, the slash and the backslash, so a check made
  // only before decoding would let some through. "%zz" is not a valid escape.
  for (std::string_view name : std::array<std::string_view, 17>{
           "",
           ".",
           "..",
           "../orvane.db",
           "..%2Forvane.db",
           "..%2forvane.db",
           "%2E%2E%2Forvane.db",
           "sub/inner.png",
           "sub%2Finner.png",
           "..%5Corvane.db",
           "%2Fetc%2Fpasswd",
           "/etc/passwd",
           "out.png",  // symlink leading out of the folder
           "db.png",   // symlink to the database beside the folder
           "sub",      // a folder, not a file
           "missing.png",
           "bad%zz",
       })
    EXPECT_FALSE(resolve_attachment(dir(), name)) << name;
  // The length is given because a view made from the bare literal would end at the zero byte and
  // test just "a".
  EXPECT_FALSE(resolve_attachment(dir(), std::string_view("a\0b", 3)));
  EXPECT_FALSE(resolve_attachment(dir(), "a%00b.png"));
  EXPECT_FALSE(resolve_attachment(root_ / "no-such-folder", "a%20b.png"));
}

TEST_F(AttachmentGuard, DialogAnswersAreTakenInOrder) {
  auto file = root_ / "answers.json";
  write(file, R"(["/tmp/a.zip", null, ["/x/1.md", "/x/2.md"]])");
  // Each call uses up one entry: three answers, then "null" once the list is empty. The list comes
  // back without the space after its comma.
  for (std::string_view expected : {R"("/tmp/a.zip")", "null", R"(["/x/1.md","/x/2.md"])", "null"}) {
    auto answer = take_dialog_answer(file);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, expected);
  }
  // A missing file counts as no answer left, not as an error.
  EXPECT_EQ(*take_dialog_answer(root_ / "none.json"), "null");
  write(file, R"({"not": "a list"})");
  EXPECT_FALSE(take_dialog_answer(file));
  // Valid JSON in a list, but a number is no possible answer.
  write(file, R"([42])");
  EXPECT_FALSE(take_dialog_answer(file));
}

// The last extension decides, so "a.png.exe" is no image, and "png" without a dot has no
// extension.
TEST(AttachmentMime, ByExtensionInAnyCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.png", "image/png"},
      {"a.JPG", "image/jpeg"},
      {"a.Jpeg", "image/jpeg"},
      {"a.svg", "image/svg+xml"},
      {"a.ico", "image/x-icon"},
      {"a.webp", "image/webp"},
      {"a.txt", "application/octet-stream"},
      {"png", "application/octet-stream"},
      {"a.png.exe", "application/octet-stream"},
  };
  for (const auto& [file, mime] : cases) EXPECT_EQ(attachment_mime(file), mime) << file;
}

}  // namespace
}  // namespace orvane::shell
