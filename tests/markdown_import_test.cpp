// Markdown files, folders and ZIP archives as notes: titles, the walk and its
// hostile inputs (link loops, FIFOs, devices), the limits, and ZIP entries
// that lie about their size, are damaged or are no notes at all.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/str_cat.h"
#include "import_fixture.h"
#include "repo/markdown_import.h"
#include "zip_build.h"
#include "zip_fixture.h"

namespace orvane::testing {
namespace {

using repo::ImportResult;

// Reads the live notes as "title|body" strings in rowid order, so a test can check both what was
// imported and in which sequence. The row with id 'n-old' is filtered out and never shows up in an
// expected list.
std::vector<std::string> notes_of(db::Connection& c) {
  return q_rows(c, "SELECT title, body FROM notes WHERE deleted_at IS NULL AND id <> 'n-old' ORDER BY rowid");
}

// Only the text after the last dot counts, and it is compared without regard to ASCII case:
// "a.md.txt" fails while "x/y.MarkDown" passes. Something must stand before that dot, so ".md" is
// refused, but "..md" passes because its stem is a single dot. Bytes outside ASCII after the dot
// never match.
TEST(MarkdownPath, Extensions) {
  struct Case {
    const char* path;
    bool markdown;
  };
  const Case cases[] = {
      {"NOTES.MD", true},   {"a.Md", true},
      {"b.markdown", true}, {"x/y.MarkDown", true},
      {"..md", true},       {"c.mdx", false},
      {"d.txt", false},     {"README", false},
      {".md", false},       {"dir/", false},
      {"a.", false},        {"a.md.txt", false},
      {"a.m d", false},     {"a.\xEF\xBD\x8D\xEF\xBD\x84", false},
      {"a.\xFFmd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(repo::is_markdown_path(c.path), c.markdown) << c.path;
}

// Adds a file-making helper to ImportDb. The tests work in the `dir` and `conn` of the base, and
// ZipImport derives from this class so that one test can run both the folder and the ZIP import.
class MarkdownImport : public ImportDb {
 protected:
  // Creates the parent folders first, so a test can name a nested path such as "w/sub/c.md"
  // without preparing "w/sub". The full path is returned for use as an import argument.
  fs::path file(const std::string& rel, const std::string& text) {
    const fs::path p = dir / rel;
    fs::create_directories(p.parent_path());
    write_bytes(p, text);
    return p;
  }
};

// A first line becomes the title only if it starts with "# " at column 0, has text after it and is
// followed by a line end; otherwise the file name without its extension is the title and the text
// stays whole. One blank line after the heading is dropped with it. For "# Plan\n\n\nBody\n" the
// first newline ends the heading, the second is that blank line, and the third stays in the body
// as "\nBody\n".
TEST_F(MarkdownImport, TitlesAndBodies) {
  struct Case {
    const char* name;
    std::string text;
    const char* note;  // title|body
  };
  const Case cases[] = {
      {"plan.md", "# Plan\r\n\r\nBody", "Plan|Body"},
      {"plan.md", "# Plan\n\nBody", "Plan|Body"},
      {"plan.md", "# Plan\nBody", "Plan|Body"},
      {"plan.md", "# Plan\r\r\nBody", "Plan|Body"},
      {"plan.md", "# Plan\n\n\nBody\n", "Plan|\nBody\n"},
      {"x.md", "# Tiêu đề tiếng Việt \xE3\x80\x80\nNội dung", "Tiêu đề tiếng Việt|Nội dung"},
      {"x.md", "\xEF\xBB\xBF# Plan\nBody", "Plan|Body"},
      {"plan.md", "# Plan", "plan|# Plan"},
      {"x.md", "#Plan\nBody", "x|#Plan\nBody"},
      {"x.md", "## Plan\nBody", "x|## Plan\nBody"},
      {"x.md", " # Plan\nBody", "x| # Plan\nBody"},
      {"x.md", "#    \nBody", "x|#    \nBody"},
      {"x.md", "\nBody", "x|\nBody"},
      {"ideas.md", "", "ideas|"},
      {"  Tên ghi chú  .md", "text", "Tên ghi chú|text"},
      {".md", "x", ".md|x"},
      {"notes.backup.md", "x", "notes.backup|x"},
      {"", "x", "Note|x"},
  };
  for (const auto& c : cases) {
    // Each case compares the whole table with exactly one row, so the note of the previous case
    // has to go first.
    exec("DELETE FROM notes");
    auto r = repo::note_from_markdown(conn, c.name, c.text);
    ASSERT_TRUE(r) << c.name << ": " << r.error().display();
    EXPECT_EQ(notes_of(conn), std::vector<std::string>{c.note}) << c.name << " / " << c.text;
  }
  // The stem is only spaces and the text only white space, so neither can give a title or a body
  // and the note is refused. An empty text alone is accepted, as "ideas.md" above shows, because
  // its name still supplies a title.
  auto blank = repo::note_from_markdown(conn, "   .md", " \n\t");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().display(), "Dữ liệu không hợp lệ: Ghi chú cần có tiêu đề hoặc nội dung");
}

// Mixes a folder with paths given directly. Unsuitable and missing paths are passed over without
// an error as long as something else is found, and a path given twice is imported twice.
TEST_F(MarkdownImport, FilesAndAFolderWalkedToItsDepth) {
  file("pick/a.md", "# Alpha\n\nA");
  file("pick/B.MARKDOWN", "bee");
  file("pick/c.mdx", "no");
  file("pick/d.txt", "no");
  file("pick/README", "no");
  file("pick/.md", "no");
  std::string deep = "pick";
  // Builds nine nested folders with one note in each, one level more than the walk reads. at1 to
  // at8 must arrive, and at9 must be absent from the titles below.
  for (int level = 1; level <= 9; ++level) {
    deep += "/l" + std::to_string(level);
    file(deep + "/at" + std::to_string(level) + ".md", "level " + std::to_string(level));
  }
  const fs::path single = file("single.md", "# Single\n\nS");
  const fs::path other = file("other.txt", "skipped");

  // `single` appears twice and pick/a.md comes both through its folder and by itself, which is why
  // "Alpha" and "Single" each show up twice. Removing duplicates in the importer would change the
  // count of 13.
  auto r = repo::import_markdown_files(
      conn, {dir / "pick", single, single, other, dir / "missing.md", dir / "pick" / "a.md"});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->projects, 0);
  EXPECT_EQ(r->tasks, 0);
  // 2 files of the folder itself, 8 levels below it, the single file twice,
  // and a.md given again.
  EXPECT_EQ(r->notes, 13);
  auto titles = q_rows(conn, "SELECT title FROM notes ORDER BY title");
  EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Alpha", "B", "Single", "Single", "at1", "at2", "at3", "at4",
                                              "at5", "at6", "at7", "at8"}));
  // Counts only rows with no category and no project, not pinned, not journal entries and dated
  // kStartNoon. Since the result equals the total of 13, every imported note has these defaults.
  EXPECT_EQ(q_int(conn,
                  "SELECT COUNT(*) FROM notes WHERE category_id IS NULL AND project_id IS NULL AND "
                  "is_pinned = 0 AND is_journal = 0 AND note_date = " +
                      std::to_string(kStartNoon)),
            13);
  EXPECT_TRUE(rollback_leftovers().empty());
}

