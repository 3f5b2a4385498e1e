// File errors from the C library and from std::filesystem, as AppError::file.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

#include "core/error.h"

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
    default:
      return "lỗi hệ thống (mã " + std::to_string(err) + ")";
  }
}

// "Lỗi tệp: " + the system's text.
inline AppError io_error(const std::error_code& ec) { return AppError::file(ec.message()); }
inline AppError errno_error(int err) { return AppError::file(errno_text(err)); }

}  // namespace orvane
