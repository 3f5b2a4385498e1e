// A thin RAII layer over SQLite: connection, prepared statement, transaction.
// Every call reports failure as AppError::Db with SQLite's message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/error.h"

namespace orvane::db {

// The Db error for the connection's last failure (or a bare code).
AppError error_from(sqlite3* h, int rc);
AppError binding_error(std::string message);

// `path` made absolute, so that SQLite never reads a name such as
// "file:x?vfs=y" as a URI although connections open with SQLITE_OPEN_URI.
// ":memory:" and the empty name (a private temporary database) stay as they are.
std::filesystem::path plain_file_name(const std::filesystem::path& path);

struct Null {};
inline constexpr Null null{};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  Statement(Statement&& o) noexcept : db_(o.db_), s_(std::exchange(o.s_, nullptr)), lent_(o.lent_) {}
  Statement& operator=(Statement&& o) noexcept {
    if (this != &o) {
      finalize();
      db_ = o.db_;
      s_ = std::exchange(o.s_, nullptr);
      lent_ = o.lent_;
    }
    return *this;
  }
  ~Statement() { finalize(); }

  // Binding; parameters are 1-based.
  Status bind(int i, int64_t v);
  Status bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Status bind(int i, bool v) { return bind(i, static_cast<int64_t>(v ? 1 : 0)); }
  Status bind(int i, double v);
  Status bind(int i, std::string_view v);
  Status bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Status bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Status bind(int i, Null);
  Status bind_blob(int i, const void* data, std::size_t n);
  // GCC 12 at -O3 takes the value of an empty optional made by `c ? optional(x) : nullopt` as read
  // here, although only a full one is (its -Wmaybe-uninitialized fault with std::optional, GCC bug 80635).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  template <class T>
  Status bind(int i, const std::optional<T>& v) {
    if (!v) return bind(i, null);
    return bind(i, *v);
  }
#pragma GCC diagnostic pop
  // Binds the arguments to ?1, ?2, ... in order.
  template <class... A>
  Status bind_all(const A&... args) {
    int i = 0;
    Status st;
    ((st = st ? bind(++i, args) : st), ...);
    return st;
  }

  // One step: true when a row is ready, false when done.
  Result<bool> step();
  // Steps to the end, ignoring rows.
  Status run();
  Status reset();

  int column_count() const { return sqlite3_column_count(s_); }
  int parameter_count() const { return sqlite3_bind_parameter_count(s_); }
  bool is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  int64_t int64(int col) const { return sqlite3_column_int64(s_, col); }
  double real(int col) const { return sqlite3_column_double(s_, col); }
  // Text of the column; invalid UTF-8 comes back with U+FFFD in its place.
  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::optional<int64_t> opt_int64(int col) const;
  std::vector<unsigned char> blob(int col) const;

  sqlite3_stmt* raw() const { return s_; }

