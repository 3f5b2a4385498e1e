/*
 * Checks the small helpers that the repository code shares: search patterns, field validation,
 * text trimming, ids, existence checks and change logging, plus the UTF-8 repair of text. The pure
 * helpers run against tables of input and expected output. The others run on a freshly opened
 * database that the fixture fills with live and soft-deleted rows, so a refusal can be told apart
 * from a failed query.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/ids.h"
#include "core/utf8.h"
#include "db/open.h"
#include "repo/common.h"
#include "storage_fixture.h"

namespace orvane {
namespace {

using testing::q_rows;

TEST(CommonTest, LikePattern) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "%%"},         {"abc", "%abc%"},           {"50%", "%50\\%%"},
      {"a_b", "%a\\_b%"}, {"C:\\dir", "%C:\\\\dir%"}, {"\\%", "%\\\\\\%%"},
  };
  for (const auto& c : cases) EXPECT_EQ(repo::like_pattern(c.in), c.out) << c.in;
}

TEST(CommonTest, ProjectStatus) {
  // value_or("?") turns an unexpected refusal into a readable mismatch.
  for (const char* ok : {"idea", "planning", "active", "paused", "released", "dropped"})
    EXPECT_EQ(repo::validate_project_status(ok).value_or("?"), ok);
  // The match is exact: case counts, spaces are not trimmed, and empty is refused. The raw value
  // ends the message, so for "" nothing follows the last colon and space.
  for (const char* bad : {"Active", " active", "", "done"}) {
    auto r = repo::validate_project_status(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().display(), std::string("Dữ liệu không hợp lệ: status không hợp lệ: ") + bad);
  }
}

// Blank text counts as no value, and blank includes Unicode spaces such as U+00A0 and U+3000. Only
// the ends are trimmed: the double space in "a  b" and the U+00A0 inside the name stay.
TEST(CommonTest, CleanOptionalText) {
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\t\n\u00a0\u3000", std::nullopt},
      {"  a  b  ", "a  b"},
      {"\u2003Tên\u00a0dự án\u202f", "Tên\u00a0dự án"},
      {"x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(repo::clean_optional_text(c.in), c.out) << c.in.value_or("<none>");
}

TEST(CommonTest, ClockAndIds) {
  clock::set_fixed(1'700'000'000'000);
  EXPECT_EQ(repo::now_ms(), 1'700'000'000'000);
  // Releases the process-wide clock before the ids are made, so later tests do not inherit the
  // pinned time.
  clock::set_fixed(std::nullopt);
  std::string a = repo::new_id(), b = repo::new_id();
  EXPECT_TRUE(is_uuid_v7(a));
  // Two ids made back to back may fall in the same millisecond, and must still sort in creation
  // order as plain text.
  EXPECT_LT(a, b);
}

class CommonDbTest : public testing::OpenedDb {
 protected:
  void SetUp() override {
    OpenedDb::SetUp();
    // 'cd' and 'gone' carry a deleted_at, so they exist as rows but must be treated as missing.
    ASSERT_TRUE(conn.exec(
        "INSERT INTO categories (id, scope, name, created_at, updated_at, deleted_at) VALUES"
        " ('cp', 'project', 'P', 1, 1, NULL), ('cn', 'note', 'N', 1, 1, NULL), ('cd', 'project', 'D', 1, 1, 9);"
        "INSERT INTO projects (id, name, created_at, updated_at, deleted_at) VALUES"
        " ('live', 'L', 1, 1, NULL), ('gone', 'G', 1, 1, 5);"));
  }
};

TEST_F(CommonDbTest, ExistenceChecks) {
  struct Case {
    std::optional<std::string> id;
    const char* scope;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {std::nullopt, "project", nullptr},
      {"cp", "project", nullptr},
      {"cn", "note", nullptr},
      {"cn", "project", "Dữ liệu không hợp lệ: Category cn không tồn tại, đã bị xóa hoặc sai scope project"},
      {"cd", "project", "Dữ liệu không hợp lệ: Category cd không tồn tại, đã bị xóa hoặc sai scope project"},
      {"zz", "note", "Dữ liệu không hợp lệ: Category zz không tồn tại, đã bị xóa hoặc sai scope note"},
  };
  for (const auto& c : cases) {
    auto r = repo::ensure_category_in_scope(conn, c.id, c.scope);
    // The streamed r.error() is evaluated only when the expectation fails, that is, when there is
    // an error to read.
    if (!c.error) EXPECT_TRUE(r) << c.id.value_or("<none>") << ": " << r.error().display();
    else EXPECT_EQ(r ? "accepted" : r.error().display(), c.error);
  }
  EXPECT_TRUE(repo::ensure_project_exists(conn, std::nullopt));
  EXPECT_TRUE(repo::ensure_project_exists(conn, std::string("live")));
  for (const char* id : {"gone", "nope"}) {
    auto r = repo::ensure_project_exists(conn, std::string(id));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              std::string("Dữ liệu không hợp lệ: Project ") + id + " không tồn tại hoặc đã bị xóa");
  }
  // 'live' was accepted just above. With its table gone the answer must be a Db error, not the
  // "does not exist" one.
  ASSERT_TRUE(conn.exec("DROP TABLE notes; DROP TABLE tasks; DROP TABLE projects"));
  auto broken = repo::ensure_project_exists(conn, std::string("live"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), AppError::Kind::Db);
}

TEST_F(CommonDbTest, LogChangeInTheCallersTransaction) {
  auto ok = db::with_transaction(conn, [](db::Transaction& tx) -> Status {
    TRY_VOID(repo::log_change(tx, "project", "live", "update", std::nullopt, 42));
    return repo::log_change(tx, "task", "t", "delete", std::nullopt, 43);
  });
  ASSERT_TRUE(ok);
  // The first entry is valid and the second fails, so the rollback must take both. The query below
  // therefore finds only 42 and 43.
  auto bad = db::with_transaction(conn, [](db::Transaction& tx) -> Status {
    TRY_VOID(repo::log_change(tx, "note", "n", "insert", std::nullopt, 44));
    return repo::log_change(tx, "note", "n", "upsert", std::nullopt, 45);  // refused by the table
  });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), AppError::Kind::Db);
  EXPECT_EQ(q_rows(conn,
                   "SELECT entity, entity_id, op, COALESCE(payload, '-'), created_at, "
                   "COALESCE(synced_at, '-') FROM change_log ORDER BY seq"),
            (std::vector<std::string>{"project|live|update|-|42|-", "task|t|delete|-|43|-"}));
}

TEST(Utf8Test, InvalidSequencesBecomeReplacementCharacters) {
  // One U+FFFD stands for each maximal invalid part: E1 BA is a valid start cut short and gives
  // one, while in ED A0 80 no byte can join another, which gives three.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"dự án", "dự án"},
      {"a\xff"
       "b",
       "a\uFFFD"
       "b"},
      {"\xc3", "\uFFFD"},                                // truncated 2-byte sequence
      {"\xe1\xba", "\uFFFD"},                            // truncated 3-byte: one maximal subpart
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},          // emoji stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out);
    // Text is valid exactly when the repair leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST_F(CommonDbTest, TextGettersNeverHandOnInvalidUtf8) {
  // The CAST stores the bytes 61 FF 62 as they are, since SQLite does not check the encoding of
  // text.
  ASSERT_TRUE(conn.exec("INSERT INTO settings (key, value, updated_at) VALUES ('bad', CAST(X'61FF62' AS TEXT), 1)"));
  EXPECT_EQ(testing::q_text(conn, "SELECT value FROM settings WHERE key = 'bad'"),
            "a\uFFFD"
            "b");
}

}  // namespace
}  // namespace orvane
