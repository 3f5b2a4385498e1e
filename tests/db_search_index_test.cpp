// The search index's prefix entries: a database whose index an earlier build
// made is converted once by the open sequence (and by a restore), searches
// exactly as before, and a failed conversion leaves it as it was.
#include <gtest/gtest.h>

#include "db/files.h"
#include "db/migrations.h"
#include "db/open.h"
#include "notes_seed.h"
#include "repo/note_search.h"
#include "repo/notes.h"
#include "storage_fixture.h"

namespace orvane {
namespace {

using testing::at_version;
using testing::q_int;
using testing::q_text;
using testing::TempDir;

constexpr int64_t kNow = 1'780'000'000'000;
const char* kQueries[] = {"g", "gh", "ghi", "ghi c", "ghi ch", "du an", "a", "pro", "the pl", "đ", "x"};

std::string index_sql(db::Connection& c) { return q_text(c, "SELECT sql FROM sqlite_schema WHERE name = 'notes_fts'"); }

// Every query's total and ids in order, by the plain query and the fast page.
std::vector<std::string> answers(db::Connection& c) {
  std::vector<std::string> out;
  for (const char* q : kQueries) {
    repo::NoteFilter f;
    f.query = q;
    f.include_archived = true;
    for (bool reference : {true, false}) {
      auto p = reference ? repo::page_notes_reference(c, f, 0, 60) : repo::page_notes(c, f, 0, 60);
      if (!p) {
        ADD_FAILURE() << q << ": " << p.error().display();
        continue;
      }
      std::string s = std::string(q) + " " + std::to_string(p->total) + ":";
      for (const auto& it : p->items) s += it.id + ",";
      out.push_back(s);
    }
  }
  return out;
}

void expect_index_sound(db::Connection& c) {
  EXPECT_TRUE(c.exec("INSERT INTO notes_fts (notes_fts) VALUES ('integrity-check')").has_value());
}

// A database at version 13 as an earlier build left it, with notes.
db::Connection earlier_database(const std::filesystem::path& p) {
  auto c = at_version(p, 15);
  EXPECT_TRUE(bench::seed_realistic_notes(c, 400, 11, kNow).has_value());
  EXPECT_EQ(index_sql(c).find("prefix"), std::string::npos);
  return c;
}

TEST(SearchIndex, EarlierIndexIsConvertedOnceAndSearchesAlike) {
  TempDir dir;
  const auto path = dir / "orvane.db";
  std::vector<std::string> before;
  {
    auto c = earlier_database(path);
    before = answers(c);
  }
  int64_t schema = 0;
  {
    auto c = db::open_database(path);
    ASSERT_TRUE(c) << c.error().display();
    EXPECT_NE(index_sql(*c).find("prefix = '1 2'"), std::string::npos) << index_sql(*c);
    EXPECT_EQ(q_int(*c, "PRAGMA user_version"), 15);
    expect_index_sound(*c);
    EXPECT_EQ(answers(*c), before);
    schema = q_int(*c, "PRAGMA schema_version");
  }
  // Converted once: the next open changes nothing, and the triggers keep the index.
  auto c = db::open_database(path);
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_EQ(q_int(*c, "PRAGMA schema_version"), schema);
  ASSERT_TRUE(
      c->exec("INSERT INTO notes (id, title, body, created_at, updated_at) "
              "VALUES ('n-new', 'ghi chú mới', 'xylograph', 1, 1)"));
  ASSERT_TRUE(c->exec("UPDATE notes SET body = 'zyzzyva' WHERE id = 'n-new'"));
  for (auto [query, total] : {std::pair<const char*, int64_t>{"zyzz", 1}, {"z", 1}, {"xylograph", 0}, {"xy", 0}}) {
    repo::NoteFilter f;
    f.query = query;
    auto p = repo::page_notes(*c, f, 0, 60);
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(p->total, total) << query;
  }
  ASSERT_TRUE(c->exec("DELETE FROM notes WHERE id = 'n-new'"));
  expect_index_sound(*c);
}

TEST(SearchIndex, FailedConversionLeavesTheDatabaseAsItWas) {
  TempDir dir;
  auto c = earlier_database(dir / "orvane.db");
  const auto before = answers(c);
  const std::string sql = index_sql(c);
  // No room for one more page: the rebuild with prefix entries cannot be written.
  ASSERT_TRUE(c.exec("PRAGMA max_page_count = " + std::to_string(q_int(c, "PRAGMA page_count"))));
  auto failed = db::ensure_notes_fts_prefix_index(c);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().display().find("full"), std::string::npos) << failed.error().display();
  EXPECT_FALSE(c.in_transaction());
  EXPECT_EQ(index_sql(c), sql);
  EXPECT_EQ(q_int(c, "PRAGMA user_version"), 15);
  expect_index_sound(c);
  EXPECT_EQ(answers(c), before);

  ASSERT_TRUE(c.exec("PRAGMA max_page_count = 1073741823"));
  ASSERT_TRUE(db::ensure_notes_fts_prefix_index(c));
  EXPECT_NE(index_sql(c).find("prefix"), std::string::npos);
  EXPECT_EQ(answers(c), before);
}

// Prefix entries of another build's choosing are kept as they are.
TEST(SearchIndex, AnotherPrefixOptionIsLeftAlone) {
  TempDir dir;
  auto c = at_version(dir / "orvane.db", 15);
  ASSERT_TRUE(
      c.exec("DROP TABLE notes_fts; CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, content = "
             "'notes', content_rowid = 'rowid', tokenize = 'unicode61 remove_diacritics 2', PREFIX = 3)"));
  const std::string sql = index_sql(c);
  const int64_t schema = q_int(c, "PRAGMA schema_version");
  ASSERT_TRUE(db::ensure_notes_fts_prefix_index(c));
  EXPECT_EQ(index_sql(c), sql);
  EXPECT_EQ(q_int(c, "PRAGMA schema_version"), schema);
}

// A newer schema's index is not ours to change.
TEST(SearchIndex, NewerSchemaIsLeftAlone) {
  TempDir dir;
  auto c = at_version(dir / "orvane.db", 15);
  ASSERT_TRUE(c.exec("PRAGMA user_version = 16"));
  const std::string sql = index_sql(c);
  ASSERT_TRUE(db::ensure_notes_fts_prefix_index(c));
  EXPECT_EQ(index_sql(c), sql);
}

// A backup made by an earlier build restores with its index converted.
TEST(SearchIndex, RestoredEarlierBackupIsConverted) {
  TempDir dir;
  std::vector<std::string> before;
  {
    auto old = earlier_database(dir / "old.db");
    before = answers(old);
  }
  auto live = db::open_database(dir / "orvane.db");
  ASSERT_TRUE(live) << live.error().display();
  auto restored = db::restore_from_file(*live, dir / "old.db");
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_NE(index_sql(*live).find("prefix"), std::string::npos);
  EXPECT_EQ(q_int(*live, "PRAGMA user_version"), 15);
  expect_index_sound(*live);
  EXPECT_EQ(answers(*live), before);
  // And a backup of the converted database restores as well.
  auto copy = db::backup_to_file(*live, dir / "copy.db");
  ASSERT_TRUE(copy) << copy.error().display();
  ASSERT_TRUE(db::restore_from_file(*live, dir / "copy.db"));
  EXPECT_EQ(answers(*live), before);
}

}  // namespace
}  // namespace orvane
