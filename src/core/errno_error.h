// File errors from the C library and from std::filesystem, as AppError::file.
#pragma once

#include <string>
#include <system_error>

#include "core/error.h"

namespace orvane {

// The system's text for an errno value.
inline std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// "Lỗi tệp: " + the system's text.
inline AppError io_error(const std::error_code& ec) { return AppError::file(ec.message()); }
inline AppError errno_error(int err) { return AppError::file(errno_text(err)); }

}  // namespace orvane