// Each entry here could trap a careless walk. Following "up" or "self" would visit the same folder
// again and again, and /dev/zero never reaches an end of file. The two loop links point at each
// other, so they resolve to nothing.
TEST_F(MarkdownImport, LinkLoopsFifosAndDevicesNeverHang) {
  file("walk/real.md", "# Real\n\nR");
  fs::create_directory_symlink("..", dir / "walk" / "up");    // back up the tree
  fs::create_directory_symlink(".", dir / "walk" / "self");   // a loop on itself
  fs::create_symlink("/dev/zero", dir / "walk" / "zero.md");  // a device
  fs::create_symlink("nowhere.md", dir / "walk" / "dangling.md");
  fs::create_symlink("loop-b.md", dir / "walk" / "loop-a.md");
  fs::create_symlink("loop-a.md", dir / "walk" / "loop-b.md");
  fs::create_symlink(dir / "walk" / "real.md", dir / "walk" / "link.md");  // a link to a file is a file
  // Opening a FIFO for reading blocks until a writer appears, so the importer must look at the
  // file type before it opens anything. p.md tests this inside the walk, and given.md below tests
  // it for a path handed over directly.
  ASSERT_EQ(::mkfifo((dir / "walk" / "p.md").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "given.md").c_str(), 0600), 0);

  auto r = repo::import_markdown_files(conn, {dir / "walk", dir / "given.md", dir / "walk" / "zero.md"});
  ASSERT_TRUE(r) << r.error().display();
  // real.md and link.md once each: the links back up do not walk the folder again.
  EXPECT_EQ(r->notes, 2);
  EXPECT_EQ(q_rows(conn, "SELECT title FROM notes ORDER BY title"), (std::vector<std::string>{"Real", "Real"}));

  // Runs the walk without the import. A list of two shows that the walk itself drops the special
  // files and broken links, rather than leaving them for the reading step to skip.
  std::vector<fs::path> list;
  ASSERT_TRUE(repo::collect_markdown_files(dir / "walk", 0, list));
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(MarkdownImport, TheWalkStopsByDepthAndRefusesPastItsCount) {
  file("w/a.md", "a");
  file("w/b.md", "b");
  file("w/sub/c.md", "c");
  std::vector<fs::path> list;
  // The second argument is the depth the walk starts from. Starting at 9 is already past the
  // limit, and the answer is success with nothing added, not an error.
  ASSERT_TRUE(repo::collect_markdown_files(dir / "w", 9, list));
  EXPECT_TRUE(list.empty());
  ASSERT_TRUE(repo::collect_markdown_files(dir / "w", 8, list));
  EXPECT_EQ(list.size(), 2u);  // the folder at depth 8 is read, its subfolder at 9 is not

  // Every file is taken, far past the old 5,000, up to 100,000; one more is a
  // refusal that names the bound, never a silent cut.
  std::vector<fs::path> full(99'997, dir / "w" / "a.md");
  // The walk appends to the caller's list, and the bound covers what is already in it. The 99,997
  // paths present plus a.md, b.md and sub/c.md make exactly 100,000, which is still accepted.
  ASSERT_TRUE(repo::collect_markdown_files(dir / "w", 0, full));
  EXPECT_EQ(full.size(), 100'000u);
  full.pop_back();
  full.pop_back();
  full.push_back(dir / "w" / "a.md");  // 99,999: a.md fits, b.md does not
  auto over = repo::collect_markdown_files(dir / "w", 0, full);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(),
            "Dữ liệu không hợp lệ: Lựa chọn chứa quá 100000 file Markdown, không hỗ trợ import");
}

// A folder of more files than the old walk took: all of them become notes.
TEST_F(MarkdownImport, AFolderOfManyFilesImportsEveryOne) {
  // Spreads the files over seven folders, d0 to d6, by i % 7. Each has its own name and no
  // heading, so the titles are n0 to n5999, and the distinct count below proves that no file was
  // lost or taken in place of another.
  for (int i = 0; i < 6000; ++i) file("many/d" + std::to_string(i % 7) + "/n" + std::to_string(i) + ".md", "x");
  auto r = repo::import_markdown_files(conn, {dir / "many"});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->notes, 6000);
  EXPECT_EQ(q_int(conn, "SELECT COUNT(DISTINCT title) FROM notes WHERE title LIKE 'n%'"), 6000);
}

