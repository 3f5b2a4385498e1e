// Scans that hand their rows to C++ through a function of their own.
#include "repo/note_search_collect.h"

namespace orvane::repo {
namespace {

constexpr const char* kCollectPointerType = "orvane-collector";

void collect_fn(sqlite3_context* ctx, int n_val, sqlite3_value** vals) {
  auto* c = n_val > 0 ? static_cast<Collector*>(sqlite3_value_pointer(vals[0], kCollectPointerType)) : nullptr;
  if (!c) {
    sqlite3_result_error(ctx, "orvane_collect: no collector", -1);
    return;
  }
  c->row(vals + 1);
  sqlite3_result_null(ctx);
}

}  // namespace

Result<db::Statement> prepare_collect(db::Connection& c, const std::string& sql) {
  // Only statements of our own may call it.
  auto add = [&] {
    const int rc = sqlite3_create_function_v2(c.raw(), "orvane_collect", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                              collect_fn, nullptr, nullptr, nullptr);
    return function_created(c, rc);
  };
  return prepare_calling(c, sql, &db::Connection::prepare, add);
}

Status run_collect(db::Statement& st, int pointer_param, Collector& collector) {
  if (sqlite3_bind_pointer(st.raw(), pointer_param, &collector, kCollectPointerType, nullptr) != SQLITE_OK)
    return fail(db::binding_error("cannot bind the collector"));
  return st.run();
}

}  // namespace orvane::repo
