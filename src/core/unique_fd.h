// A file descriptor closed when the scope ends, unless closed on purpose
// before (where the close's own failure matters, as after writing).
#pragma once

#include <unistd.h>

#include <cerrno>

#include "core/errno_error.h"

namespace orvane {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  Status close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno_error(errno));
    return {};
  }

 private:
  int fd_;
};

}  // namespace orvane
