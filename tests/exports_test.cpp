// The notes export: file names, content, the folder form with its counters
// and the ZIP form with its temporary file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "notes_fixture.h"
#include "repo/backup.h"
#include "repo/export_notes.h"
#include "repo/exports.h"
#include "zip_fixture.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;
using repo::note_file_name;

TEST(NoteFileName, FollowsTheNameRules) {
  const std::string id = "0190abcd-1234-7abc-8def-0123456789ab";
  const std::string letters100(100, 'x');
  std::string emoji80;
  for (int i = 0; i < 80; ++i) emoji80 += "😀";  // 4 bytes each
  std::string emoji50;
  for (int i = 0; i < 50; ++i) emoji50 += "😀";
  std::string vi100;  // "ế" is 3 bytes: 66 of them fill 198 bytes
  for (int i = 0; i < 100; ++i) vi100 += "ế";
  std::string vi66;
  for (int i = 0; i < 66; ++i) vi66 += "ế";

  struct Case {
    std::string title, name;
  };
  const Case cases[] = {
      {"Plan: Q1/Q2?", "Plan- Q1-Q2--0190abcd.md"},
      {"", "note-0190abcd.md"},
      {" \t\u00a0\u3000 ", "note-0190abcd.md"},
      {"...", "note-0190abcd.md"},
      {"..Ideas..", "Ideas-0190abcd.md"},
      {"a\"b*c/d:e<f>g?h\\i|j", "a-b-c-d-e-f-g-h-i-j-0190abcd.md"},
      {"tab\there\nnew\x7f"
       "del\u0085c1",
       "tab here new del c1-0190abcd.md"},
      // Dots go after the white space; what is left is not trimmed again.
      {" . x . ", " x -0190abcd.md"},
      {letters100, std::string(80, 'x') + "-0190abcd.md"},
      {emoji80, emoji50 + "-0190abcd.md"},
      {vi100, vi66 + "-0190abcd.md"},
      {"  Ghi chú  ", "Ghi chú-0190abcd.md"},
  };
  for (const Case& c : cases) {
    const std::string name = note_file_name(c.title, id);
    EXPECT_EQ(name, c.name) << c.title;
    EXPECT_LE(name.size(), 255u);
  }
  EXPECT_EQ(note_file_name("x", "noid"), "x-noid.md");
  // An id from a copied-in database cannot lead out of the folder.
  EXPECT_EQ(note_file_name("x", "../../etc/passwd"), "x-..-..-etc-passwd.md");
}

TEST(NoteFileContent, HeadingThenBodyUnlessTheTitleIsBlank) {
  EXPECT_EQ(repo::note_file_content("  Plan  ", "  body\n"), "# Plan\n\n  body\n");
  EXPECT_EQ(repo::note_file_content(" \t", "only body"), "only body");
  EXPECT_EQ(repo::note_file_content("T", ""), "# T\n\n");
}

class NotesExport : public NotesDb {
 protected:
  std::string id_part(const repo::Note& n) { return n.id.substr(0, 8); }
  int64_t to_folder(const fs::path& folder) {
    auto r = repo::export_notes_to_folder(conn, folder);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r.value_or(-1);
  }
  int64_t to_zip(const fs::path& target) {
    auto r = repo::export_notes_to_zip(conn, target);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r.value_or(-1);
  }
  fs::path md = dir / "md";
};

TEST_F(NotesExport, FolderTakesTheNextCounterAndNeverOverwritesOrFollowsALink) {
  // Two notes within the same 65 s share their id part.
  auto a = add("Plan", "first");
  auto b = add("Plan", "second");
  ASSERT_EQ(id_part(a), id_part(b));
  auto gone = add("Trashed", "x");
  ASSERT_TRUE(repo::delete_note(conn, gone.id));
  auto archived = add("Old", "kept");
  ASSERT_TRUE(repo::set_note_archived(conn, archived.id, true));
  const std::string plan = "Plan-" + id_part(a);

  EXPECT_EQ(to_folder(md), 3);
  EXPECT_EQ(names_in(md), (std::set<std::string>{plan + ".md", plan + "-2.md", "Old-" + id_part(archived) + ".md"}));
  EXPECT_EQ(slurp(md / (plan + ".md")), "# Plan\n\nfirst");
  EXPECT_EQ(slurp(md / (plan + "-2.md")), "# Plan\n\nsecond");

  // A second and third run leave the first files alone.
  EXPECT_EQ(to_folder(md), 3);
  EXPECT_EQ(to_folder(md), 3);
  EXPECT_TRUE(fs::exists(md / (plan + "-6.md")));
  EXPECT_EQ(slurp(md / (plan + ".md")), "# Plan\n\nfirst");

  // A dangling link under the first name is passed over, never written through.
  const fs::path fresh = dir / "fresh";
  fs::create_directories(fresh);
  fs::create_symlink(dir / "outside.md", fresh / (plan + ".md"));
  fs::create_directories(fresh / (plan + "-2.md"));  // a folder takes its name too
  EXPECT_EQ(to_folder(fresh), 3);
  EXPECT_FALSE(fs::exists(dir / "outside.md"));
  EXPECT_EQ(slurp(fresh / (plan + "-3.md")), "# Plan\n\nfirst");
  EXPECT_EQ(slurp(fresh / (plan + "-4.md")), "# Plan\n\nsecond");
}

