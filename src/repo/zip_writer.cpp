/*
 * Builds a ZIP archive on a descriptor supplied by the caller, which is never closed here. open
 * empties the file and sets up libzip with sink_callback as its output; add_bytes and add_file
 * only register entries. The real work happens in finish, where zip_close pulls each entry's data
 * and pushes the archive through the sink. The callbacks keep raw pointers to Impl, so it must
 * stay at one address until libzip has released its sources.
 */
#include "repo/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <list>
#include <system_error>

namespace orvane::repo {
namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

struct ZipWriter::Impl {
  int fd = -1;
  zip_t* za = nullptr;
  uint64_t entries = 0;
  std::list<std::string> buffers;  // content of byte entries, alive until the archive is written
  std::string file_error;          // the first read or write failure, system text

  // The archive file as libzip's source: reads for the (empty) archive it
  // opens, writes for the one it builds.
  uint64_t read_pos = 0;
  uint64_t write_pos = 0;
  zip_error_t sink_error;

  // Keeps the first failure, so that finish reports the original cause and not an error that
  // followed from it.
  void note_file_error(int err) {
    if (file_error.empty()) file_error = errno_text(err);
  }
};

namespace {

using Impl = ZipWriter::Impl;

// Records the failure twice: as system text for finish, and in the source's zip_error_t, which
// libzip asks for after seeing -1.
zip_int64_t fail_with(Impl& w, zip_error_t* error, int zip_code, int err) {
  w.note_file_error(err);
  zip_error_set(error, zip_code, err);
  return -1;
}

// Continues after partial writes. For 10 bytes at offset 100, a write of 6 leaves 4 to go at
// offset 106. On false, errno still holds the cause, and the callers read it.
bool write_all(int fd, const void* data, size_t len, uint64_t at) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = ::pwrite(fd, p, len, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    at += static_cast<uint64_t>(n);
    len -= static_cast<size_t>(n);
  }
  return true;
}

zip_int64_t current_size(Impl& w) {
  struct stat st;
  if (::fstat(w.fd, &st) != 0) return fail_with(w, &w.sink_error, ZIP_ER_READ, errno);
  return st.st_size;
}

// Answers libzip's commands on the archive file. Reading and writing keep separate positions and
// use pread and pwrite, so neither moves the other or depends on the descriptor's own offset.
zip_int64_t sink_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  Impl& w = *static_cast<Impl*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &w.sink_error);
      if (!st) return -1;
      zip_int64_t size = current_size(w);
      if (size < 0) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE;
      st->size = static_cast<zip_uint64_t>(size);
      return sizeof(*st);
    }
    case ZIP_SOURCE_OPEN:
      w.read_pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      for (;;) {
        ssize_t n = ::pread(w.fd, data, len, static_cast<off_t>(w.read_pos));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_with(w, &w.sink_error, ZIP_ER_READ, errno);
        w.read_pos += static_cast<uint64_t>(n);
        return n;
      }
    }
    case ZIP_SOURCE_SEEK: {
      zip_int64_t size = current_size(w);
      if (size < 0) return -1;
      // Turns libzip's seek request into an absolute position and rejects one outside 0 to size,
      // leaving read_pos unchanged.
      zip_int64_t at = zip_source_seek_compute_offset(w.read_pos, static_cast<zip_uint64_t>(size), data, len,
                                                      &w.sink_error);
      if (at < 0) return -1;
      w.read_pos = static_cast<uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(w.read_pos);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
      // From here on the old content is gone, as the archive is written straight into the file
      // without a temporary copy.
      if (::ftruncate(w.fd, 0) != 0) return fail_with(w, &w.sink_error, ZIP_ER_WRITE, errno);
      w.write_pos = 0;
      return 0;
    case ZIP_SOURCE_WRITE:
      if (!write_all(w.fd, data, len, w.write_pos)) return fail_with(w, &w.sink_error, ZIP_ER_WRITE, errno);
      w.write_pos += len;
      return static_cast<zip_int64_t>(len);
    case ZIP_SOURCE_SEEK_WRITE: {
      // The limit is what the file holds so far. libzip seeks back to complete an entry's local
      // header after writing its data, then returns to the end.
      zip_int64_t size = current_size(w);
      if (size < 0) return -1;
      zip_int64_t at = zip_source_seek_compute_offset(w.write_pos, static_cast<zip_uint64_t>(size), data, len,
                                                      &w.sink_error);
      if (at < 0) return -1;
      w.write_pos = static_cast<uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(w.write_pos);
    // Nothing to do: the bytes are already in place, and Impl belongs to ZipWriter. Rollback
    // restores nothing, so after a failed finish the file can hold part of an archive.
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&w.sink_error, data, len);
    default:
      zip_error_set(&w.sink_error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// One entry read from a file: opened when libzip starts reading it, at most
// `size` bytes taken, closed when libzip is done with it.
struct FileEntry {
  // Lets a failure on this input file reach the writer's file_error.
  Impl* owner;
  std::string path;
  uint64_t size;
  int fd = -1;
  uint64_t done = 0;
  zip_error_t error;
};

zip_int64_t file_entry_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* e = static_cast<FileEntry*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &e->error);
      if (!st) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE;
      // The size given to add_file, not the file's size at this moment.
      st->size = e->size;
      return sizeof(*st);
    }
    case ZIP_SOURCE_OPEN:
      // Opening is put off until libzip reads the entry, so many entries do not hold many
      // descriptors. A missing file therefore shows up in finish, not in add_file.
      e->fd = ::open(e->path.c_str(), O_RDONLY | O_CLOEXEC);
      if (e->fd < 0) return fail_with(*e->owner, &e->error, ZIP_ER_OPEN, errno);
      e->done = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // done never passes size, so the subtraction cannot wrap. With size 100 and done 96, a
      // request for 8192 bytes is cut to 4, and the next one returns 0 as end of data. Bytes the
      // file gained beyond size are left out.
      uint64_t want = std::min<uint64_t>(len, e->size - e->done);
      if (want == 0) return 0;
      for (;;) {
        ssize_t n = ::read(e->fd, data, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_with(*e->owner, &e->error, ZIP_ER_READ, errno);
        e->done += static_cast<uint64_t>(n);
        return n;
      }
    }
    case ZIP_SOURCE_CLOSE:
      if (e->fd >= 0) ::close(e->fd);
      // Marks the descriptor as closed, so that ZIP_SOURCE_FREE does not close it a second time.
      e->fd = -1;
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&e->error, data, len);
    case ZIP_SOURCE_FREE:
      if (e->fd >= 0) ::close(e->fd);
      zip_error_fini(&e->error);
      // Once a source exists, this is where its FileEntry ends; add_file deletes it only if no
      // source was created.
      delete e;
      return 0;
    default:
      zip_error_set(&e->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

ZipFailure zip_failure(zip_t* za) { return ZipFailure{ZipFailure::Kind::Zip, zip_strerror(za)}; }

// The entry options every entry gets, set after it was added as `index`.
bool set_entry_fields(zip_t* za, zip_int64_t index, ZipFailure& failure) {
  auto i = static_cast<zip_uint64_t>(index);
  // Time and attributes are the same for each entry and do not come from the source file.
  if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, kZipDeflateLevel) != 0 ||
      zip_file_set_dostime(za, i, kZipDosTime, kZipDosDate, 0) != 0 ||
      zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_DOS, 0) != 0) {
    failure = zip_failure(za);
    return false;
  }
  return true;
}

