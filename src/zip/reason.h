// What a libzip error code means to the user.
#pragma once

#include <zip.h>

#include <string>

namespace orvane {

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

}  // namespace orvane
