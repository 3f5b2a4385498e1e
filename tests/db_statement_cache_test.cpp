// The connection's statement cache: reuse, a statement in use never shared,
// bindings cleared on return.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace orvane {
namespace {

TEST(StatementCache, ReusesAndNeverSharesAStatementInUse) {
  testing::TempDir dir;
  auto c = testing::raw_open(dir / "c.db");
  ASSERT_TRUE(c.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3);").has_value());
  constexpr const char* kSql = "SELECT v FROM t WHERE v >= ?1 ORDER BY v";
  sqlite3_stmt* first = nullptr;
  {
    auto a = c.prepare_cached(kSql);
    ASSERT_TRUE(a.has_value());
    first = a->raw();
    ASSERT_TRUE(a->bind(1, int64_t{2}).has_value());
    ASSERT_TRUE(*a->step());
    EXPECT_EQ(a->int64(0), 2);
    // Asked again while the first is still held: a statement of its own.
    auto b = c.prepare_cached(kSql);
    ASSERT_TRUE(b.has_value());
    EXPECT_NE(b->raw(), first);
    ASSERT_TRUE(b->bind(1, int64_t{3}).has_value());
    ASSERT_TRUE(*b->step());
    EXPECT_EQ(b->int64(0), 3);
    // The first goes on where it was.
    ASSERT_TRUE(*a->step());
    EXPECT_EQ(a->int64(0), 3);
  }
  // Back in the cache, reset and with its bindings cleared (NULL matches nothing).
  auto again = c.prepare_cached(kSql);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->raw(), first);
  EXPECT_FALSE(*again->step());
  again = db::Statement{};
  // A failing statement is reported, not cached.
  auto bad = c.prepare_cached("SELECT nope FROM t");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), AppError::Kind::Db);

  // The cached statements belong to the connection until it closes.
  EXPECT_NE(sqlite3_next_stmt(c.raw(), nullptr), nullptr);
  c.close();
  EXPECT_FALSE(static_cast<bool>(c));
}

}  // namespace
}  // namespace orvane
