/*
 * Opens a ZIP file through libzip and reads its entries into memory, turning failures into error
 * values. ZipArchive::open passes ownership along a chain, from descriptor to FILE to libzip
 * source to archive, and each failure path releases the link it still holds. open_entry then gives
 * a ZipEntry with its metadata, and read_all takes its content in one pass.
 */
#include "repo/zip_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/utf8.h"

namespace orvane::repo {

namespace {

std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

}  // namespace

std::expected<ZipArchive, ZipArchive::OpenError> ZipArchive::open(const std::filesystem::path& path) {
  using Kind = OpenError::Kind;
  // O_NONBLOCK lets the open return at once on a FIFO with no writer, so the type check below can
  // refuse it. O_NOCTTY keeps a terminal from becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(OpenError{Kind::File, std::strerror(errno)});
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // The text is taken before close, which may overwrite errno.
    OpenError e{Kind::File, std::strerror(errno)};
    ::close(fd);
    return std::unexpected(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(OpenError{Kind::Zip, "not a regular file"});
  }
  (void)::fcntl(fd, F_SETFL, O_RDONLY);
  // On success the FILE owns the descriptor; on failure it is still ours to close.
  FILE* fp = ::fdopen(fd, "rb");
  if (!fp) {
    OpenError e{Kind::File, std::strerror(errno)};
    ::close(fd);
    return std::unexpected(e);
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_filep_create(fp, 0, -1, &error);
  if (!src) {
    std::fclose(fp);
    OpenError e{Kind::Zip, zip_error_strerror(&error)};
    zip_error_fini(&error);
    return std::unexpected(e);
  }
  // The archive takes over the source only on success, so the failure path has to free it.
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!za) {
    zip_source_free(src);  // closes the file
    OpenError e{Kind::Zip, zip_error_strerror(&error)};
    zip_error_fini(&error);
    return std::unexpected(e);
  }
  zip_error_fini(&error);
  return ZipArchive(za);
}

// Emptying the old object leaves a single destructor to discard the handle.
ZipArchive::ZipArchive(ZipArchive&& o) noexcept : za_(std::exchange(o.za_, nullptr)) {}

ZipArchive::~ZipArchive() {
  if (za_) zip_discard(za_);
}

uint64_t ZipArchive::entry_count() const {
  zip_int64_t n = zip_get_num_entries(za_, 0);
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

std::expected<ZipEntry, std::string> ZipArchive::open_entry(uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za_, index, 0, &st) != 0) return std::unexpected(std::string(zip_strerror(za_)));
  // read_all depends on this size as its limit, so an entry without one is refused.
  if (!(st.valid & ZIP_STAT_SIZE)) return std::unexpected(zip_error_text(ZIP_ER_INCONS));
  const char* raw_name = zip_get_name(za_, index, 0);
  if (!raw_name) return std::unexpected(std::string(zip_strerror(za_)));
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za_, index, 0, &opsys, &attributes) != 0)
    return std::unexpected(std::string(zip_strerror(za_)));
  zip_file_t* f = zip_fopen_index(za_, index, 0);
  if (!f) return std::unexpected(std::string(zip_strerror(za_)));
  return ZipEntry(f, to_valid_utf8(raw_name), st.size, attributes);
}

ZipEntry::ZipEntry(ZipEntry&& o) noexcept
    : f_(std::exchange(o.f_, nullptr)), name_(std::move(o.name_)), size_(o.size_), attributes_(o.attributes_) {}

ZipEntry::~ZipEntry() {
  if (f_) zip_fclose(f_);
}

// Works once per entry: the stream is not rewound, so a second call on a non-empty entry fails as
// too short.
std::expected<std::string, std::string> ZipEntry::read_all() {
  std::string out;
  out.resize(size_);
  uint64_t have = 0;
  while (have < size_) {
    // A read may return less than asked. With size 10, reads of 6 and 4 bytes end the loop; with
    // size 0 only the probe below runs.
    zip_int64_t got = zip_fread(f_, out.data() + have, size_ - have);
    if (got < 0) return std::unexpected(std::string(zip_file_strerror(f_)));
    if (got == 0) return std::unexpected(std::string("entry holds less data than its declared size"));
    have += static_cast<uint64_t>(got);
  }
  // Read on to the end of the stream: libzip checks the CRC there.
  char probe;
  zip_int64_t more = zip_fread(f_, &probe, 1);
  if (more < 0) return std::unexpected(std::string(zip_file_strerror(f_)));
  if (more > 0) return std::unexpected(std::string("entry holds more data than its declared size"));
  return out;
}

}  // namespace orvane::repo
