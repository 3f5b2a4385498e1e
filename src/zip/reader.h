// Reading ZIP archives with libzip through one wrapper: an entry yields at
// most the size it declares, more data than that is an error, and so is a
// damaged stream or a CRC that does not match. libzip itself reads on past
// the declared size, so a small entry could inflate without bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane::zip {

struct ZipEntryInfo {
  std::string name;         // raw bytes as stored
  uint64_t size = 0;        // declared uncompressed size
  bool plain_file = false;  // not a folder ("/" or "\" at the end), not a symbolic link
};

class ZipReader {
 public:
  // Opens the archive at `path`. nullptr with `file_error` set when the file
  // cannot be opened (errno_reason), or with `zip_error` set when it is not a
  // readable ZIP (zip_reason; a FIFO or a device is none, and is opened
  // without waiting on it). No library text: the user reads these.
  static std::unique_ptr<ZipReader> open(const std::filesystem::path& path, std::string& file_error,
                                         std::string& zip_error);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  uint64_t count() const;
  // False with zip_reason's text when the entry cannot be examined.
  bool info(uint64_t index, ZipEntryInfo& out, std::string& error) const;
  // False with zip_reason's text when the entry cannot be opened for reading
  // (an unknown method, encryption); reads nothing.
  bool can_open(uint64_t index, std::string& error) const;

  enum class CopyError { None, Damaged, Write };
  // Writes the content of entry `index` (declared size `size`) to `fd`.
  // Damaged: the stream fails, ends early, runs past `size` or its CRC does
  // not match. Write: writing to `fd` failed (`error` is errno_reason's).
  CopyError copy_to(uint64_t index, uint64_t size, int fd, std::string& error) const;
  // The same into memory.
  CopyError read(uint64_t index, uint64_t size, std::string& out) const;

  struct Impl;

 private:
  explicit ZipReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::zip
