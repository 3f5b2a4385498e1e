#include "zip/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/errno_error.h"
#include "zip/reason.h"

namespace orvane::zip {
namespace {

// Entries are compressed in pieces on a few threads, as pigz does: each piece
// is raw Deflate primed with the 32 KiB before it and ended with a sync flush
// (byte-aligned, not final), the last one with the final block, so the pieces
// laid end to end are one Deflate stream. libzip copies that stream as it is.
constexpr std::size_t kPiece = 256 * 1024;
constexpr std::size_t kWindow = 32 * 1024;
// Each 32 KiB of a piece is looked at first: bytes as random as compressed
// images (close to 8 bits of entropy each) go into stored blocks, which is
// what Deflate emits for them anyway, without spending the search on them.
constexpr std::size_t kStep = 32 * 1024;
constexpr double kIncompressibleBits = 7.97;

bool looks_incompressible(const Bytef* p, std::size_t n) {
  if (n < 4096) return false;
  uint32_t counts[256] = {};
  for (std::size_t i = 0; i < n; ++i) ++counts[p[i]];
  double bits = 0;
  for (uint32_t c : counts) {
    if (!c) continue;
    double q = static_cast<double>(c) / static_cast<double>(n);
    bits -= q * std::log2(q);
  }
  return bits > kIncompressibleBits;
}

struct Job {
  const std::string* path = nullptr;   // a file entry: read with pread
  const std::string* bytes = nullptr;  // a byte entry: read from memory
  uint64_t offset = 0;
  std::size_t len = 0;
  bool last = false;
};

struct Piece {
  std::string out;   // raw Deflate data
  uint32_t crc = 0;  // CRC-32 of the piece's input
  std::size_t len = 0;
  int err = 0;  // errno of a failed read, 0 when fine
};

// Reads `len` bytes at `at` of `path` into `buf`; an errno, or EIO when the
// file ended early (it shrank since its size was taken).
int read_exactly(const std::string& path, uint64_t at, char* buf, std::size_t len) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  for (std::size_t got = 0; got < len && !err;) {
    ssize_t n = ::pread(fd, buf + got, len - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    else if (n == 0) err = EIO;
    else got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return err;
}

// Runs deflate over the whole pending input with `flush`, growing the output.
bool drain(z_stream& s, std::string& out, std::size_t& used, int flush) {
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2 + 1024);
    s.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    s.avail_out = static_cast<uInt>(out.size() - used);
    int rc = deflate(&s, flush);
    used = out.size() - s.avail_out;
    if (rc == Z_STREAM_ERROR) return false;
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (s.avail_in == 0 && s.avail_out > 0)) return true;
  }
}

