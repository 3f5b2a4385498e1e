#include "db/legacy.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/errno_error.h"
#include "db/files.h"
#include "db/open.h"

#ifndef ORVANE_LEGACY_DB_PATH
#define ORVANE_LEGACY_DB_PATH ""
#endif

namespace orvane::db {
namespace {

namespace fs = std::filesystem;

void plain_rename(const fs::path& from, const fs::path& to, std::error_code& ec) { fs::rename(from, to, ec); }

RenameFn g_rename = plain_rename;

// "orvane.db" -> "orvane.<ext>" with ext e.g. "db.migrating".
fs::path sibling(const fs::path& live, const char* ext) {
  fs::path p = live;
  p.replace_extension(ext);
  return p;
}

fs::path with_suffix(const fs::path& p, const char* suffix) {
  fs::path out = p;
  out += suffix;
  return out;
}

// Removes a database file and its side files; a missing file is no error.
Status remove_db_file(const fs::path& p) {
  std::error_code ec;
  remove_wal_files(p);
  fs::remove(p, ec);
  if (ec) return fail(io_error(ec));
  return {};
}

Status write_marker(const fs::path& marker) {
  std::FILE* f = std::fopen(marker.c_str(), "wb");
  if (!f) return fail(errno_error(errno));
  static constexpr char kText[] = "app-data-v1";
  bool ok = std::fwrite(kText, 1, sizeof kText - 1, f) == sizeof kText - 1;
  int err = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return fail(errno_error(err));
  return {};
}

Result<Connection> open_checked(const fs::path& p, int flags) {
  auto c = TRY(Connection::open(p, flags));
  TRY_VOID(c.busy_timeout(kBusyTimeoutMs));
  return c;
}

struct Paths {
  fs::path live, migrating, validated, kept;
};

// Steps 3 on: everything that may leave working files behind.
Status migrate(const fs::path& legacy, const Paths& p, const fs::path& marker) {
  std::error_code ec;
  if (p.live.has_parent_path()) {
    fs::create_directories(p.live.parent_path(), ec);
    if (ec) return fail(io_error(ec));
  }
  // A stale "-wal" beside a new copy would be replayed into it: clear both names.
  TRY_VOID(remove_db_file(p.migrating));
  TRY_VOID(remove_db_file(p.validated));

  // The older installation's file is only ever read.
  auto old = TRY(open_checked(legacy, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
  TRY_VOID(validate_backup_db(old));
  int64_t legacy_time = latest_change_time(old);

  bool live_exists = fs::exists(p.live, ec);
  if (live_exists) {
    auto current = Connection::open(p.live, kOpenFlags);
    if (current && validate_backup_db(*current) && latest_change_time(*current) >= legacy_time) {
      current->close();
      return write_marker(marker);
    }
  }

  TRY_VOID(backup_to_file(old, p.migrating));
  old.close();
  {
    auto work = TRY(open_database(p.migrating));
    TRY_VOID(backup_to_file(work, p.validated));
  }
  TRY_VOID(remove_db_file(p.migrating));
  g_rename(p.validated, p.migrating, ec);
  if (ec) return fail(io_error(ec));

  fs::path live_wal = with_suffix(p.live, "-wal"), wal_aside = with_suffix(p.live, "-wal.before-swap");
  bool wal_moved = false;
  if (live_exists) {
    {
      auto current = TRY(open_checked(p.live, kOpenFlags));
      TRY_VOID(backup_to_file(current, p.kept));
    }
    // The old WAL must not meet the new file; keep it until the swap is done.
    if (fs::exists(live_wal, ec)) {
      fs::rename(live_wal, wal_aside, ec);
      if (ec) return fail(io_error(ec));
      wal_moved = true;
    }
    fs::remove(with_suffix(p.live, "-shm"), ec);
  } else {
    // Side files left without their database would be replayed into the new one.
    remove_wal_files(p.live);
  }

  // One rename over the live name: the live file is never missing, and a
  // failed rename leaves it as it was.
  g_rename(p.migrating, p.live, ec);
  if (ec) {
    AppError err = io_error(ec);
    if (!wal_moved) return fail(err);
    std::error_code back;
    fs::rename(wal_aside, live_wal, back);
    if (!back) return fail(err);
    // The live file lost its WAL: the kept copy holds everything.
    std::error_code copy;
    fs::copy_file(p.kept, p.live, fs::copy_options::overwrite_existing, copy);
    if (copy) return fail(AppError::file(ec.message() + "; không chép lại được bản giữ lại: " + copy.message()));
    return fail(err);
  }
  if (wal_moved) fs::remove(wal_aside, ec);
  return write_marker(marker);
}

}  // namespace

std::optional<fs::path> legacy_db_path() {
  std::string configured = ORVANE_LEGACY_DB_PATH;
  if (configured.empty()) return std::nullopt;
  return fs::path(configured);
}

int64_t latest_change_time(Connection& c) {
  auto v = c.query_int(
      "SELECT MAX(value) FROM ("
      "SELECT COALESCE(MAX(updated_at), 0) AS value FROM categories "
      "UNION ALL SELECT COALESCE(MAX(updated_at), 0) FROM projects "
      "UNION ALL SELECT COALESCE(MAX(updated_at), 0) FROM tasks "
      "UNION ALL SELECT COALESCE(MAX(updated_at), 0) FROM notes "
      "UNION ALL SELECT COALESCE(MAX(updated_at), 0) FROM settings "
      "UNION ALL SELECT COALESCE(MAX(created_at), 0) FROM change_log)");
  return v ? *v : 0;
}

Status migrate_app_data(const std::optional<fs::path>& legacy, const fs::path& live, const fs::path& marker) {
  std::error_code ec;
  if (fs::exists(marker, ec)) return {};
  if (!legacy || *legacy == live || !fs::is_regular_file(*legacy, ec)) return write_marker(marker);

  Paths p{live, sibling(live, "db.migrating"), sibling(live, "db.validated"),
          sibling(live, "db.before-app-data-migration")};
  Status r = migrate(*legacy, p, marker);
  if (!r) {
    (void)remove_db_file(p.migrating);
    (void)remove_db_file(p.validated);
  }
  return r;
}

void set_rename_for_tests(RenameFn fn) { g_rename = fn ? fn : plain_rename; }

}  // namespace orvane::db
