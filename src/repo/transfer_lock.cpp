#include "repo/transfer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::repo {
namespace {

// The folder itself carries the lock: no file of its own to leave behind.
int open_folder(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return -1;
  return ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int lock(int fd, int how) {
  int r;
  while ((r = ::flock(fd, how)) != 0 && errno == EINTR) {
  }
  return r;
}

}  // namespace

TransferLock TransferLock::shared(const std::filesystem::path& data_dir) {
  const int fd = open_folder(data_dir);
  if (fd >= 0 && lock(fd, LOCK_SH) != 0) {
    ::close(fd);
    return TransferLock(-1, true);
  }
  return TransferLock(fd, true);
}

TransferLock TransferLock::clean_up(const std::filesystem::path& data_dir) {
  const int fd = open_folder(data_dir);
  if (fd < 0) return TransferLock(-1, true);
  if (lock(fd, LOCK_EX | LOCK_NB) == 0) return TransferLock(fd, true);
  const bool busy = errno == EWOULDBLOCK;
  ::close(fd);
  return TransferLock(-1, !busy);
}

TransferLock::~TransferLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvane::repo
