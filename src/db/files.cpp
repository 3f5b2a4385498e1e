#include "db/files.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/errno_error.h"
#include "core/path_arg.h"
#include "db/migrations.h"
#include "db/open.h"
// A restore ends by bringing the award tables in line with the restored rows.

namespace orvane::db {
namespace {

using namespace std::chrono_literals;

constexpr auto kRestorePause = 25ms;
constexpr auto kBusyBudget = 5s;

std::filesystem::path with_suffix(const std::filesystem::path& p, const char* suffix) {
  std::filesystem::path out = p;
  out += suffix;
  return out;
}

Result<std::string> pragma_text(Connection& c, const char* sql) {
  auto st = TRY(c.prepare(sql));
  bool row = TRY(st.step());
  if (!row) return fail(binding_error("Query returned no rows"));
  return st.text(0);
}

// The error of a backup that stopped with `rc`: the destination's message when
// it describes that code, else SQLite's text for the code.
AppError backup_error(sqlite3* dest, int rc) { return error_from(dest, rc); }

}  // namespace

void remove_wal_files(const std::filesystem::path& db_path) {
  std::error_code ec;
  std::filesystem::remove(with_suffix(db_path, "-wal"), ec);
  std::filesystem::remove(with_suffix(db_path, "-shm"), ec);
}

Status backup_to_file(Connection& source, const std::filesystem::path& target) {
  std::error_code ec;
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return fail(io_error(ec));
  }
  auto dest = TRY(Connection::open(target, kOpenFlags));
  // An old WAL copy of another page size cannot take the new pages; its
  // content is replaced whole anyway.
  (void)dest.exec("PRAGMA journal_mode = DELETE;");
  sqlite3_backup* b = sqlite3_backup_init(dest.raw(), "main", source.raw(), "main");
  if (!b) return fail(error_from(dest.raw(), sqlite3_errcode(dest.raw())));
  // Every page in one step, so in one read transaction of the source: in WAL
  // another process commits meanwhile without restarting the copy, which in
  // steps would need a stretch without writes as long as the whole copy.
  const int rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) return fail(backup_error(dest.raw(), rc));
  dest.close();
  return {};
}

Status leave_wal(const std::filesystem::path& copy) {
  auto conn = TRY(Connection::open(copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  std::string mode;
  {
    auto st = TRY(conn.prepare("PRAGMA journal_mode = DELETE;"));
    if (TRY(st.step())) mode = st.text(0);
  }
  conn.close();
  if (mode != "delete") return fail(binding_error("Cannot switch the copy to journal_mode DELETE (" + mode + ")"));
  return {};
}

namespace {

bool is_busy(const AppError& e) {
  int primary = e.db_code() & 0xff;
  return e.kind() == AppError::Kind::Db && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

}  // namespace

Status validate_backup_db(Connection& candidate) {
  auto version = candidate.query_int("PRAGMA user_version;");
  // A file that another program holds locked is busy, not a foreign file.
  if (!version && is_busy(version.error())) return fail(version.error());
  if (!version) return fail(AppError::invalid(std::string(kNotADatabase)));
  if (*version < 1 || *version > kSchemaVersion)
    return fail(AppError::invalid("File sao lưu không tương thích (schema v" + std::to_string(*version) +
                                  ", app hỗ trợ tới v" + std::to_string(kSchemaVersion) + ")"));
  for (const char* table : {"projects", "notes", "categories"}) {
    int64_t n =
        TRY(candidate.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", table));
    if (n == 0)
      return fail(
          AppError::invalid(std::string("File sao lưu thiếu bảng \"") + table + "\", không phải dữ liệu Orvane"));
  }
  return {};
}

namespace {

// Switches a connection's busy handler off while it lives and puts its
// timeout back afterwards.
class BusyWaitOff {
 public:
  explicit BusyWaitOff(Connection& c) : c_(c) {
    auto ms = c.query_int("PRAGMA busy_timeout;");
    saved_ms_ = ms ? static_cast<int>(*ms) : 0;
    (void)c.busy_timeout(0);
  }
  ~BusyWaitOff() { (void)c_.busy_timeout(saved_ms_); }
  BusyWaitOff(const BusyWaitOff&) = delete;
  BusyWaitOff& operator=(const BusyWaitOff&) = delete;

 private:
  Connection& c_;
  int saved_ms_ = 0;
};

// One backup step of `pages` pages, retried after a pause while the answer
// is busy or locked, until kBusyBudget has passed since `first_busy` (set by
// the first busy answer and kept by the caller for as long as its budget
// runs). Answers the last step's code.
int step_retrying_busy(sqlite3_backup* b, int pages, std::optional<std::chrono::steady_clock::time_point>& first_busy) {
  for (;;) {
    const int rc = sqlite3_backup_step(b, pages);
    const int primary = rc & 0xff;
    if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED) return rc;
    const auto now = std::chrono::steady_clock::now();
    if (!first_busy) first_busy = now;
    if (now - *first_busy >= kBusyBudget) return rc;
    std::this_thread::sleep_for(kRestorePause);
  }
}

// The online copy of `from` over `live`, 128 pages a step with a pause after
// each. Busy or locked answers are retried until kBusyBudget has passed since
// the first of them, then fail. No step waits in a busy handler meanwhile, so
// the budget is the whole wait.
Status copy_into_live(Connection& from, Connection& live) {
  BusyWaitOff live_off(live), from_off(from);
  sqlite3_backup* b = sqlite3_backup_init(live.raw(), "main", from.raw(), "main");
  if (!b) return fail(error_from(live.raw(), sqlite3_errcode(live.raw())));
  std::optional<std::chrono::steady_clock::time_point> first_busy;
  int rc;
  for (;;) {
    rc = step_retrying_busy(b, 128, first_busy);
    if (rc != SQLITE_OK) break;
    std::this_thread::sleep_for(kRestorePause);
  }
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) return fail(error_from(live.raw(), rc));
  return {};
}

// Brings a restored or staged database in line with this program: its
// migrations, its search index in the current form and a device id.
Status bring_up_to_date(Connection& c) {
  TRY_VOID(run_migrations(c));
  warn_unconverted_index(ensure_notes_fts_prefix_index(c));
  return ensure_device_id(c);
}

}  // namespace

namespace {

// Drops every object of the connection's temp schema: whatever was derived
// there from the old content (triggers and the tables they keep) would no
// longer match the restored one.
Status clear_temp_schema(Connection& c) {
  std::vector<std::pair<std::string, std::string>> objects;
  {
    auto st =
        TRY(c.prepare("SELECT type, name FROM temp.sqlite_master WHERE type IN ('trigger', 'view', 'table') "
                      "ORDER BY type = 'table', type = 'view'"));
    while (TRY(st.step())) objects.emplace_back(st.text(0), st.text(1));
  }
  for (const auto& [type, name] : objects) {
    std::string quoted = "\"";
    for (char ch : name) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    quoted += '"';
    const std::string kind = type == "trigger" ? "TRIGGER" : type == "view" ? "VIEW" : "TABLE";
    TRY_VOID(c.exec("DROP " + kind + " IF EXISTS temp." + quoted));
  }
  return {};
}

}  // namespace

Status restore_from_file(Connection& live, const std::filesystem::path& path, bool* copied_out) {
  std::error_code ec;
  if (!path_argument(path.native())) return fail(AppError::invalid("Không tìm thấy file sao lưu: " + path.string()));
  (void)std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(path, ec))
    return fail(AppError::invalid("Không tìm thấy file sao lưu: " + path.string()));
  // Read-only and without URI names: the path comes from the page.
  auto from = Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!from) return fail(AppError::invalid("Không mở được file sao lưu: " + from.error().text()));
  TRY_VOID(validate_backup_db(*from));

  // Pages of another size cannot be copied into a WAL database ("readonly
  // database"); leave WAL for the copy and go back to it afterwards.
  int64_t from_page = TRY(from->query_int("PRAGMA page_size;"));
  int64_t live_page = TRY(live.query_int("PRAGMA page_size;"));
  std::string mode = TRY(pragma_text(live, "PRAGMA journal_mode;"));
  bool leave_wal = from_page != live_page && mode == "wal";
  if (leave_wal) {
    std::string now = TRY(pragma_text(live, "PRAGMA journal_mode = DELETE;"));
    if (now != "delete") return fail(binding_error("Cannot leave WAL mode for the restore (mode " + now + ")"));
  }
  TRY_VOID(clear_temp_schema(live));
  Status copied = copy_into_live(*from, live);
  if (leave_wal) {
    auto back = pragma_text(live, "PRAGMA journal_mode = WAL;");
    if (copied && !back) return fail(back.error());
  }
  TRY_VOID(copied);
  if (copied_out) *copied_out = true;

  TRY_VOID(bring_up_to_date(live));
  from->close();
  return {};
}