// A Mac's AppleDouble file given directly is skipped, as the walk skips it:
// alone, or beside its folder or its note; a choice of nothing else finds no
// Markdown file.
TEST_F(MarkdownImport, AppleDoubleFilesGivenDirectlyAreSkipped) {
  seed();
  // The length 24 is given because the text begins with a NUL byte, at which a plain C string
  // would end: 8 header bytes plus 16 characters. The two bytes added at the end are not valid
  // UTF-8, so an importer that read this file would fail instead of skipping it.
  const std::string apple_double = std::string("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ", 24) + "\xFF\xFE";
  const fs::path note = file("mac/Kế hoạch.md", "# Kế hoạch\n\nviết báo cáo");
  const fs::path extra = file("mac/._Kế hoạch.md", apple_double);
  const fs::path other = file("khác/._ghi chú.md", apple_double);
  const std::string none = "Dữ liệu không hợp lệ: Không tìm thấy file Markdown (.md) nào trong lựa chọn";
  struct Case {
    std::vector<fs::path> paths;
    std::string answer;
  };
  // In the second case the folder holds nothing but its AppleDouble file, so walking it adds
  // nothing and the choice still counts as empty. In the last two, the extra file neither adds a
  // note nor stops the real one.
  const Case cases[] = {
      {{extra}, none},
      {{extra, other, dir / "khác"}, none},
      {{dir / "mac", extra}, "notes 1"},
      {{extra, note}, "notes 1"},
  };
  for (const auto& c : cases) {
    const auto before = content();
    auto r = repo::import_markdown_files(conn, c.paths);
    // Folds success and refusal into one string, so that a case which succeeds when it should be
    // refused, or the reverse, shows up as a plain mismatch.
    EXPECT_EQ(r ? "notes " + std::to_string(r->notes) : r.error().display(), c.answer) << c.paths.front();
    if (!r) {
      EXPECT_EQ(content(), before);
    }
  }
  // The table is not cleared between cases, so the two that succeed leave one copy of the note
  // each.
  EXPECT_EQ(notes_of(conn), (std::vector<std::string>{"Kế hoạch|viết báo cáo", "Kế hoạch|viết báo cáo"}));
}