// Takes ownership of src. A null src means its creation failed, with the reason stored in the
// archive handle.
bool add_source(Impl& w, std::string_view name, zip_source_t* src, ZipFailure& failure) {
  if (!src) {
    failure = zip_failure(w.za);
    return false;
  }
  zip_int64_t index = zip_file_add(w.za, std::string(name).c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    failure = zip_failure(w.za);
    // A failed add leaves the source with us. After a successful one it belongs to the archive, so
    // the failure path below must not free it.
    zip_source_free(src);
    return false;
  }
  if (!set_entry_fields(w.za, index, failure)) return false;
  ++w.entries;
  return true;
}

}  // namespace

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ZipWriter::~ZipWriter() {
  // Discarding comes first because it can still call the sink, which uses Impl and its sink_error.
  // After finish za is null and this is skipped.
  if (impl_->za) zip_discard(impl_->za);
  zip_error_fini(&impl_->sink_error);
}

std::unique_ptr<ZipWriter> ZipWriter::open(int fd, ZipFailure& failure) {
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  zip_error_init(&impl->sink_error);
  if (::ftruncate(fd, 0) != 0) {
    failure = ZipFailure{ZipFailure::Kind::File, errno_text(errno)};
    // Impl does not release sink_error itself, so each early return has to.
    zip_error_fini(&impl->sink_error);
    return nullptr;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(sink_callback, impl.get(), &error);
  if (src) {
    impl->za = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!impl->za) zip_source_free(src);
  }
  if (!impl->za) {
    failure = ZipFailure{ZipFailure::Kind::Zip, zip_error_strerror(&error)};
    zip_error_fini(&error);
    zip_error_fini(&impl->sink_error);
    return nullptr;
  }
  zip_error_fini(&error);
  // Moving the unique_ptr leaves Impl at the address already given to sink_callback.
  return std::unique_ptr<ZipWriter>(new ZipWriter(std::move(impl)));
}

