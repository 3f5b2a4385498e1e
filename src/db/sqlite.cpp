#include "db/sqlite.h"

#include <cerrno>

#include "core/utf8.h"

namespace orvane::db {

AppError error_from(sqlite3* h, int rc) {
  const char* msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
  // errmsg may describe an older call when rc came from elsewhere; prefer errstr then.
  if (h && sqlite3_errcode(h) != rc && (rc & 0xff) != (sqlite3_errcode(h) & 0xff)) msg = sqlite3_errstr(rc);
  // A full disk met while growing the -shm or a journal comes back as a mere
  // I/O error; it is said as SQLite says a full disk everywhere else.
  if (h && (rc & 0xff) == SQLITE_IOERR && (sqlite3_system_errno(h) == ENOSPC || sqlite3_system_errno(h) == EDQUOT))
    msg = sqlite3_errstr(SQLITE_FULL);
  return AppError::db(DbError{rc, msg ? msg : "unknown error"});
}

AppError binding_error(std::string message) { return AppError::db(DbError{0, std::move(message)}); }

#define CHECK_BIND(expr)                                     \
  do {                                                       \
    int rc_ = (expr);                                        \
    if (rc_ != SQLITE_OK) return fail(error_from(db_, rc_)); \
    return {};                                               \
  } while (0)

Status Statement::bind(int i, int64_t v) { CHECK_BIND(sqlite3_bind_int64(s_, i, v)); }
Status Statement::bind(int i, double v) { CHECK_BIND(sqlite3_bind_double(s_, i, v)); }
Status Statement::bind(int i, std::string_view v) {
  CHECK_BIND(sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status Statement::bind(int i, Null) { CHECK_BIND(sqlite3_bind_null(s_, i)); }
Status Statement::bind_blob(int i, const void* data, std::size_t n) {
  CHECK_BIND(sqlite3_bind_blob64(s_, i, data, n, SQLITE_TRANSIENT));
}
#undef CHECK_BIND

Result<bool> Statement::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_from(db_, rc));
}

Status Statement::run() {
  for (;;) {
    bool row = TRY(step());
    if (!row) return {};
  }
}

Status Statement::reset() {
  int rc = sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
  if (rc != SQLITE_OK) return fail(error_from(db_, rc));
  return {};
}

std::string Statement::text(int col) const {
  const unsigned char* p = sqlite3_column_text(s_, col);
  if (!p) return {};
  // A restored or imported database may hold invalid UTF-8; never hand it on.
  return to_valid_utf8(
      std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s_, col))));
}

std::optional<std::string> Statement::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::optional<int64_t> Statement::opt_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}

std::vector<unsigned char> Statement::blob(int col) const {
  const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(s_, col));
  int n = sqlite3_column_bytes(s_, col);
  if (!p || n <= 0) return {};
  return std::vector<unsigned char>(p, p + n);
}

std::filesystem::path plain_file_name(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.empty() || text == ":memory:" || path.is_absolute()) return path;
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  // Without a working directory, "./" still keeps a "file:" name from being read as a URI.
  return ec ? std::filesystem::path(".") / path : abs;
}

Connection::Connection(sqlite3* h) : h_(h), commits_(std::make_unique<uint64_t>(0)) {
  if (h_)
    sqlite3_commit_hook(
        h_,
        [](void* count) {
          ++*static_cast<uint64_t*>(count);
          return 0;
        },
        commits_.get());
}

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(plain_file_name(path).c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    AppError e = error_from(h, rc);
    sqlite3_close_v2(h);
    return fail(std::move(e));
  }
  sqlite3_extended_result_codes(h, 1);
  return Connection(h);
}

Status Connection::busy_timeout(int ms) {
  int rc = sqlite3_busy_timeout(h_, ms);
  if (rc != SQLITE_OK) return fail(error_from(h_, rc));
  return {};
}

Status Connection::exec(std::string_view sql) {
  std::string owned(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(h_, owned.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return fail(AppError::db(DbError{rc, msg}));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(h_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) return fail(error_from(h_, rc));
  if (!s) return fail(binding_error("Empty statement"));
  return Statement(h_, s);
}

Result<Statement> Connection::prepare_cached(std::string_view sql) {
  for (auto& c : cache_) {
    if (c->sql != sql) continue;
    if (c->lent) return prepare(sql);
    return Statement::borrowed(h_, c->stmt, &c->lent);
  }
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v3(h_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  if (rc != SQLITE_OK) return fail(error_from(h_, rc));
  if (!s) return fail(binding_error("Empty statement"));
  cache_.push_back(std::make_unique<Cached>(Cached{std::string(sql), s, false}));
  return Statement::borrowed(h_, s, &cache_.back()->lent);
}

void Connection::close() {
  // Cached statements first: a statement left open would keep the file open.
  for (auto& c : cache_) sqlite3_finalize(c->stmt);
  cache_.clear();
  kept_.clear();
  if (h_) sqlite3_close_v2(h_);
  h_ = nullptr;
}

Result<Transaction> Transaction::begin(Connection& c, Mode m) {
  if (c.in_transaction()) {
    // The same name at every depth: RELEASE and ROLLBACK TO find the newest.
    TRY_VOID(c.exec("SAVEPOINT orvane_nested"));
    return Transaction(&c, true);
  }
  TRY_VOID(c.exec(m == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(&c, false);
}

Transaction::~Transaction() {
  if (!c_ || !c_->in_transaction()) return;
  if (nested_) (void)c_->exec("ROLLBACK TO orvane_nested; RELEASE orvane_nested");
  else (void)c_->exec("ROLLBACK");
}

Status Transaction::commit() {
  Connection* c = std::exchange(c_, nullptr);
  if (nested_) {
    auto r = c->exec("RELEASE orvane_nested");
    if (!r && c->in_transaction()) (void)c->exec("ROLLBACK TO orvane_nested; RELEASE orvane_nested");
    return r;
  }
  // SQLite ended it on its own (a full disk met by a step whose failure was
  // let pass): nothing of it is saved, and the caller must not say so.
  if (!c->in_transaction() && c->commit_count() == commits_at_begin_)
    return fail(error_from(nullptr, SQLITE_ABORT_ROLLBACK));
  auto r = c->exec("COMMIT");
  if (!r && c->in_transaction()) (void)c->exec("ROLLBACK");
  return r;
}

Status Transaction::rollback() {
  Connection* c = std::exchange(c_, nullptr);
  if (!c) return fail(AppError::other("no open transaction to roll back"));
  if (!c->in_transaction()) {
    // Ended without a commit: SQLite rolled it back on its own.
    if (c->commit_count() == commits_at_begin_) return {};
    return fail(AppError::other("the transaction was committed before its rollback"));
  }
  if (nested_) return c->exec("ROLLBACK TO orvane_nested; RELEASE orvane_nested");
  return c->exec("ROLLBACK");
}

}  // namespace orvane::db