// A failure anywhere in the selection must leave the database as it was. Several cases therefore
// put a good file in front of the bad one, so that a note written early would show up in the
// comparison.
TEST_F(MarkdownImport, RefusalsLeaveNothing) {
  seed();
  file("ok/first.md", "# First\n\nkept until the failure");
  // The explicit lengths keep the NUL bytes in the text. u.md fails at position 0, on a byte that
  // cannot begin UTF-8, while w.md is valid UTF-8 and is refused only for the NUL at position 1.
  file("utf16/u.md", std::string("\xFF\xFE#\0 \0", 6));
  file("utf16/w.md", std::string("#\0 \0W\0e\0e\0k\0", 12));
  const fs::path exact = dir / "exact" / "exact.md";
  fs::create_directories(exact.parent_path());
  write_bytes(exact, std::string(repo::kImportFileMaxBytes, 'a'));
  const fs::path over = dir / "over" / "over.md";
  fs::create_directories(over.parent_path());
  write_bytes(over, std::string(repo::kImportFileMaxBytes + 1, 'a'));
  // Thirteen sparse files of 20 MiB: the thirteenth takes the total past 256 MiB.
  fs::create_directories(dir / "many");
  std::vector<fs::path> many;
  for (int i = 0; i < 13; ++i) {
    many.push_back(dir / "many" / ("m" + std::to_string(i) + ".md"));
    write_bytes(many.back(), "");
    // Growing an empty file gives it its full size without writing the data. Twelve files make 240
    // MiB and the thirteenth makes 260. They read as NUL bytes, yet the expected error is the one
    // about the total, so the sizes must be judged before the contents are.
    fs::resize_file(many.back(), repo::kImportFileMaxBytes);
  }
  const auto before = content();

  struct Case {
    std::vector<fs::path> paths;
    std::string error;
  };
  const Case cases[] = {
      {{}, "Dữ liệu không hợp lệ: Không tìm thấy file Markdown (.md) nào trong lựa chọn"},
      {{dir / "nothing.md", dir / "utf16" / "missing"},
       "Dữ liệu không hợp lệ: Không tìm thấy file Markdown (.md) nào trong lựa chọn"},
      {{dir / "ok" / "first.md", over}, "Dữ liệu không hợp lệ: File over.md vượt quá giới hạn 20 MB"},
      {{dir / "ok", dir / "utf16"},
       "Dữ liệu không hợp lệ: Không đọc được file u.md: có byte không phải UTF-8 ở vị trí 0"},
      {{dir / "ok", dir / "utf16" / "w.md"}, "Dữ liệu không hợp lệ: Không đọc được file w.md: có byte NUL ở vị trí 1"},
      {many, "Dữ liệu không hợp lệ: Tổng dung lượng Markdown import vượt quá 256 MB"},
  };
  for (const auto& c : cases) {
    auto r = repo::import_markdown_files(conn, c.paths);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().display(), c.error);
    EXPECT_EQ(content(), before) << c.error;
  }
  // Root can read a folder whatever its permission bits say, so the case would prove nothing there
  // and is left out.
  if (::geteuid() != 0) {
    file("locked/inner/x.md", "x");
    fs::permissions(dir / "locked" / "inner", fs::perms::none);
    auto r = repo::import_markdown_files(conn, {dir / "locked"});
    // The permissions come back before the assertions, because a failed ASSERT leaves the test at
    // once and would leave behind a folder that cannot be listed.
    fs::permissions(dir / "locked" / "inner", fs::perms::owner_all);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().display().starts_with("Lỗi tệp: ")) << r.error().display();
  }
  EXPECT_TRUE(rollback_leftovers().empty());

  // Exactly the limit is accepted, where one byte more was refused above. SQLite's length() counts
  // characters in text, which equals the byte count here because the body is all ASCII.
  auto whole = repo::import_markdown_files(conn, {exact});
  ASSERT_TRUE(whole) << whole.error().display();
  EXPECT_EQ(q_int(conn, "SELECT length(body) FROM notes WHERE title = 'exact'"),
            static_cast<int64_t>(repo::kImportFileMaxBytes));
}

