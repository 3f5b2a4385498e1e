// Whole-database files: copying a connection into a file, deciding whether a
// file may become the application's database, and restoring the open
// database from a file. Whole databases move only through SQLite's online
// backup interface.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::db {

// Copies the content of `source` ("main") into the database file `target`,
// all pages in one step (one read transaction of the source), creating the target's folder first (file error) and
// replacing whatever the target held. A busy or locked source ends the copy
// at once with that Db error. The target is closed on return; after a failure
// it keeps its old content (or stays an empty file when it was new).
Status backup_to_file(Connection& source, const std::filesystem::path& target);

// Turns a copy made by backup_to_file into a plain rollback-journal file. The
// online copy takes page 1 from a live WAL database, so without this the file
// says WAL and opening it later would create -wal and -shm files beside it.
Status leave_wal(const std::filesystem::path& copy);

// Success when `candidate` is one of our databases at a version we can
// migrate: user_version 1 to 13 and the tables projects, notes, categories.
// Fails with Invalid "File không phải cơ sở dữ liệu SQLite", "File sao lưu
// không tương thích (schema vN, app hỗ trợ tới v13)" or "File sao lưu thiếu
// bảng \"name\", không phải dữ liệu Orvane" (the first one missing).
Status validate_backup_db(Connection& candidate);
inline constexpr std::string_view kNotADatabase = "File không phải cơ sở dữ liệu SQLite";

// Replaces the content of the live database with the file at `path` (opened
// read-only, never as a URI), then migrates it and makes sure of a device id.
// The connection's temp schema is emptied first (what it derived from the old
// content no longer holds).
// The award repairs that follow are the caller's (repo::restore_database). A missing file gives Invalid "Không tìm thấy
// file sao lưu: <path>", an unopenable one Invalid "Không mở được file sao lưu: <SQLite's text>", then the messages of
// validate_backup_db. A failure before the copy completes leaves the live database as it was; a failure after it leaves
// the copied content, migrated as far as it got. A file whose page size differs from the live one is handled (the live
// connection leaves WAL for the copy and returns to it). Busy or locked answers are retried every 25 ms for at most 5 s
// in all, then fail with SQLite's error. `copied`, when given, is set once the copy has landed (the live content has
// changed) and left alone before that. The caller holds the database mutex for the whole call.
Status restore_from_file(Connection& live, const std::filesystem::path& path, bool* copied = nullptr);

// Makes a staged copy ready to be copied over the live database as it is:
// a rollback-journal file with the live page size (`page_size`), migrated,
// its search index in the current form and its device id made sure of, so
// that nothing needs doing to the live database once the copy has landed.
// Answers the staged file's connection, still open for the caller's own
// steps.
Result<Connection> prepare_candidate(const std::filesystem::path& staged, int64_t page_size);

// Copies the prepared file `from` (prepare_candidate) over the live
// database in one write transaction of the live file. The write lock comes
// first (busy answers retried for at most 5 s), then `locked` runs: from
// here no other connection, in any process, can commit (its write waits for
// its busy timeout and is refused), while readers still see the old
// content. Then every page but the last is copied, `before_commit` runs, and
// the last page commits the copy. A failure of any step, the callbacks' and
// the commit's included, leaves the live database as it was. `locked` may
// change `from` through another connection (the copy starts again). The
// connection's temp schema is emptied first. The caller holds the database
// mutex and does not use `live` in the callbacks.
Status replace_locked(Connection& live, const std::filesystem::path& from, const std::function<Status()>& locked,
                      const std::function<Status()>& before_commit);

// Removes `<db_path>-wal` and `<db_path>-shm`; failures are ignored.
void remove_wal_files(const std::filesystem::path& db_path);

}  // namespace orvane::db
