// What the search's statements share: SQL functions registered on a
// connection at their first use, scans that hand their rows to C++ in one
// statement step, and the buffers a thread keeps between searches.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::repo {

using PrepareFn = Result<db::Statement> (db::Connection::*)(std::string_view);

// Prepares `sql` with `prepare`. A failure means the function it calls is not
// registered on this connection yet (its first use there): `add` registers
// it and `sql` is prepared again.
template <class Add>
Result<db::Statement> prepare_calling(db::Connection& c, std::string_view sql, PrepareFn prepare, Add&& add) {
  auto st = (c.*prepare)(sql);
  if (st) return st;
  TRY_VOID(add());
  return (c.*prepare)(sql);
}

// The answer of sqlite3_create_function_v2.
inline Status function_created(db::Connection& c, int rc) {
  if (rc != SQLITE_OK) return fail(db::error_from(c.raw(), rc));
  return {};
}

// Rows of a scan handed to C++ by a function called in the statement itself
// ("SELECT count(orvane_collect(?, ...)) FROM ..."): one step for the whole
// scan instead of one per row. `row` gets the function's arguments after the
// collector's pointer.
struct Collector {
  virtual ~Collector() = default;
  virtual void row(sqlite3_value** args) = 0;
};

// Prepares a collecting scan.
Result<db::Statement> prepare_collect(db::Connection& c, const std::string& sql);
// Runs it with `collector` bound to parameter `pointer_param`.
Status run_collect(db::Statement& st, int pointer_param, Collector& collector);

template <class T>
size_t capacity_bytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

// Whether rowids from `min_rowid` to `max_rowid` may index a table for
// `rows` rows. Rowids below 0 (possible in a copied-in database) do not index
// the tables either.
inline bool dense_rowids(int64_t min_rowid, int64_t max_rowid, size_t rows) {
  return min_rowid >= 0 && max_rowid <= 8 * static_cast<int64_t>(rows) + 1'000'000;
}

// Buffers kept between searches of one thread: on these machines touching
// fresh pages costs more than the work done in them. Kept only up to
// kKeepScratchBytes, so a large search does not leave its memory behind on
// every worker thread.
inline constexpr size_t kKeepScratchBytes = 16u << 20;

// Drops a thread's buffers on the way out when they have grown too large.
template <class Scratch>
struct ReleaseWhenLarge {
  Scratch& s;
  ~ReleaseWhenLarge() {
    if (s.bytes() > kKeepScratchBytes) s = Scratch{};
  }
};

}  // namespace orvane::repo