Result<Connection> prepare_candidate(const std::filesystem::path& staged, int64_t page_size) {
  auto c = TRY(Connection::open(staged, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  TRY_VOID(c.exec("PRAGMA foreign_keys = ON;"));
  const std::string mode = TRY(pragma_text(c, "PRAGMA journal_mode = DELETE;"));
  if (mode != "delete") return fail(binding_error("Cannot switch the candidate to journal_mode DELETE (" + mode + ")"));
  // Pages of another size cannot be copied into a WAL database.
  if (TRY(c.query_int("PRAGMA page_size;")) != page_size)
    TRY_VOID(c.exec("PRAGMA page_size = " + std::to_string(page_size) + "; VACUUM;"));
  TRY_VOID(bring_up_to_date(c));
  return c;
}

Status replace_locked(Connection& live, const std::filesystem::path& from_path, const std::function<Status()>& locked,
                      const std::function<Status()>& before_commit) {
  auto from = TRY(Connection::open(from_path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
  TRY_VOID(clear_temp_schema(live));
  BusyWaitOff live_off(live), from_off(from);
  sqlite3_backup* b = sqlite3_backup_init(live.raw(), "main", from.raw(), "main");
  if (!b) return fail(error_from(live.raw(), sqlite3_errcode(live.raw())));
  struct Finish {
    sqlite3_backup* b;
    // An unfinished copy rolls the live transaction back.
    ~Finish() {
      if (b) sqlite3_backup_finish(b);
    }
  } finish{b};
  // Copies `pages` (negative: all that remain), retrying busy answers.
  auto step = [&](int pages) -> int {
    std::optional<std::chrono::steady_clock::time_point> first_busy;
    return step_retrying_busy(b, pages, first_busy);
  };
  auto failed = [&](int rc) { return fail(error_from(live.raw(), rc)); };
  // No pages: only the write lock.
  if (int rc = step(0); rc != SQLITE_OK) return failed(rc);
  TRY_VOID(locked());
  // Again no pages: a copy that `locked` made start again counts anew.
  if (int rc = step(0); rc != SQLITE_OK) return failed(rc);
  for (;;) {
    const int left = sqlite3_backup_remaining(b);
    if (left <= 1) break;
    if (int rc = step(std::min(left - 1, 128)); rc != SQLITE_OK) return failed(rc);
  }
  TRY_VOID(before_commit());
  if (int rc = step(-1); rc != SQLITE_DONE) return failed(rc);
  const int rc = sqlite3_backup_finish(std::exchange(finish.b, nullptr));
  if (rc != SQLITE_OK) return failed(rc);
  return {};
}

}  // namespace orvane::db
