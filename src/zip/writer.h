// Writing ZIP archives with libzip into a file we opened ourselves, with every
// header field set explicitly: Deflate at the default level, the fixed time
// 1980-01-01 00:00:00, no attributes or permissions, UTF-8 names, no extra
// fields, no ZIP64, no comment. libzip's own file sink writes to a temporary
// name of its own and renames it, and writes nothing at all for an archive
// without entries; this writer writes straight into the given descriptor and
// writes the 22-byte end record itself when there are no entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::zip {

// Why a ZIP operation failed: a file-system error (reading an entry's source
// or writing the archive file; `text` is errno_reason's), or an error of
// libzip itself (`text` is zip_reason's): never a library's own text.
struct ZipFailure {
  enum class Kind { File, Zip };
  Kind kind;
  std::string text;
};

class ZipWriter {
 public:
  // A writer over `fd`, which must be open for reading and writing; the
  // descriptor is not owned and stays open. The file is emptied.
  static std::unique_ptr<ZipWriter> open(int fd, ZipFailure& failure);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts the entry `name` holding `bytes`. Kind Zip on failure.
  bool add_bytes(std::string_view name, std::string bytes, ZipFailure& failure);
  // Starts the entry `name` whose content is the first `size` bytes of the
  // file at `source`, read in pieces while the archive is finished.
  bool add_file(std::string_view name, const std::filesystem::path& source, uint64_t size, ZipFailure& failure);
  // Compresses and writes every entry and the central directory. A read or
  // write failure is kind File; anything libzip refuses is kind Zip. The
  // writer is spent afterwards, whatever the outcome.
  bool finish(ZipFailure& failure);

  struct Impl;

 private:
  explicit ZipWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Header values every entry gets.
inline constexpr uint16_t kZipDosTime = 0x0000;  // 00:00:00
inline constexpr uint16_t kZipDosDate = 0x0021;  // 1980-01-01
// zlib's default level; libzip's own default for Deflate is 9.
inline constexpr uint32_t kZipDeflateLevel = 6;

}  // namespace orvane::zip