Piece deflate_piece(const Job& j) {
  Piece p;
  p.len = j.len;
  const std::size_t dict = static_cast<std::size_t>(std::min<uint64_t>(j.offset, kWindow));
  std::string buf;
  const char* data;
  if (j.bytes) {
    data = j.bytes->data() + (j.offset - dict);
  } else {
    buf.resize(dict + j.len);
    if ((p.err = read_exactly(*j.path, j.offset - dict, buf.data(), buf.size()))) return p;
    data = buf.data();
  }
  const auto* in = reinterpret_cast<const Bytef*>(data + dict);
  p.crc = static_cast<uint32_t>(crc32_z(0, in, j.len));

  z_stream s{};
  if (deflateInit2(&s, static_cast<int>(kZipDeflateLevel), Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    p.err = ENOMEM;
    return p;
  }
  if (dict) deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(dict));
  p.out.resize(deflateBound(&s, j.len) + 64);
  std::size_t used = 0;
  bool ok = true;
  int level = static_cast<int>(kZipDeflateLevel);
  for (std::size_t at = 0; ok && (at < j.len || at == 0);) {
    const std::size_t n = std::min(kStep, j.len - at);
    const int want = looks_incompressible(in + at, n) ? 0 : static_cast<int>(kZipDeflateLevel);
    // A change of level flushes the current block first; zlib answers
    // Z_BUF_ERROR while that lacks room, so grow and ask again.
    for (int tries = 0; want != level && ok; ++tries) {
      if (p.out.size() - used < 2 * kStep) p.out.resize(used + 2 * kStep + 1024);
      s.next_out = reinterpret_cast<Bytef*>(p.out.data() + used);
      s.avail_out = static_cast<uInt>(p.out.size() - used);
      int rc = deflateParams(&s, want, Z_DEFAULT_STRATEGY);
      used = p.out.size() - s.avail_out;
      if (rc == Z_OK) level = want;
      else if (rc != Z_BUF_ERROR || tries == 8) ok = false;
      else p.out.resize(p.out.size() * 2);
    }
    s.next_in = const_cast<Bytef*>(in + at);
    s.avail_in = static_cast<uInt>(n);
    at += n;
    const bool end = at >= j.len;
    if (ok) ok = drain(s, p.out, used, end ? (j.last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH);
    if (end) break;
  }
  deflateEnd(&s);
  if (!ok) p.err = ENOMEM;
  p.out.resize(used);
  return p;
}

// A few worker threads; pending work is dropped when the pool goes.
class Pool {
 public:
  explicit Pool(unsigned n) {
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { loop(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
      queue_.clear();
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
  }
  std::future<Piece> submit(Job job) {
    auto task = std::make_shared<std::packaged_task<Piece()>>([job] { return deflate_piece(job); });
    auto future = task->get_future();
    {
      std::lock_guard lock(mu_);
      queue_.emplace_back([task] { (*task)(); });
    }
    cv_.notify_one();
    return future;
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

unsigned pool_size() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

}  // namespace

struct ZipWriter::Impl {
  int fd = -1;
  zip_t* za = nullptr;
  uint64_t entries = 0;
  std::list<std::string> buffers;  // content of byte entries, alive until the archive is written
  std::list<std::string> paths;    // source files of file entries
  std::string file_error;          // the first read or write failure, in the user's words

  // Every piece of every entry in archive order; libzip reads the entries in
  // that order, so pieces are compressed ahead of it, a bounded number at a time.
  std::vector<Job> jobs;
  std::size_t submitted = 0;
  std::size_t taken = 0;
  std::deque<std::future<Piece>> ahead;

  // The archive file as libzip's source: reads for the (empty) archive it
  // opens, writes for the one it builds.
  uint64_t read_pos = 0;
  uint64_t write_pos = 0;
  zip_error_t sink_error;

  void note_file_error(int err) {
    if (file_error.empty()) file_error = errno_reason(err);
  }

  // The compressed piece `k`, which must be the next one in order.
  Piece take(std::size_t k) {
    if (k != taken) return Piece{.err = EINVAL};
    if (!pool) pool = std::make_unique<Pool>(pool_size());
    const std::size_t limit = std::min(jobs.size(), taken + 4 * pool_size());
    for (; submitted < limit; ++submitted) ahead.push_back(pool->submit(jobs[submitted]));
    Piece p = ahead.front().get();
    ahead.pop_front();
    ++taken;
    return p;
  }

  std::unique_ptr<Pool> pool;  // last: its workers stop before the jobs go
};

namespace {

using Impl = ZipWriter::Impl;

zip_int64_t fail_with(Impl& w, zip_error_t* error, int zip_code, int err) {
  w.note_file_error(err);
  zip_error_set(error, zip_code, err);
  return -1;
}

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
      zip_int64_t at =
          zip_source_seek_compute_offset(w.read_pos, static_cast<zip_uint64_t>(size), data, len, &w.sink_error);
      if (at < 0) return -1;
      w.read_pos = static_cast<uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(w.read_pos);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
      if (::ftruncate(w.fd, 0) != 0) return fail_with(w, &w.sink_error, ZIP_ER_WRITE, errno);
      w.write_pos = 0;
      return 0;
    case ZIP_SOURCE_WRITE:
      if (!write_all(w.fd, data, len, w.write_pos)) return fail_with(w, &w.sink_error, ZIP_ER_WRITE, errno);
      w.write_pos += len;
      return static_cast<zip_int64_t>(len);
    case ZIP_SOURCE_SEEK_WRITE: {
      zip_int64_t size = current_size(w);
      if (size < 0) return -1;
      zip_int64_t at =
          zip_source_seek_compute_offset(w.write_pos, static_cast<zip_uint64_t>(size), data, len, &w.sink_error);
      if (at < 0) return -1;
      w.write_pos = static_cast<uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(w.write_pos);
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

// One entry: its pieces are jobs [first, end) of the writer; its CRC and
// compressed size are known once libzip has read it to the end.
struct Entry {
  Impl* owner;
  std::size_t first, end;
  uint64_t size;
  std::size_t next = 0;
  Piece current;
  std::size_t pos = 0;
  uint32_t crc = 0;
  uint64_t compressed = 0;
  bool complete = false;
  zip_error_t error;
};

zip_int64_t entry_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* e = static_cast<Entry*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &e->error);
      if (!st) return -1;
      zip_stat_init(st);
      // Already Deflate data: libzip copies it and takes CRC and sizes from here.
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD;
      st->size = e->size;
      st->comp_method = ZIP_CM_DEFLATE;
      if (e->complete) {
        st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
        st->crc = e->crc;
        st->comp_size = e->compressed;
      }
      return sizeof(*st);
    }
    case ZIP_SOURCE_OPEN:
      if (e->next != 0 && e->next != e->first) {
        zip_error_set(&e->error, ZIP_ER_INTERNAL, 0);
        return -1;
      }
      e->next = e->first;
      e->current = Piece{};
      e->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      while (e->pos == e->current.out.size()) {
        if (e->next == e->end) {
          e->complete = true;
          return 0;
        }
        e->current = e->owner->take(e->next++);
        e->pos = 0;
        if (e->current.err) return fail_with(*e->owner, &e->error, ZIP_ER_READ, e->current.err);
        e->crc = static_cast<uint32_t>(crc32_combine(e->crc, e->current.crc, static_cast<z_off_t>(e->current.len)));
        e->compressed += e->current.out.size();
      }
      std::size_t n = std::min<std::size_t>(len, e->current.out.size() - e->pos);
      std::memcpy(data, e->current.out.data() + e->pos, n);
      e->pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&e->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&e->error);
      delete e;
      return 0;
    default:
      zip_error_set(&e->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Splits `size` bytes into pieces and adds an entry that reads them.
zip_source_t* new_entry(Impl& w, const std::string* path, const std::string* bytes, uint64_t size) {
  const std::size_t first = w.jobs.size();
  const uint64_t count = std::max<uint64_t>(1, (size + kPiece - 1) / kPiece);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t offset = i * kPiece;
    w.jobs.push_back(
        Job{path, bytes, offset, static_cast<std::size_t>(std::min<uint64_t>(kPiece, size - offset)), i + 1 == count});
  }
  auto* entry = new Entry{&w, first, w.jobs.size(), size};
  zip_error_init(&entry->error);
  zip_source_t* src = zip_source_function(w.za, entry_callback, entry);
  if (!src) {
    zip_error_fini(&entry->error);
    delete entry;
    w.jobs.resize(first);
  }
  return src;
}

ZipFailure zip_failure(zip_t* za) {
  return ZipFailure{ZipFailure::Kind::Zip, zip_reason(zip_error_code_zip(zip_get_error(za)))};
}

// The entry options every entry gets, set after it was added as `index`.
bool set_entry_fields(zip_t* za, zip_int64_t index, ZipFailure& failure) {
  auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, kZipDeflateLevel) != 0 ||
      zip_file_set_dostime(za, i, kZipDosTime, kZipDosDate, 0) != 0 ||
      zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_DOS, 0) != 0) {
    failure = zip_failure(za);
    return false;
  }
  return true;
}