// ------------------------------------------------------------------ ZIP

constexpr uint32_t kLinkMode = 0120777u << 16;

// Writes archives built from raw entries into the test folder. An entry can carry a CRC, a size or
// compressed bytes that do not fit its data, which an ordinary ZIP writer would not produce.
class ZipImport : public MarkdownImport {
 protected:
  fs::path zip(const std::string& name, const std::vector<RawZipEntry>& entries) {
    const fs::path p = dir / name;
    write_bytes(p, build_zip(entries));
    return p;
  }
};

TEST_F(ZipImport, MarkdownEntriesBecomeNotesInDirectoryOrder) {
  RawZipEntry stored{.name = "README.MARKDOWN", .data = "readme", .deflate = false};
  // The name is stored without the UTF-8 flag, so its byte 0x82 has to be read as code page 437,
  // where it is "é". The expected title "café" depends on that conversion.
  RawZipEntry cp437{.name = "caf\x82.md", .data = "quán", .utf8_name = false};
  const fs::path p =
      zip("notes.zip", {
                           {.name = "notes/", .data = "", .external_attributes = 040755u << 16},
                           {.name = "notes/plan.md", .data = "# Plan\n\nBody"},
                           {.name = "notes\\win\\ideas.md", .data = "from windows"},
                           {.name = "other/ideas.md", .data = "from elsewhere"},
                           {.name = "link.md", .data = "notes/plan.md", .external_attributes = kLinkMode},
                           {.name = "image.png", .data = "\x89PNG"},
                           {.name = "__MACOSX/notes/._plan.md", .data = "\x00\x05\x16\x07"},
                           {.name = "notes/._plan.md", .data = "\x00\x05\x16\x07"},
                           {.name = ".hidden/h.md", .data = "# Ẩn\n\nhidden"},
                           stored,
                           cp437,
                       });
  auto r = repo::import_markdown_zip(conn, p.string());
  ASSERT_TRUE(r) << r.error().display();
  // The six are plan.md, both ideas.md, h.md, README.MARKDOWN and the café file. Equal names in
  // different folders stay separate notes, backslashes separate folders too, and a folder starting
  // with a dot is not skipped. The folder entry, the symbolic link, the image and the "._" files
  // give none.
  EXPECT_EQ(r->notes, 6);
  EXPECT_EQ(notes_of(conn), (std::vector<std::string>{"Plan|Body", "ideas|from windows", "ideas|from elsewhere",
                                                      "Ẩn|hidden", "README|readme", "café|quán"}));
  EXPECT_TRUE(rollback_leftovers().empty());
}

