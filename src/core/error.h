// The one error type of the back end and the Result that carries it.
// Failures travel as values; no exception crosses a module boundary.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orvane {

// The error of the SQLite binding: SQLite's result code and its message.
struct DbError {
  int code = 0;         // SQLite (extended) result code; 0 for binding-level errors
  std::string message;  // SQLite's own text, or the binding's
};

class AppError {
 public:
  enum class Kind { Db, Invalid, NotFound, Other };

  static AppError db(DbError e) { return AppError(Kind::Db, std::move(e.message), e.code); }
  static AppError invalid(std::string text) { return AppError(Kind::Invalid, std::move(text)); }
  static AppError not_found(std::string text) { return AppError(Kind::NotFound, std::move(text)); }
  static AppError other(std::string text) { return AppError(Kind::Other, std::move(text)); }
  // "Lỗi tệp: " + the system's text; `err`, the errno it tells, when known.
  static AppError file(const std::string& system_text, int err = 0) {
    AppError e = other("Lỗi tệp: " + system_text);
    e.sys_errno_ = err;
    return e;
  }
  // "Lỗi JSON: " + the parser's text.
  static AppError json(const std::string& text) { return other("Lỗi JSON: " + text); }

  Kind kind() const { return kind_; }
  // The content: the database message for Db, the text for the others.
  const std::string& text() const { return text_; }
  // The SQLite result code of a Db error, 0 otherwise.
  int db_code() const { return db_code_; }
  // The errno of a file error made from one, 0 otherwise.
  int sys_errno() const { return sys_errno_; }
  // The cause of a Db error; none for the other kinds.
  std::optional<DbError> cause() const {
    if (kind_ != Kind::Db) return std::nullopt;
    return DbError{db_code_, text_};
  }

  // What the page receives.
  std::string display() const {
    switch (kind_) {
      case Kind::Db:
        return "Lỗi cơ sở dữ liệu: " + text_;
      case Kind::Invalid:
        return "Dữ liệu không hợp lệ: " + text_;
      case Kind::NotFound:
        return "Không tìm thấy dữ liệu (" + text_ + ")";
      case Kind::Other:
        return text_;
    }
    return text_;
  }
  // For logs: the kind's name with its content.
  std::string debug() const {
    static constexpr const char* names[] = {"Db", "Invalid", "NotFound", "Other"};
    return std::string(names[static_cast<int>(kind_)]) + "(" + text_ + ")";
  }

  bool operator==(const AppError&) const = default;

 private:
  AppError(Kind k, std::string t, int code = 0) : kind_(k), text_(std::move(t)), db_code_(code) {}
  Kind kind_;
  std::string text_;
  int db_code_ = 0;
  int sys_errno_ = 0;
};

template <class T>
using Result = std::expected<T, AppError>;
using Status = Result<void>;

inline std::unexpected<AppError> fail(AppError e) { return std::unexpected<AppError>(std::move(e)); }

}  // namespace orvane

// Early return on failure. TRY(expr) yields the value of a Result<T> (T not void).
#define ORVANE_CONCAT_(a, b) a##b
#define ORVANE_CONCAT(a, b) ORVANE_CONCAT_(a, b)
#define TRY(expr)                                                                                                     \
  ({                                                                                                                  \
    auto&& ORVANE_CONCAT(try_r_, __LINE__) = (expr);                                                                  \
    if (!ORVANE_CONCAT(try_r_, __LINE__)) return std::unexpected(std::move(ORVANE_CONCAT(try_r_, __LINE__)).error()); \
    std::move(*ORVANE_CONCAT(try_r_, __LINE__));                                                                      \
  })
// For Status (Result<void>) and where the value is not needed.
#define TRY_VOID(expr)                                                                                                \
  do {                                                                                                                \
    auto&& ORVANE_CONCAT(try_v_, __LINE__) = (expr);                                                                  \
    if (!ORVANE_CONCAT(try_v_, __LINE__)) return std::unexpected(std::move(ORVANE_CONCAT(try_v_, __LINE__)).error()); \
  } while (0)
