// What the backup writer and the restore share: an archive's limits, listing and
// sizing the attachment files, resolving paths, stamps, and a descriptor that
// closes itself.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errno_error.h"
#include "core/error.h"

namespace orvane::repo {

// Limits of an archive, inclusive. Tests pass smaller ones.
struct BackupLimits {
  uint64_t max_attachments = 9'998;
  uint64_t max_entry_bytes = 268'435'456;    // 256 MiB, the snapshot and each attachment
  uint64_t max_total_bytes = 2'147'483'648;  // 2 GiB: snapshot + 64 + every attachment
};

// Closes a descriptor when the scope ends unless closed on purpose before.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  Status close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno_error(errno));
    return {};
  }

 private:
  int fd_;
};

struct Listed {
  std::filesystem::path path;
  std::string name;  // the file name, raw bytes
};

// The regular files directly in `dir`, sorted by name byte for byte; empty
// when `dir` is missing or not a folder. Unreadable entries are skipped.
Result<std::vector<Listed>> list_attachment_files(const std::filesystem::path& dir);

// The size of each attachment file, when a database of `db_size` bytes and
// these files fit an archive within `limits`; Invalid naming the limit when not.
Result<std::vector<uint64_t>> archive_sizes(uint64_t db_size, const std::vector<Listed>& files,
                                            const BackupLimits& limits);

// The path with "." and ".." resolved and links followed as far as it
// exists, without a trailing separator.
Result<std::filesystem::path> resolved(const std::filesystem::path& p);

// "%Y%m%d-%H%M%S" of local time, with "-%3f" (milliseconds) when asked.
std::string local_stamp(int64_t ms, bool with_millis);

}  // namespace orvane::repo