TEST_F(NotesExport, FolderExportOfNoNotesWritesNothing) {
  EXPECT_EQ(to_folder(md / "nested"), 0);
  EXPECT_TRUE(fs::is_directory(md / "nested"));
  EXPECT_EQ(names_in(md / "nested"), std::set<std::string>{});
}

TEST_F(NotesExport, FolderExportOntoAFileFails) {
  write_file(dir / "file", "x");
  auto r = repo::export_notes_to_folder(conn, dir / "file");
  ASSERT_FALSE(r);
  EXPECT_EQ(slurp(dir / "file"), "x");
}

TEST_F(NotesExport, ZipHoldsOneEntryPerNoteWithFixedHeaders) {
  auto a = add("Plan", "first");
  auto b = add("Plan", "second");
  auto c = add("  ", "untitled body");
  auto d = add("Ảnh", "utf-8 name");
  const fs::path zip = dir / "out" / "notes.zip";
  EXPECT_EQ(to_zip(zip), 4);
  ZipContent z = read_zip(zip);
  ASSERT_EQ(z.names.size(), 4u);
  const std::string plan = "Plan-" + id_part(a);
  EXPECT_EQ(z.names[0], plan + ".md");
  // The clash takes the first name's stem and a new UUID.
  EXPECT_MATCH(z.names[1], (plan + "-[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.md"));
  EXPECT_EQ(z.names[2], "note-" + id_part(c) + ".md");
  EXPECT_EQ(z.names[3], "Ảnh-" + id_part(d) + ".md");
  EXPECT_EQ(z.data[0], "# Plan\n\nfirst");
  EXPECT_EQ(z.data[1], "# Plan\n\nsecond");
  EXPECT_EQ(z.data[2], "untitled body");
  for (const auto& e : raw_entries(zip)) expect_fixed_fields(e);
  EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{"notes.zip"});
  (void)b;
}

TEST_F(NotesExport, ZipOfNoNotesIsAnEmptyArchive) {
  write_file(dir / "old.zip", "previous file");
  EXPECT_EQ(to_zip(dir / "old.zip"), 0);
  EXPECT_EQ(slurp(dir / "old.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_EQ(read_zip(dir / "old.zip").names.size(), 0u);
}

TEST_F(NotesExport, AFailedZipLeavesTheExistingFileAndNoPartialArchive) {
  std::mt19937 rng(3);
  std::string noise(300'000, '\0');
  for (auto& ch : noise) ch = static_cast<char>(rng());
  add("Noise", noise);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  write_file(out / "notes.zip", "previous export");
  {
    FileSizeLimit limit(100'000);
    auto r = repo::export_notes_to_zip(conn, out / "notes.zip");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Lỗi tệp notes.zip: file vượt quá kích thước cho phép");
  }
  EXPECT_EQ(slurp(out / "notes.zip"), "previous export");
  EXPECT_EQ(names_in(out), std::set<std::string>{"notes.zip"});
}

// What a Markdown export into a folder that holds files leaves when it is
// killed while moving them in, found again by the next start through its
// note: a note that needs no free block (its name is the record) where the
// target's path fits in a file name, a note of text where it does not.
TEST(ExportNotes, AKilledExportIsFoundByItsNoteInEitherForm) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  fs::create_directories(data);
  const fs::path long_parent = tmp.path() / std::string(120, 'p') / std::string(120, 'q');
  struct Case {
    const char* what;
    fs::path target;
    bool empty_note;
  };
  const Case cases[] = {
      {"a short path", tmp.path() / "out" / "ghi chú 100%", true},
      {"a path too long for a name", long_parent / "md", false},
  };
  for (const Case& c : cases) {
    fs::create_directories(c.target);
    const fs::path temp = repo::sibling_temp_path(c.target, "export");
    fs::create_directories(temp);
    write_file(temp / "a.md", "# a");
    // The export is cut short with its note written and marked: the child
    // ends without any destructor running.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto note = repo::ExportNote::write(data, repo::ExportKind::Folder, c.target, temp);
      if (!note || !note->mark_moving()) ::_exit(2);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;

    std::vector<fs::path> notes;
    for (const auto& e : fs::directory_iterator(data)) notes.push_back(e.path());
    ASSERT_EQ(notes.size(), 1u) << c.what;
    struct stat st {};
    ASSERT_EQ(::lstat(notes[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_blocks == 0, c.empty_note) << c.what << ": " << st.st_blocks << " blocks";

    const auto warnings = repo::remove_interrupted_exports(data);
    ASSERT_EQ(warnings.size(), 1u) << c.what;
    EXPECT_NE(warnings[0].find(c.target.string()), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("chỉ chứa một phần các ghi chú"), std::string::npos) << warnings[0];
    EXPECT_FALSE(fs::exists(temp)) << c.what;
    EXPECT_TRUE(fs::is_empty(data)) << c.what;
  }
}

}  // namespace
}  // namespace orvane::testing
