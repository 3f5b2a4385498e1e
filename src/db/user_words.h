// What the user reads of a database error: SQLite's result codes in
// Vietnamese, and the answers of every command without a library's text.
#pragma once

#include <sqlite3.h>

#include <string>

#include "core/errno_error.h"
#include "core/error.h"
#include "db/activity.h"

namespace orvane {

// What a SQLite result code (primary or extended) means to the user.
inline std::string sqlite_reason(int code) {
  switch (code & 0xff) {
    case SQLITE_FULL:
      return "ổ đĩa đã đầy";
    case SQLITE_IOERR:
      return "lỗi đọc ghi của ổ đĩa";
    case SQLITE_CORRUPT:
      return "file cơ sở dữ liệu bị hỏng";
    case SQLITE_NOTADB:
      return "không phải file cơ sở dữ liệu";
    case SQLITE_CANTOPEN:
      return "không mở được file cơ sở dữ liệu";
    case SQLITE_READONLY:
      return "không ghi được vào file cơ sở dữ liệu";
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return "không có quyền truy cập";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "cơ sở dữ liệu đang bận";
    case SQLITE_NOMEM:
      return "không đủ bộ nhớ";
    case SQLITE_TOOBIG:
      return "dữ liệu quá lớn";
    case SQLITE_CONSTRAINT:
      return "dữ liệu vi phạm ràng buộc";
    case SQLITE_INTERRUPT:
    case SQLITE_ABORT:
      return "thao tác bị dừng giữa chừng";
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
    case SQLITE_FORMAT:
      return "cấu trúc cơ sở dữ liệu không đúng";
    case SQLITE_RANGE:
    case SQLITE_MISUSE:
    case SQLITE_ERROR:
    case SQLITE_INTERNAL:
    default:
      return "lỗi của cơ sở dữ liệu (mã " + std::to_string(code) + ")";
  }
}

// An error in the user's words: a database error by its result code (no
// SQLite text), and a file error some lower layer gave with the system's text
// by its errno (errno_reason). Every other error as it is.
inline AppError in_user_words(const AppError& e) {
  if (e.kind() == AppError::Kind::Db) {
    int code = e.db_code();
    // The binding tells a full disk met as an I/O error by SQLite's text for one.
    if ((code & 0xff) == SQLITE_IOERR && e.text() == sqlite3_errstr(SQLITE_FULL)) code = SQLITE_FULL;
    return AppError::other("Lỗi cơ sở dữ liệu: " +
                           (code != 0 ? sqlite_reason(code) : std::string("thao tác không thành công")));
  }
  if (e.kind() == AppError::Kind::Other && e.sys_errno() != 0 && e.text().starts_with("Lỗi tệp: "))
    return AppError::other("Lỗi tệp: " + errno_reason(e.sys_errno()));
  return e;
}

// What every command answers: a fault of the disk or of the database file
// (full, I/O, damaged, unreadable, out of memory), told by SQLite with its
// own text, and a file error carrying the system's text, in the user's words
// (in_user_words); every other error as it is, SQLite's texts of our own
// queries included.
inline AppError without_library_text(const AppError& e) {
  if (e.kind() == AppError::Kind::Db) {
    switch (e.db_code() & 0xff) {
      case SQLITE_BUSY:
        // Only another process holds the write lock past the busy timeout:
        // the answer tells what it is doing.
        return AppError::other(db::busy_text());
      case SQLITE_FULL:
      case SQLITE_IOERR:
      case SQLITE_CORRUPT:
      case SQLITE_NOTADB:
      case SQLITE_CANTOPEN:
      case SQLITE_READONLY:
      case SQLITE_NOMEM:
      case SQLITE_PERM:
      // A transaction SQLite ended on its own before its commit: nothing was saved.
      case SQLITE_ABORT:
        return in_user_words(e);
      case SQLITE_ERROR:
        // A table gone from under a statement (data swapped by another
        // window): no query of ours names one that our schema lacks.
        if (e.text().starts_with("no such table"))
          return AppError::other("Lỗi cơ sở dữ liệu: " + sqlite_reason(SQLITE_SCHEMA));
        return e;
      default:
        return e;
    }
  }
  return in_user_words(e);
}

}  // namespace orvane
