// Failures in the user's words: errno values, libzip's codes and SQLite's
// result codes through one mapping, and no library text in what it gives.
#include <sqlite3.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/errno_error.h"
#include "db/user_words.h"
#include "zip/reason.h"

namespace orvane::testing {
namespace {

TEST(UserWords, EachCauseHasItsVietnameseText) {
  struct Case {
    const char* cause;
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"ENOENT", errno_reason(ENOENT), "không tồn tại"},
      {"ENOSPC", errno_reason(ENOSPC), "ổ đĩa đã đầy"},
      {"EDQUOT", errno_reason(EDQUOT), "ổ đĩa đã đầy"},
      {"EIO", errno_reason(EIO), "lỗi đọc ghi của ổ đĩa"},
      {"ENAMETOOLONG", errno_reason(ENAMETOOLONG), "đường dẫn quá dài"},
      {"EFBIG", errno_reason(EFBIG), "file vượt quá kích thước cho phép"},
      {"EXDEV", errno_reason(EXDEV), "nằm trên ổ đĩa khác"},
      {"ZIP_ER_NOZIP", zip_reason(ZIP_ER_NOZIP), "không phải file ZIP"},
      {"ZIP_ER_INCONS", zip_reason(ZIP_ER_INCONS), "file ZIP bị hỏng"},
      {"ZIP_ER_CRC", zip_reason(ZIP_ER_CRC), "file ZIP bị hỏng"},
      {"ZIP_ER_NOPASSWD", zip_reason(ZIP_ER_NOPASSWD), "file ZIP được bảo vệ bằng mật khẩu"},
      {"ZIP_ER_WRITE", zip_reason(ZIP_ER_WRITE), "không ghi được file"},
      {"SQLITE_FULL", sqlite_reason(SQLITE_FULL), "ổ đĩa đã đầy"},
      {"SQLITE_IOERR_FSYNC", sqlite_reason(SQLITE_IOERR_FSYNC), "lỗi đọc ghi của ổ đĩa"},
      {"SQLITE_CORRUPT", sqlite_reason(SQLITE_CORRUPT), "file cơ sở dữ liệu bị hỏng"},
      {"SQLITE_NOTADB", sqlite_reason(SQLITE_NOTADB), "không phải file cơ sở dữ liệu"},
      {"SQLITE_BUSY_SNAPSHOT", sqlite_reason(SQLITE_BUSY_SNAPSHOT), "cơ sở dữ liệu đang bận"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.cause;
}

TEST(UserWords, NoCodeGivesTheLibrarysOwnText) {
  for (int err = 1; err < 134; ++err) EXPECT_NE(errno_reason(err), std::strerror(err)) << err;
  for (int code = 0; code <= 34; ++code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const std::string theirs = zip_error_strerror(&e);
    zip_error_fini(&e);
    EXPECT_EQ(zip_reason(code).find(theirs), std::string::npos) << code << ": " << theirs;
  }
  for (int code = 1; code <= 28; ++code)
    EXPECT_EQ(sqlite_reason(code).find(sqlite3_errstr(code)), std::string::npos) << code;
}

TEST(UserWords, AnAnswerNamesTheFileAndCarriesNoLibraryText) {
  struct Case {
    AppError error;
    std::string shown;
  };
  const Case cases[] = {
      {file_failure(ENOSPC, "/home/u/backups/b.zip"), "Lỗi tệp b.zip: ổ đĩa đã đầy"},
      {file_failure(std::make_error_code(std::errc::io_error), "/tmp/out/"), "Lỗi tệp out: lỗi đọc ghi của ổ đĩa"},
      {in_user_words(AppError::db({SQLITE_FULL, "database or disk is full"})), "Lỗi cơ sở dữ liệu: ổ đĩa đã đầy"},
      {in_user_words(AppError::db({SQLITE_IOERR_WRITE, "disk I/O error"})), "Lỗi cơ sở dữ liệu: lỗi đọc ghi của ổ đĩa"},
      {in_user_words(AppError::db({0, "Query returned no rows"})), "Lỗi cơ sở dữ liệu: thao tác không thành công"},
      // The binding's word for a full disk SQLite met as an I/O error.
      {in_user_words(AppError::db({SQLITE_IOERR_WRITE, "database or disk is full"})),
       "Lỗi cơ sở dữ liệu: ổ đĩa đã đầy"},
      // A lower layer's file error with the system's text.
      {in_user_words(errno_error(ENAMETOOLONG)), "Lỗi tệp: đường dẫn quá dài"},
      {in_user_words(io_error(std::make_error_code(std::errc::no_space_on_device))), "Lỗi tệp: ổ đĩa đã đầy"},
      // Ours already: as it is.
      {in_user_words(AppError::invalid("File import không tồn tại")),
       "Dữ liệu không hợp lệ: File import không tồn tại"},
      {in_user_words(AppError::other("Lỗi tệp: bận")), "Lỗi tệp: bận"},
      // What every command answers of a table gone and of a transaction SQLite ended itself.
      {without_library_text(AppError::db({SQLITE_ERROR, "no such table: notes"})),
       "Lỗi cơ sở dữ liệu: cấu trúc cơ sở dữ liệu không đúng"},
      {without_library_text(AppError::db({SQLITE_ABORT_ROLLBACK, "abort due to ROLLBACK"})),
       "Lỗi cơ sở dữ liệu: thao tác bị dừng giữa chừng"},
      // Our own query's mistake stays as SQLite tells it, for the log.
      {without_library_text(AppError::db({SQLITE_ERROR, "near \"SELEC\": syntax error"})),
       "Lỗi cơ sở dữ liệu: near \"SELEC\": syntax error"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.display(), c.shown);
}

}  // namespace
}  // namespace orvane::testing