// Finder's "Compress": every entry with bit 3, zeros in the local header, a
// data descriptor after the data, and the AppleDouble twins under __MACOSX/
// with bytes that are no UTF-8 text.
std::vector<RawZipEntry> finder_layout() {
  const std::string apple_double("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        \xff\xfe\x80", 27);
  return {
      {.name = "Ghi chú/", .data = "", .external_attributes = 040755u << 16, .data_descriptor = true},
      {.name = "Ghi chú/kế hoạch.md", .data = "# Kế hoạch\n\nBody", .data_descriptor = true},
      {.name = "__MACOSX/", .data = "", .external_attributes = 040755u << 16, .data_descriptor = true},
      {.name = "__MACOSX/Ghi chú/", .data = "", .external_attributes = 040755u << 16, .data_descriptor = true},
      {.name = "__MACOSX/Ghi chú/._kế hoạch.md", .data = apple_double, .data_descriptor = true},
      {.name = "Ghi chú/stored.md", .data = "stored as is", .deflate = false, .data_descriptor = true},
      {.name = "Ghi chú/._stored.md", .data = apple_double, .data_descriptor = true},
  };
}

TEST_F(ZipImport, ArchivesMadeOnMacOsImportTheirNotesAndSkipTheExtras) {
  const auto entries = finder_layout();
  const fs::path p = zip("finder.zip", entries);
  // The layout the reader must accept: the local header of an entry holds no CRC and no sizes.
  const std::string bytes = slurp(p);
  // In a ZIP local header the flags are at offset 6, the CRC at 14 and the compressed size at 18.
  // The first header starts at byte 0 of the archive, so these offsets need no base.
  ASSERT_EQ(u16(bytes, 6) & 0x0008, 0x0008);
  ASSERT_EQ(u32(bytes, 14), 0u);
  ASSERT_EQ(u32(bytes, 18), 0u);
  auto r = repo::import_markdown_zip(conn, p.string());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->notes, 2);
  EXPECT_EQ(notes_of(conn), (std::vector<std::string>{"Kế hoạch|Body", "stored|stored as is"}));
  EXPECT_TRUE(rollback_leftovers().empty());

  // Still checked in that layout: a CRC in the central directory that does not match.
  auto lying = entries;
  // Entry 1 is "Ghi chú/kế hoạch.md". Its text is intact, so the wrong CRC alone causes the
  // refusal, which uses the same wording as for text that is not UTF-8. The two notes counted
  // afterwards are those of the first import.
  lying[1].crc = 12345;
  auto bad = repo::import_markdown_zip(conn, zip("lying.zip", lying).string());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "Dữ liệu không hợp lệ: File Ghi chú/kế hoạch.md trong ZIP không phải văn bản UTF-8");
  EXPECT_EQ(notes_of(conn).size(), 2u);
}