 private:
  friend class Connection;
  // A statement of the connection's cache: handed back reset, not finalized.
  static Statement borrowed(sqlite3* db, sqlite3_stmt* s, bool* lent) {
    Statement st(db, s);
    st.lent_ = lent;
    *lent = true;
    return st;
  }
  void finalize() {
    if (s_) {
      if (!lent_) {
        sqlite3_finalize(s_);
      } else {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
        *lent_ = false;
      }
    }
    s_ = nullptr;
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* s_ = nullptr;
  bool* lent_ = nullptr;  // set for a statement of the connection's cache
};

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* h);
  Connection(Connection&& o) noexcept
      : h_(std::exchange(o.h_, nullptr)),
        cache_(std::move(o.cache_)),
        commits_(std::move(o.commits_)),
        kept_(std::move(o.kept_)) {}
  Connection& operator=(Connection&& o) noexcept {
    if (this != &o) {
      close();
      h_ = std::exchange(o.h_, nullptr);
      cache_ = std::move(o.cache_);
      commits_ = std::move(o.commits_);
      kept_ = std::move(o.kept_);
    }
    return *this;
  }
  ~Connection() { close(); }

  // Opens with explicit SQLite flags (SQLITE_OPEN_*). A failed open closes the
  // handle. The path goes through plain_file_name first.
  static Result<Connection> open(const std::filesystem::path& path, int flags);

  // Makes statements wait up to `ms` for a lock held by another connection.
  Status busy_timeout(int ms);

  // Runs one or more statements without parameters.
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // Like prepare, but the compiled statement is kept for the life of the
  // connection and handed back reset when the returned Statement ends: for
  // the few statements that every write runs. The Statement must end before
  // the connection closes. A statement still in use is not shared: the caller
  // then gets a fresh one.
  Result<Statement> prepare_cached(std::string_view sql);

  // Prepares, binds the arguments in order and runs to the end.
  template <class... A>
  Status execute(std::string_view sql, const A&... args) {
    auto st = TRY(prepare(sql));
    TRY_VOID(st.bind_all(args...));
    return st.run();
  }
  // The same through the statement cache.
  template <class... A>
  Status execute_cached(std::string_view sql, const A&... args) {
    auto st = TRY(prepare_cached(sql));
    TRY_VOID(st.bind_all(args...));
    return st.run();
  }
  // Prepares, binds, and reads one int64 from the first row (Db error when no row).
  template <class... A>
  Result<int64_t> query_int(std::string_view sql, const A&... args) {
    return first_int(TRY(prepare(sql)), args...);
  }
  // The same through the statement cache, released before it returns.
  template <class... A>
  Result<int64_t> query_int_cached(std::string_view sql, const A&... args) {
    return first_int(TRY(prepare_cached(sql)), args...);
  }
  // Same for an optional text: nullopt when there is no row or the value is NULL.
  template <class... A>
  Result<std::optional<std::string>> query_opt_text(std::string_view sql, const A&... args) {
    auto st = TRY(prepare(sql));
    TRY_VOID(st.bind_all(args...));
    bool row = TRY(st.step());
    if (!row) return std::optional<std::string>{};
    return st.opt_text(0);
  }

  // The first column of the first row of `st` run with `args`.
  template <class... A>
  static Result<int64_t> first_int(Statement st, const A&... args) {
    TRY_VOID(st.bind_all(args...));
    bool row = TRY(st.step());
    if (!row) return fail(binding_error("Query returned no rows"));
    return st.int64(0);
  }

  int changes() const { return sqlite3_changes(h_); }
  bool in_transaction() const { return h_ && !sqlite3_get_autocommit(h_); }
  // How many transactions have committed on this connection: tells a
  // transaction that SQLite ended by rolling it back (a full disk) from one
  // that something inside committed.
  uint64_t commit_count() const { return commits_ ? *commits_ : 0; }
  sqlite3* raw() const { return h_; }
  // The one object of type T this connection keeps (made on first use, gone
  // when it closes): what a module keeps between its calls on one connection,
  // such as the notes search's last hits.
  template <class T>
  T& kept() {
    for (auto& [type, object] : kept_)
      if (type == std::type_index(typeid(T))) return *static_cast<T*>(object.get());
    auto object = std::make_shared<T>();
    T& made = *object;
    kept_.emplace_back(std::type_index(typeid(T)), std::move(object));
    return made;
  }
  explicit operator bool() const { return h_ != nullptr; }
  void close();

 private:
  sqlite3* h_ = nullptr;
  struct Cached {
    std::string sql;
    sqlite3_stmt* stmt;
    bool lent;
  };
  std::vector<std::unique_ptr<Cached>> cache_;
  std::unique_ptr<uint64_t> commits_;  // kept at one address for the commit hook
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> kept_;
};

// A transaction that rolls back unless committed. Immediate (the default, for
// every write) takes the write lock at BEGIN, where a lock held by another
// connection is waited for through the busy timeout; a deferred transaction
// that reads first and writes later would fail at once instead.
// Begun inside an open transaction (an import writing all its rows in one),
// it is a savepoint of it: its commit releases the savepoint, its rollback
// undoes only its own writes, and the outer transaction decides the rest.
class Transaction {
 public:
  enum class Mode { Deferred, Immediate };
  static Result<Transaction> begin(Connection& c, Mode m = Mode::Immediate);
  Transaction(Transaction&& o) noexcept
      : c_(std::exchange(o.c_, nullptr)), nested_(o.nested_), commits_at_begin_(o.commits_at_begin_) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  // Commits. One that SQLite already ended on its own fails (abort due to
  // rollback): nothing of it was saved.
  Status commit();
  // Undoes the transaction now and says whether it could. One that SQLite
  // already rolled back itself (a full disk, an I/O error) counts as undone;
  // one that something inside committed fails, since then nothing was undone.
  Status rollback();
  Connection& conn() { return *c_; }

 private:
  Transaction(Connection* c, bool nested) : c_(c), nested_(nested), commits_at_begin_(c->commit_count()) {}
  Connection* c_ = nullptr;
  bool nested_ = false;
  uint64_t commits_at_begin_ = 0;
};

// While it lives, every commit on the connection syncs the write-ahead log
// (synchronous FULL instead of the usual NORMAL), so that a failed fsync fails
// the commit instead of passing unseen: for the operations that answer that a
// large change is durable (imports, restore, content reset).
class DurableCommits {
 public:
  explicit DurableCommits(Connection& c) : c_(c) { (void)c_.exec("PRAGMA synchronous = FULL;"); }
  ~DurableCommits() { (void)c_.exec("PRAGMA synchronous = NORMAL;"); }
  DurableCommits(const DurableCommits&) = delete;
  DurableCommits& operator=(const DurableCommits&) = delete;

 private:
  Connection& c_;
};

// Runs `fn(Transaction&)` inside one transaction; commits when it succeeds.
template <class F>
auto with_transaction(Connection& c, F&& fn, Transaction::Mode m = Transaction::Mode::Immediate)
    -> decltype(fn(std::declval<Transaction&>())) {
  auto tx = TRY(Transaction::begin(c, m));
  auto r = fn(tx);
  if (!r) return r;
  TRY_VOID(tx.commit());
  return r;
}

}  // namespace orvane::db
