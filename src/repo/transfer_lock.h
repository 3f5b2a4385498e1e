// A lock on the data folder that lives with the process holding it. Every
// transfer that leaves files for the next start to clean (the export notes,
// the backup snapshot and its publish note) and every write of the
// attachments folder outside the start (an imported attachment) holds it
// shared while it runs; a restore or a content reset holds it exclusively,
// from its safety copy until its new attachments folder is in place; the
// start's clean-up takes it exclusively without waiting. Held by another
// process, the files a clean-up would touch belong to a transfer that is
// still running, not to one that was cut short, and it leaves them alone.
#pragma once

#include <chrono>
#include <filesystem>

#include "core/error.h"

namespace orvane::repo {

// How long a transfer waits for another process's hold before it refuses.
inline constexpr std::chrono::milliseconds kTransferLockWait{5000};

// The refusal when another process holds the folder past the wait.
inline constexpr const char* kDataFolderBusy =
    "Một cửa sổ Orvane khác đang dùng thư mục dữ liệu (sao lưu, phục hồi hoặc xóa dữ liệu); hãy thử lại sau";

class TransferLock {
 public:
  // Shared, or exclusive: waits at most kTransferLockWait for another
  // process's hold, then refuses with kDataFolderBusy. A hold this thread
  // already has on the folder covers the calls it makes (nothing new is
  // taken). Holds nothing for an empty path, a missing folder or a file
  // system without flock (as before there were locks).
  static Result<TransferLock> shared(const std::filesystem::path& data_dir);
  static Result<TransferLock> exclusive(const std::filesystem::path& data_dir);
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
  static Result<TransferLock> waiting(const std::filesystem::path& data_dir, int how);
  int fd_;
  bool free_;
};

}  // namespace orvane::repo
