// Reading ZIP archives with libzip, for the ZIP import and the restore of a
// backup archive. libzip's reader does not stop at an entry's declared size
// and checks the CRC only at the end of the stream, so every entry is read
// through ZipEntry::read_all, which holds at most the declared size and reads
// on to the end, so that more data, damaged data or a wrong CRC all fail.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

struct zip;
struct zip_file;

namespace orvane::repo {

class ZipEntry;

class ZipArchive {
 public:
  // Why opening failed: the file could not be opened (`file`: the system's
  // text), or it is no archive libzip can read (`zip`: libzip's text).
  struct OpenError {
    enum class Kind { File, Zip } kind;
    std::string text;
  };

  // Opens `path` read-only without blocking on a FIFO or a device (those are
  // no archives), then reads its central directory.
  static std::expected<ZipArchive, OpenError> open(const std::filesystem::path& path);
  ZipArchive(ZipArchive&& o) noexcept;
  ZipArchive& operator=(ZipArchive&&) = delete;
  ~ZipArchive();

  // Entries of the central directory, folders and links included.
  uint64_t entry_count() const;
  // Opens entry `index` (central-directory order) for reading with
  // decompression; libzip's text on failure. The entry must not outlive
  // the archive.
  std::expected<ZipEntry, std::string> open_entry(uint64_t index);

 private:
  explicit ZipArchive(struct zip* za) : za_(za) {}
  struct zip* za_;
};

class ZipEntry {
 public:
  ZipEntry(ZipEntry&& o) noexcept;
  ZipEntry& operator=(ZipEntry&&) = delete;
  ~ZipEntry();

  // The full name as the directory gives it, decoded to UTF-8 (names not
  // marked UTF-8 are read as CP437 when they are not valid UTF-8); any
  // sequence still invalid becomes U+FFFD.
  const std::string& name() const { return name_; }
  // The uncompressed size the central directory declares.
  uint64_t declared_size() const { return size_; }
  // The external attributes; Unix archivers keep the mode in the upper 16 bits.
  uint32_t external_attributes() const { return attributes_; }

  // The whole content, never holding more than declared_size() bytes. Fails
  // with a description when the data is damaged, when more data follows the
  // declared size or less arrives, or when the CRC-32 does not match.
  std::expected<std::string, std::string> read_all();

 private:
  friend class ZipArchive;
  ZipEntry(struct zip_file* f, std::string name, uint64_t size, uint32_t attributes)
      : f_(f), name_(std::move(name)), size_(size), attributes_(attributes) {}
  struct zip_file* f_;
  std::string name_;
  uint64_t size_;
  uint32_t attributes_;
};

}  // namespace orvane::repo
