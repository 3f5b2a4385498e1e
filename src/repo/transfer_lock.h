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
#include <functional>

#include "core/error.h"

namespace orvane::repo {

// How long a transfer waits for another process's hold before it refuses.
inline constexpr std::chrono::milliseconds kTransferLockWait{5000};

// How the wait for another process's hold passes time: the steady clock, or
// a test's (set_lock_wait_clock).
struct LockWaitClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};
// Every wait from here on uses `clock` (nullptr: the steady clock again).
void set_lock_wait_clock(const LockWaitClock* clock);

// What a shared hold does when the folder holds a restore's or reset's
// marker and no process holds the folder (its owner died): `marked` tells,
// `settle` settles it as a start would. The start-up sets them
// (repo/swap_marker.h), so that nothing works on a half-swapped folder;
// unset, nothing is settled.
struct DeadSwapSettling {
  bool (*marked)(const std::filesystem::path& data_dir) = nullptr;
  void (*settle)(const std::filesystem::path& data_dir) = nullptr;
};
void set_dead_swap_settling(DeadSwapSettling settling);

class TransferLock {
 public:
  // Shared, or exclusive: waits at most kTransferLockWait for another
  // process's hold, then refuses with db::busy_text. A hold this thread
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