bool add_source(Impl& w, std::string_view name, zip_source_t* src, ZipFailure& failure) {
  if (!src) {
    failure = zip_failure(w.za);
    return false;
  }
  zip_int64_t index = zip_file_add(w.za, std::string(name).c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    failure = zip_failure(w.za);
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
  if (impl_->za) zip_discard(impl_->za);
  zip_error_fini(&impl_->sink_error);
}

std::unique_ptr<ZipWriter> ZipWriter::open(int fd, ZipFailure& failure) {
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  zip_error_init(&impl->sink_error);
  if (::ftruncate(fd, 0) != 0) {
    failure = ZipFailure{ZipFailure::Kind::File, errno_reason(errno)};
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
    failure = ZipFailure{ZipFailure::Kind::Zip, zip_reason(zip_error_code_zip(&error))};
    zip_error_fini(&error);
    zip_error_fini(&impl->sink_error);
    return nullptr;
  }
  zip_error_fini(&error);
  return std::unique_ptr<ZipWriter>(new ZipWriter(std::move(impl)));
}

bool ZipWriter::add_bytes(std::string_view name, std::string bytes, ZipFailure& failure) {
  Impl& w = *impl_;
  const std::string& kept = w.buffers.emplace_back(std::move(bytes));
  return add_source(w, name, new_entry(w, nullptr, &kept, kept.size()), failure);
}

bool ZipWriter::add_file(std::string_view name, const std::filesystem::path& source, uint64_t size,
                         ZipFailure& failure) {
  Impl& w = *impl_;
  const std::string& path = w.paths.emplace_back(source.string());
  return add_source(w, name, new_entry(w, &path, nullptr, size), failure);
}

bool ZipWriter::finish(ZipFailure& failure) {
  Impl& w = *impl_;
  if (!w.za) {
    failure = ZipFailure{ZipFailure::Kind::Zip, "file ZIP đã được hoàn tất"};
    return false;
  }
  if (w.entries == 0) {
    // libzip removes an archive without entries instead of writing one.
    zip_discard(w.za);
    w.za = nullptr;
    static constexpr unsigned char kEmpty[22] = {'P', 'K', 5, 6};
    if (::ftruncate(w.fd, 0) != 0 || !write_all(w.fd, kEmpty, sizeof kEmpty, 0)) {
      failure = ZipFailure{ZipFailure::Kind::File, errno_reason(errno)};
      return false;
    }
    return true;
  }
  if (zip_close(w.za) == 0) {
    w.za = nullptr;
    return true;
  }
  failure = w.file_error.empty() ? zip_failure(w.za) : ZipFailure{ZipFailure::Kind::File, w.file_error};
  zip_discard(w.za);
  w.za = nullptr;
  return false;
}

}  // namespace orvane::zip