bool ZipWriter::add_bytes(std::string_view name, std::string bytes, ZipFailure& failure) {
  Impl& w = *impl_;
  // libzip keeps the pointer and reads it only in finish. A list does not move its elements when
  // it grows, so the data stays where it is, even for short strings stored inside the object.
  const std::string& kept = w.buffers.emplace_back(std::move(bytes));
  return add_source(w, name, zip_source_buffer(w.za, kept.data(), kept.size(), 0), failure);
}

bool ZipWriter::add_file(std::string_view name, const std::filesystem::path& source, uint64_t size,
                         ZipFailure& failure) {
  Impl& w = *impl_;
  auto* entry = new FileEntry{&w, source.string(), size};
  zip_error_init(&entry->error);
  zip_source_t* src = zip_source_function(w.za, file_entry_callback, entry);
  // On failure the null goes on to add_source, which fills in the reason.
  if (!src) {
    zip_error_fini(&entry->error);
    delete entry;
  }
  return add_source(w, name, src, failure);
}

bool ZipWriter::finish(ZipFailure& failure) {
  Impl& w = *impl_;
  if (!w.za) {
    failure = ZipFailure{ZipFailure::Kind::Zip, "archive already finished"};
    return false;
  }
  if (w.entries == 0) {
    // libzip removes an archive without entries instead of writing one.
    zip_discard(w.za);
    w.za = nullptr;
    // The initialiser sets four bytes and the language zeroes the other 18; all 22 are written.
    static constexpr unsigned char kEmpty[22] = {'P', 'K', 5, 6};
    if (::ftruncate(w.fd, 0) != 0 || !write_all(w.fd, kEmpty, sizeof kEmpty, 0)) {
      failure = ZipFailure{ZipFailure::Kind::File, errno_text(errno)};
      return false;
    }
    return true;
  }
  if (zip_close(w.za) == 0) {
    w.za = nullptr;
    return true;
  }
  // A recorded system error says more than libzip's general one. The text is taken before the
  // discard, which frees the handle it comes from.
  failure = w.file_error.empty() ? zip_failure(w.za) : ZipFailure{ZipFailure::Kind::File, w.file_error};
  zip_discard(w.za);
  w.za = nullptr;
  return false;
}

}  // namespace orvane::repo
