#include "repo/transfer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "db/activity.h"

namespace orvane::repo {
namespace {

// The folders this thread holds, by identity: what it calls while it holds
// one (a restore's safety copy) must not wait for its own hold.
struct Held {
  dev_t dev;
  ino_t ino;
  int fd;
};
thread_local std::vector<Held> held_here;

std::atomic<const LockWaitClock*> wait_clock{nullptr};
std::atomic<bool (*)(const std::filesystem::path&)> swap_marked{nullptr};
std::atomic<void (*)(const std::filesystem::path&)> swap_settle{nullptr};

std::chrono::steady_clock::time_point clock_now() {
  const LockWaitClock* c = wait_clock.load();
  return c ? c->now() : std::chrono::steady_clock::now();
}

void clock_sleep(std::chrono::milliseconds d) {
  const LockWaitClock* c = wait_clock.load();
  if (c) c->sleep(d);
  else std::this_thread::sleep_for(d);
}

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

void set_lock_wait_clock(const LockWaitClock* clock) { wait_clock.store(clock); }

void set_dead_swap_settling(DeadSwapSettling settling) {
  swap_marked.store(settling.marked);
  swap_settle.store(settling.settle);
}

Result<TransferLock> TransferLock::waiting(const std::filesystem::path& data_dir, int how) {
  const int fd = open_folder(data_dir);
  if (fd < 0) return TransferLock(-1, true);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && std::any_of(held_here.begin(), held_here.end(),
                                           [&](const Held& h) { return h.dev == st.st_dev && h.ino == st.st_ino; })) {
    ::close(fd);
    return TransferLock(-1, true);
  }
  const auto deadline = clock_now() + kTransferLockWait;
  for (;;) {
    if (lock(fd, how | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK) {
      ::close(fd);
      return TransferLock(-1, true);
    }
    if (clock_now() >= deadline) {
      ::close(fd);
      return fail(AppError::other(db::busy_text(data_dir)));
    }
    clock_sleep(std::chrono::milliseconds(20));
  }
  held_here.push_back({st.st_dev, st.st_ino, fd});
  return TransferLock(fd, true);
}

Result<TransferLock> TransferLock::shared(const std::filesystem::path& data_dir) {
  {
    Result<TransferLock> held = waiting(data_dir, LOCK_SH);
    const auto marked = swap_marked.load();
    if (!held || held->fd_ < 0 || !marked || !swap_settle.load() || !marked(data_dir)) return held;
  }
  // A restore or reset holds the folder exclusively until its marker is
  // gone: one found under a shared hold is a dead process's, and its
  // half-swapped folder is settled before anything works on it.
  {
    const TransferLock settling = clean_up(data_dir);
    if (settling.fd_ >= 0) swap_settle.load()(data_dir);
  }
  return waiting(data_dir, LOCK_SH);
}

Result<TransferLock> TransferLock::exclusive(const std::filesystem::path& data_dir) {
  return waiting(data_dir, LOCK_EX);
}

TransferLock TransferLock::clean_up(const std::filesystem::path& data_dir) {
  const int fd = open_folder(data_dir);
  if (fd < 0) return TransferLock(-1, true);
  if (lock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) held_here.push_back({st.st_dev, st.st_ino, fd});
    return TransferLock(fd, true);
  }
  const bool busy = errno == EWOULDBLOCK;
  ::close(fd);
  return TransferLock(-1, !busy);
}

TransferLock::~TransferLock() {
  if (fd_ < 0) return;
  std::erase_if(held_here, [&](const Held& h) { return h.fd == fd_; });
  ::close(fd_);
}

}  // namespace orvane::repo
