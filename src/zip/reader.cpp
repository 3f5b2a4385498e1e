#include "zip/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <functional>
#include <system_error>

#include "core/errno_error.h"
#include "zip/reason.h"

namespace orvane::zip {

struct ZipReader::Impl {
  zip_t* za = nullptr;
};

namespace {

using Sink = std::function<bool(const char*, std::size_t)>;

// Streams entry `index` into `sink`: at most `size` bytes, then one more read
// must find the end, and the bytes must match the recorded CRC.
ZipReader::CopyError stream(zip_t* za, uint64_t index, uint64_t size, const Sink& sink) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, index, 0, &st) != 0) return ZipReader::CopyError::Damaged;
  zip_file_t* f = zip_fopen_index(za, index, 0);
  if (!f) return ZipReader::CopyError::Damaged;
  char buf[64 * 1024];
  uint64_t done = 0;
  uLong crc = crc32(0, nullptr, 0);
  ZipReader::CopyError result = ZipReader::CopyError::None;
  while (done < size) {
    const auto want = static_cast<zip_uint64_t>(std::min<uint64_t>(sizeof buf, size - done));
    zip_int64_t n = zip_fread(f, buf, want);
    if (n <= 0) {
      result = ZipReader::CopyError::Damaged;  // a failed stream, or one shorter than declared
      break;
    }
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buf), static_cast<std::size_t>(n));
    done += static_cast<uint64_t>(n);
    if (!sink(buf, static_cast<std::size_t>(n))) {
      result = ZipReader::CopyError::Write;
      break;
    }
  }
  if (result == ZipReader::CopyError::None) {
    char extra;
    // The end must come now: more data, or a failure at the end (libzip
    // checks its CRC there), means the entry is not what it declares.
    if (zip_fread(f, &extra, 1) != 0) result = ZipReader::CopyError::Damaged;
    else if ((st.valid & ZIP_STAT_CRC) && crc != st.crc) result = ZipReader::CopyError::Damaged;
  }
  zip_fclose(f);
  return result;
}

}  // namespace

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ZipReader::~ZipReader() {
  if (impl_->za) zip_discard(impl_->za);
}

std::unique_ptr<ZipReader> ZipReader::open(const std::filesystem::path& path, std::string& file_error,
                                           std::string& zip_error) {
  // Not blocking on a FIFO at the open; only a regular file can be an archive.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    file_error = errno_reason(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    zip_error = errno_reason(ENXIO);
    return nullptr;
  }
  (void)::fcntl(fd, F_SETFL, O_RDONLY);
  int code = 0;
  // No ZIP_CHECKCONS: it refuses the archives macOS writes (sizes and CRC
  // only in a data descriptor, zeros in the local header). Every entry is
  // still read to at most its declared size and checked against its CRC.
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (!za) {
    ::close(fd);
    zip_error = zip_reason(code);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->za = za;
  return std::unique_ptr<ZipReader>(new ZipReader(std::move(impl)));
}

uint64_t ZipReader::count() const {
  zip_int64_t n = zip_get_num_entries(impl_->za, 0);
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

bool ZipReader::info(uint64_t index, ZipEntryInfo& out, std::string& error) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->za, index, ZIP_FL_ENC_GUESS, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
    error = zip_reason(zip_error_code_zip(zip_get_error(impl_->za)));
    return false;
  }
  out.name = st.name;
  out.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  bool folder = !out.name.empty() && (out.name.back() == '/' || out.name.back() == '\\');
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  bool link = false;
  if (zip_file_get_external_attributes(impl_->za, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
    link = ((attributes >> 16) & S_IFMT) == S_IFLNK;
  out.plain_file = !folder && !link;
  return true;
}

bool ZipReader::can_open(uint64_t index, std::string& error) const {
  zip_file_t* f = zip_fopen_index(impl_->za, index, 0);
  if (!f) {
    error = zip_reason(zip_error_code_zip(zip_get_error(impl_->za)));
    return false;
  }
  zip_fclose(f);
  return true;
}

ZipReader::CopyError ZipReader::copy_to(uint64_t index, uint64_t size, int fd, std::string& error) const {
  return stream(impl_->za, index, size, [&](const char* p, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error = errno_reason(errno);
        return false;
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  });
}

ZipReader::CopyError ZipReader::read(uint64_t index, uint64_t size, std::string& out) const {
  out.clear();
  return stream(impl_->za, index, size, [&](const char* p, std::size_t n) {
    out.append(p, n);
    return true;
  });
}

}  // namespace orvane::zip
