// A lock on the data folder that lives with the process holding it. Every
// transfer that leaves files for the next start to clean (the export notes,
// the swap marker with its staging and set-aside folders, the backup
// snapshot and its publish note, the safety copy) holds it shared while it
// runs; the start's clean-up takes it exclusively without waiting. Held by
// another process, those files belong to a transfer that is still running,
// not to one that was cut short, and the clean-up leaves them alone.
#pragma once

#include <filesystem>

namespace orvane::repo {

class TransferLock {
 public:
  // Shared; waits while a clean-up runs. Holds nothing for an empty path or
  // a file system without flock (as before there were locks).
  static TransferLock shared(const std::filesystem::path& data_dir);
  // Exclusive, without waiting: free() says whether no transfer runs. A file
  // system without flock counts as free.
  static TransferLock clean_up(const std::filesystem::path& data_dir);

  TransferLock(TransferLock&& other) noexcept : fd_(other.fd_), free_(other.free_) { other.fd_ = -1; }
  TransferLock(const TransferLock&) = delete;
  TransferLock& operator=(const TransferLock&) = delete;
  TransferLock& operator=(TransferLock&&) = delete;
  ~TransferLock();

  bool free() const { return free_; }

 private:
  TransferLock(int fd, bool free) : fd_(fd), free_(free) {}
  int fd_;
  bool free_;
};

}  // namespace orvane::repo
