#include "db/open.h"

#include "core/clock.h"
#include "core/ids.h"
#include "db/migrations.h"

namespace orvane::db {
namespace {

struct DefaultCategory {
  const char* scope;
  const char* name;
  const char* color;
};

constexpr DefaultCategory kDefaultCategories[] = {
    {"project", "Game", "#f4a261"}, {"project", "Ứng dụng", "#6c8cff"},  {"project", "Thử nghiệm", "#9b8cff"},
    {"note", "Ý tưởng", "#4ecdc4"}, {"note", "Việc cần làm", "#ffd166"}, {"note", "Bug / Kỹ thuật", "#ef767a"},
};

}  // namespace

Status ensure_default_categories(Connection& c) {
  int64_t count = TRY(c.query_int("SELECT COUNT(*) FROM categories;"));
  if (count != 0) return {};
  // One transaction: a failure must not leave a partial set that later opens,
  // seeing a non-empty table, would never complete.
  return with_transaction(c, [](Transaction& tx) -> Status {
    int64_t now = clock::now_ms();
    auto st =
        TRY(tx.conn().prepare("INSERT INTO categories (id, scope, name, color, sort_order, created_at, updated_at) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)"));
    int64_t order = 0;
    for (const auto& d : kDefaultCategories) {
      TRY_VOID(st.reset());
      TRY_VOID(st.bind_all(new_id(), d.scope, d.name, d.color, order++, now));
      TRY_VOID(st.run());
    }
    return {};
  });
}

Status ensure_device_id(Connection& c) {
  // A read first: a start beside another process's restore must not wait
  // for the write lock for nothing.
  if (TRY(c.query_int("SELECT COUNT(*) FROM sync_meta WHERE key = 'device_id'")) > 0) return {};
  return c.execute("INSERT INTO sync_meta (key, value) VALUES ('device_id', ?1) ON CONFLICT (key) DO NOTHING",
                   new_id());
}

Result<Connection> open_database(const std::filesystem::path& db_path) {
  auto c = TRY(Connection::open(db_path, kOpenFlags));
  TRY_VOID(c.busy_timeout(kBusyTimeoutMs));
  // No SQL may corrupt the file (writable_schema and the like are off).
  // trusted_schema stays on: our own note triggers write the FTS5 table, which
  // SQLite does not mark innocuous; a restore refuses foreign triggers instead.
  if (sqlite3_db_config(c.raw(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK)
    return fail(error_from(c.raw(), sqlite3_errcode(c.raw())));
  {
    // The answered mode is not checked: a file that stays in another mode still opens.
    auto st = TRY(c.prepare("PRAGMA journal_mode = WAL;"));
    TRY_VOID(st.run());
  }
  TRY_VOID(c.exec("PRAGMA foreign_keys = ON;PRAGMA synchronous = NORMAL;PRAGMA temp_store = MEMORY;"));
  TRY_VOID(run_migrations(c));
  warn_unconverted_index(ensure_notes_fts_prefix_index(c));
  TRY_VOID(ensure_default_categories(c));
  TRY_VOID(ensure_device_id(c));
  return c;
}

}  // namespace orvane::db
