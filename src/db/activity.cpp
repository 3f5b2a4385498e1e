/*
 * Announces a process's long-running work through advisory locks on the data folder itself, where
 * the value of the Activity is the byte that gets locked. AnnouncedActivity keeps its descriptor
 * open to hold the lock; announced_activity probes the bytes through a fresh open, and busy_text
 * words the answer. The remembered folder is shared between threads under folder_mutex.
 */
#include "db/activity.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace orvane::db {
namespace {

struct flock byte_of(Activity what, short type) {
  // Zeroing matters: the F_OFD commands require l_pid to be 0.
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<int>(what);
  l.l_len = 1;
  return l;
}

int open_folder(const std::filesystem::path& data_dir) {
  return data_dir.empty() ? -1 : ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::mutex folder_mutex;
std::filesystem::path busy_folder;

}  // namespace

AnnouncedActivity::AnnouncedActivity(const std::filesystem::path& data_dir, Activity what) {
  fd_ = open_folder(data_dir);
  if (fd_ < 0) return;
  struct flock l = byte_of(what, F_RDLCK);
  // Does not wait. Read locks are shared, so several holders can announce the same kind at once.
  if (::fcntl(fd_, F_OFD_SETLK, &l) != 0) {
    ::close(fd_);
    // Keeps the destructor from closing the descriptor a second time.
    fd_ = -1;
  }
}

AnnouncedActivity::~AnnouncedActivity() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Activity> announced_activity(const std::filesystem::path& data_dir) {
  const int fd = open_folder(data_dir);
  if (fd < 0) return std::nullopt;
  std::optional<Activity> found;
  // The order sets the priority: with an import and a backup both held, the answer is Import.
  for (Activity what : {Activity::Restore, Activity::Reset, Activity::Import, Activity::Backup}) {
    // A write lock's test meets every read lock of another open.
    struct flock l = byte_of(what, F_WRLCK);
    // F_OFD_GETLK takes no lock; it sets l_type to F_UNLCK when nothing conflicts.
    if (::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK) {
      found = what;
      break;
    }
  }
  ::close(fd);
  return found;
}

void set_busy_folder(const std::filesystem::path& data_dir) {
  const std::lock_guard lock(folder_mutex);
  busy_folder = data_dir;
}

std::string busy_text(const std::filesystem::path& data_dir) {
  // Stays in use when the folder cannot be opened or no activity is found.
  const char* doing = "đang bận với dữ liệu";
  if (auto what = announced_activity(data_dir)) {
    switch (*what) {
      case Activity::Restore:
        doing = "đang phục hồi dữ liệu";
        break;
      case Activity::Reset:
        doing = "đang xóa dữ liệu";
        break;
      case Activity::Import:
        doing = "đang nhập dữ liệu";
        break;
      case Activity::Backup:
        doing = "đang sao lưu dữ liệu";
        break;
    }
  }
  return std::string("Một cửa sổ Orvane khác ") + doing + "; hãy thử lại sau";
}

std::string busy_text() {
  std::filesystem::path folder;
  {
    const std::lock_guard lock(folder_mutex);
    // Copied so that the mutex is not held during the file calls.
    folder = busy_folder;
  }
  return busy_text(folder);
}

}  // namespace orvane::db