// "__MACOSX" counts only as the whole first folder of the path, with either kind of slash, while
// "._" counts only at the start of the last part. So "sub/__MACOSX/a.md" and "._dir/a.md" are
// ordinary files.
TEST(ArchiverExtras, OnePredicateForTheZipAndTheFolderWalk) {
  struct Case {
    const char* name;
    bool extra;
  };
  const Case cases[] = {
      {"__MACOSX/._a.md", true}, {"__MACOSX/", true}, {"__MACOSX\\x.md", true},     {"Ghi chú/._kế hoạch.md", true},
      {"._a.md", true},          {"a.md", false},     {"sub/__MACOSX/a.md", false}, {"__MACOSXa/b.md", false},
      {"._dir/a.md", false},     {"x._a.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(repo::is_archiver_extra(c.name), c.extra) << c.name;
}

TEST_F(ZipImport, AFolderUnzippedOnMacOsImportsAsItsArchiveDoes) {
  const auto entries = finder_layout();
  auto from_zip = repo::import_markdown_zip(conn, zip("finder.zip", entries).string());
  ASSERT_TRUE(from_zip) << from_zip.error().display();
  const auto zip_notes = notes_of(conn);
  // The ZIP's notes are already copied into zip_notes. Clearing the table lets the folder import
  // be compared by itself.
  exec("DELETE FROM notes");

  // The same archive unpacked, as the Finder leaves it: the AppleDouble files
  // (not UTF-8) under __MACOSX/ and beside the notes.
  const fs::path unzipped = dir / "unzipped";
  for (const auto& e : entries) {
    if (e.name.ends_with('/')) {
      fs::create_directories(unzipped / e.name);
      continue;
    }
    fs::create_directories((unzipped / e.name).parent_path());
    write_bytes(unzipped / e.name, e.data);
  }
  auto from_folder = repo::import_markdown_files(conn, {unzipped});
  ASSERT_TRUE(from_folder) << from_folder.error().display();
  EXPECT_EQ(from_folder->notes, from_zip->notes);
  // The order of a folder walk need not match the order of entries in the archive, so both lists
  // are sorted before they are compared.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(notes_of(conn)), sorted(zip_notes));
  EXPECT_TRUE(rollback_leftovers().empty());
}

TEST_F(ZipImport, RefusalsLeaveNothing) {
  seed();
  const std::string twenty(repo::kImportFileMaxBytes, 'a');
  // Compressed once and shared by all the large entries, which saves deflating the same 20 MiB for
  // each of them.
  const std::string twenty_deflated = raw_deflate(twenty);
  std::vector<RawZipEntry> thirteen;
  for (int i = 0; i < 13; ++i)
    thirteen.push_back({.name = "big" + std::to_string(i) + ".md", .data = twenty, .compressed = twenty_deflated});
  std::vector<RawZipEntry> crowd;
  for (int i = 0; i < 5001; ++i) crowd.push_back({.name = str_cat("x", std::to_string(i), ".txt"), .data = "x"});
  // With one Markdown entry among the 5,001, the refusal has to come from the entry count and not
  // from the lack of any note.
  crowd[0] = {.name = "a.md", .data = "a"};
  const std::string kilobyte(1000, 'k');
  write_bytes(dir / "text.zip", "this is not an archive at all, only some text");
  ASSERT_EQ(::mkfifo((dir / "fifo.zip").c_str(), 0600), 0);

  struct Case {
    std::string path;
    std::string error;  // whole, or a prefix when it ends with "..."
  };
  const std::string bad = "Dữ liệu không hợp lệ: File bad.md trong ZIP không phải văn bản UTF-8";
  // over.md holds five bytes but declares 20,971,521, one more than 20 MiB, so the declared size
  // is enough for a refusal. The reverse lies are caught as well: 1,000 bytes declared as 10, and
  // 5 declared as 100. The last path has a NUL inside it. Cut at that NUL it would name none.zip,
  // which exists, so the expected "does not exist" answer shows that the whole string is judged.
  const Case cases[] = {
      {zip("over.zip",
           {{.name = "ok.md", .data = "ok"}, {.name = "dir/over.md", .data = "small", .declared_size = 20'971'521}})
           .string(),
       "Dữ liệu không hợp lệ: File dir/over.md trong ZIP vượt quá giới hạn 20 MB"},
      {zip("total.zip", thirteen).string(), "Dữ liệu không hợp lệ: Tổng dữ liệu giải nén vượt quá 256 MB"},
      {zip("damaged.zip", {{.name = "bad.md", .data = "hello", .compressed = std::string("\xff\xff\xff\xff", 4)}})
           .string(),
       bad},
      {zip("crc.zip", {{.name = "bad.md", .data = "hello", .crc = 12345}}).string(), bad},
      {zip("more.zip", {{.name = "bad.md", .data = kilobyte, .declared_size = 10}}).string(), bad},
      {zip("less.zip", {{.name = "bad.md", .data = "short", .declared_size = 100}}).string(), bad},
      {zip("latin1.zip", {{.name = "bad.md", .data = "caf\xE9"}}).string(), bad},
      // UTF-16 without a mark is valid UTF-8 byte for byte, a NUL after each letter.
      {zip("utf16.zip",
           {{.name = "ok.md", .data = "ok"}, {.name = "tuần.md", .data = std::string("#\0 \0W\0e\0e\0k\0", 12)}})
           .string(),
       "Dữ liệu không hợp lệ: File tuần.md trong ZIP không phải văn bản: có byte NUL ở vị trí 1"},
      {zip("none.zip", {{.name = "a.txt", .data = "a"}, {.name = "d/", .data = ""}}).string(),
       "Dữ liệu không hợp lệ: File ZIP không chứa file Markdown (.md) nào"},
      {zip("crowd.zip", crowd).string(), "Dữ liệu không hợp lệ: File ZIP chứa quá 5000 file, không hỗ trợ import"},
      {(dir / "text.zip").string(),
       "Dữ liệu không hợp lệ: File text.zip không phải file ZIP hợp lệ (không đúng định dạng hoặc bị hỏng)"},
      // The same texts as every other import for a path that names no file
      // and for one that is no regular file.
      {(dir / "fifo.zip").string(), "Dữ liệu không hợp lệ: File import fifo.zip không phải file thường"},
      {(dir / "missing.zip").string(), "Dữ liệu không hợp lệ: File import không tồn tại: missing.zip"},
      {(dir / "none.zip").string() + std::string("\0x", 2), "Dữ liệu không hợp lệ: File import không tồn tại"},
  };
  // Taken after the archives are built and compared after each refusal, so a note left by one case
  // is reported for that case.
  const auto before = content();
  for (const auto& c : cases) {
    auto r = repo::import_markdown_zip(conn, c.path);
    ASSERT_FALSE(r) << c.path;
    if (c.error.ends_with("..."))
      EXPECT_TRUE(r.error().display().starts_with(c.error.substr(0, c.error.size() - 3))) << r.error().display();
    else EXPECT_EQ(r.error().display(), c.error) << c.path;
    EXPECT_EQ(content(), before) << c.path;
  }
  EXPECT_TRUE(rollback_leftovers().empty());

  // 5,000 entries are allowed, and an entry of exactly 20 MiB is read.
  crowd.pop_back();
  // Entry 0 is still a.md and entry 1 now becomes the 20 MiB note, which gives the two notes
  // expected among 5,000 entries.
  crowd[1] = {.name = "exact.md", .data = twenty, .compressed = twenty_deflated};
  auto r = repo::import_markdown_zip(conn, zip("five-thousand.zip", crowd).string());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->notes, 2);
}

}  // namespace
}  // namespace orvane::testing
