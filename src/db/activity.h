// What a process is doing with its data folder, told to the other processes
// on the same folder for as long as it does it: a long restore, reset,
// import or backup holds a read lock (an open-file-description lock, which
// dies with the process) on a byte of the folder that names its kind. A
// process that was made to wait reads them to say why.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::db {

enum class Activity { Restore = 1, Reset = 2, Import = 3, Backup = 4 };

// Holds the announcement while it lives; holds nothing for a folder that
// cannot be opened or locked (the answer then names no kind).
class AnnouncedActivity {
 public:
  AnnouncedActivity(const std::filesystem::path& data_dir, Activity what);
  AnnouncedActivity(const AnnouncedActivity&) = delete;
  AnnouncedActivity& operator=(const AnnouncedActivity&) = delete;
  ~AnnouncedActivity();

 private:
  int fd_ = -1;
};

// The activity announced in `data_dir` through another open of the folder,
// the first held of restore, reset, import and backup.
std::optional<Activity> announced_activity(const std::filesystem::path& data_dir);

// The data folder whose activities busy_text() tells: the one this process
// opened (open_backend sets it).
void set_busy_folder(const std::filesystem::path& data_dir);

// The answer of a write or transfer refused after waiting for another
// window: what that window is doing in `data_dir`, or that it is busy with
// the data. Without a folder: the one set_busy_folder named.
std::string busy_text(const std::filesystem::path& data_dir);
std::string busy_text();

}  // namespace orvane::db
