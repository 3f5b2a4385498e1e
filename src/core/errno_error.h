// File errors from the C library and from std::filesystem, as AppError::file.
#pragma once

#include <sqlite3.h>
#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/error.h"
#include "core/utf8.h"

namespace orvane {

// The system's text for an errno value.
inline std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// What an errno value means to the user, in Vietnamese, for the refusals a
// user reads (imports): no library text.
inline std::string errno_reason(int err) {
  switch (err) {
    case ENOENT:
      return "không tồn tại";
    case EACCES:
    case EPERM:
      return "không có quyền đọc";
    case EISDIR:
      return "là một thư mục";
    case ENOTDIR:
      return "đường dẫn có phần không phải thư mục";
    case ENAMETOOLONG:
      return "đường dẫn quá dài";
    case ELOOP:
      return "đường dẫn có liên kết vòng";
    case ENOSPC:
    case EDQUOT:
      return "ổ đĩa đã đầy";
    case EIO:
      return "lỗi đọc ghi của ổ đĩa";
    case EROFS:
      return "ổ đĩa chỉ cho đọc";
    case EMFILE:
    case ENFILE:
      return "quá nhiều file đang mở";
    case ENOMEM:
      return "không đủ bộ nhớ";
    case ENXIO:
    case ENODEV:
      return "không phải file thường";
    case EEXIST:
      return "đã tồn tại";
    case ENOTEMPTY:
      return "thư mục không trống";
    case EXDEV:
      return "nằm trên ổ đĩa khác";
    case EFBIG:
      return "file vượt quá kích thước cho phép";
    case EBUSY:
    case ETXTBSY:
      return "đang được sử dụng";
    case EINVAL:
      return "thao tác không được hỗ trợ ở đây";
    case EOPNOTSUPP:
      return "ổ đĩa không hỗ trợ thao tác này";
    case EAGAIN:
      return "tạm thời chưa làm được, hãy thử lại";
    default:
      return "lỗi hệ thống (mã " + std::to_string(err) + ")";
  }
}

// What a libzip error code means to the user: no library text. A code that
// carries a system error (ZIP_ER_READ, ZIP_ER_WRITE ...) is better told by
// that errno (errno_reason).
inline std::string zip_reason(int code) {
  switch (code) {
    case ZIP_ER_NOZIP:
      return "không phải file ZIP";
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPRESSED_DATA:
      return "file ZIP bị hỏng";
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP:
      return "file ZIP dùng cách nén hoặc mã hóa không được hỗ trợ";
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return "file ZIP được bảo vệ bằng mật khẩu";
    case ZIP_ER_MEMORY:
      return "không đủ bộ nhớ";
    case ZIP_ER_NOENT:
      return "không tồn tại";
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
      return "không đọc được file";
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_REMOVE:
    case ZIP_ER_RENAME:
      return "không ghi được file";
    case ZIP_ER_RDONLY:
      return "ổ đĩa chỉ cho đọc";
    case ZIP_ER_TELL:
    case ZIP_ER_CHANGED:
    case ZIP_ER_INUSE:
      return "file thay đổi trong lúc xử lý";
    default:
      return "lỗi của thư viện ZIP (mã " + std::to_string(code) + ")";
  }
}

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

// The file's name as the user reads it: its last component, or the whole
// path when it has none.
inline std::string file_label(const std::filesystem::path& p) {
  std::filesystem::path name = p.filename();
  if (name.empty()) name = p.parent_path().filename();
  return to_valid_utf8((name.empty() ? p : name).string());
}

// errno_reason for a file or folder being written: a refused permission is
// the permission to write.
inline std::string errno_reason_writing(int err) {
  return err == EACCES || err == EPERM ? "không có quyền ghi" : errno_reason(err);
}

// "Lỗi tệp <name>: " + errno_reason, for the transfers' answers.
inline AppError file_failure(int err, const std::filesystem::path& p) {
  return AppError::other("Lỗi tệp " + file_label(p) + ": " + errno_reason(err));
}
inline AppError file_failure(const std::error_code& ec, const std::filesystem::path& p) {
  return file_failure(ec.value(), p);
}
// The same where `p` was being created or written.
inline AppError file_failure_writing(int err, const std::filesystem::path& p) {
  return AppError::other("Lỗi tệp " + file_label(p) + ": " + errno_reason_writing(err));
}
inline AppError file_failure_writing(const std::error_code& ec, const std::filesystem::path& p) {
  return file_failure_writing(ec.value(), p);
}

// An error in the user's words: a database error by its result code (no
// SQLite text), and a file error some lower layer gave with the system's text
// by errno_reason. Every other error as it is.
inline AppError in_user_words(const AppError& e) {
  if (e.kind() == AppError::Kind::Db) {
    int code = e.db_code();
    // The binding tells a full disk met as an I/O error by SQLite's text for one.
    if ((code & 0xff) == SQLITE_IOERR && e.text() == sqlite3_errstr(SQLITE_FULL)) code = SQLITE_FULL;
    return AppError::other("Lỗi cơ sở dữ liệu: " +
                           (code != 0 ? sqlite_reason(code) : std::string("thao tác không thành công")));
  }
  constexpr std::string_view kFilePrefix = "Lỗi tệp: ";
  if (e.kind() == AppError::Kind::Other && e.text().starts_with(kFilePrefix)) {
    const std::string_view rest = std::string_view(e.text()).substr(kFilePrefix.size());
    for (int err = 1; err < 134; ++err)
      if (rest == errno_text(err)) return AppError::other("Lỗi tệp: " + errno_reason(err));
  }
  return e;
}

inline constexpr const char* kAnotherWindowReplacing =
    "Đang khôi phục dữ liệu từ một cửa sổ Orvane khác; hãy thử lại sau";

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
        // one whose restore or content reset is replacing the data.
        return AppError::other(kAnotherWindowReplacing);
      case SQLITE_FULL:
      case SQLITE_IOERR:
      case SQLITE_CORRUPT:
      case SQLITE_NOTADB:
      case SQLITE_CANTOPEN:
      case SQLITE_READONLY:
      case SQLITE_NOMEM:
      case SQLITE_PERM:
        return in_user_words(e);
      default:
        return e;
    }
  }
  return in_user_words(e);
}

// "Lỗi tệp: " + the system's text.
inline AppError io_error(const std::error_code& ec) { return AppError::file(ec.message()); }
inline AppError errno_error(int err) { return AppError::file(errno_text(err)); }

}  // namespace orvane
