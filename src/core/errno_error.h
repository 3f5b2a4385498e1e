// File errors from the C library and from std::filesystem, as AppError::file,
// and what an errno means to the user.
#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/error.h"
#include "core/utf8.h"

namespace orvane {

// The system's text for an errno value.
inline std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// What an errno value means to the user, in Vietnamese: no library text.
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

// "Lỗi tệp: " + the system's text, the errno kept beside it (in_user_words
// tells it by errno_reason).
inline AppError io_error(const std::error_code& ec) { return AppError::file(ec.message(), ec.value()); }
inline AppError errno_error(int err) { return AppError::file(errno_text(err), err); }

}  // namespace orvane
