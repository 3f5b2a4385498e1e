// Attachments: images copied into the attachments folder, referenced from
// note bodies as "orvane-attachment://<file name>", and the pass that deletes
// the files no body references any longer.
#include "repo/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "core/errno_error.h"
#include "core/path_arg.h"
#include "core/utf8.h"
#include "repo/common.h"
#include "repo/notes.h"
#include "repo/transfer_lock.h"

namespace orvane::repo {
namespace {

namespace fs = std::filesystem;

// Copies a chosen image into the attachments folder under a fresh name, and later deletes old
// files that notes do not mention. import_attachment checks the source, takes the shared transfer
// lock, has copy_file_at_most write the file and returns the link text. remove_unused_attachments
// goes the other way: it lists files past the grace period, gathers linked names through
// collect_links and removes the rest. Both sides depend on kScheme followed by the bare file name,
// so a change to the link format must reach both.
constexpr std::string_view kScheme = "orvane-attachment://";
constexpr const char* kMissing = "Tệp ảnh không tồn tại hoặc không đọc được";
constexpr const char* kBadExtension = "Chỉ hỗ trợ PNG, JPG, GIF, WebP, BMP và AVIF.";
constexpr const char* kTooLarge = "Ảnh không được lớn hơn 20 MB";

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

void collect_links(std::string_view body, std::unordered_set<std::string>& names) {
  size_t pos = 0;
  while ((pos = body.find(kScheme, pos)) != std::string_view::npos) {
    size_t start = pos + kScheme.size();
    size_t end = start;
    while (end < body.size() && is_name_char(body[end])) ++end;
    if (end > start) {
      // The set owns its strings, so the names outlive the body they were cut from.
      names.emplace(body.substr(start, end - start));
      pos = end;
    } else if (start < body.size()) {
      // A link with no name, such as one followed by a space: step over that whole character,
      // which may be several bytes long, and search on.
      pos = start + decode_utf8_at(body, start).size;
    } else {
      pos = start;
    }
  }
}

// Takes what follows the last dot in lower case and accepts it if listed: "a.b.PNG" gives "png". A
// name with no dot, or whose last dot is its first character, as in ".png", gives none.
std::optional<std::string> image_extension(const fs::path& source) {
  std::string name = source.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* ok : {"png", "jpg", "jpeg", "gif", "webp", "bmp", "avif"})
    if (ext == ok) return ext;
  return std::nullopt;
}

// Modification time in epoch ms; none when it cannot be read.
std::optional<int64_t> modified_ms(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  // A crafted time stamp far from now saturates instead of overflowing.
  constexpr int64_t kMaxSec = std::numeric_limits<int64_t>::max() / 1000 - 1;
  const int64_t sec = std::clamp<int64_t>(st.st_mtim.tv_sec, -kMaxSec, kMaxSec);
  return sec * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace

Status copy_file_at_most(const fs::path& from, const fs::path& to, uintmax_t max_bytes) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(errno_error(errno));
  // O_EXCL makes an existing target an error. That path returns before give_up exists, so the file
  // already there is left alone.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(in);
    return fail(errno_error(err));
  }
  auto give_up = [&](AppError e) -> Status {
    ::close(in);
    ::close(out);
    std::error_code ignored;
    fs::remove(to, ignored);
    return fail(std::move(e));
  };
  char buf[64 * 1024];
  uintmax_t copied = 0;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno_error(errno));
    }
    if (n == 0) break;
    copied += static_cast<uintmax_t>(n);
    // The size was checked before; a file that grew since is refused too.
    if (copied > max_bytes) return give_up(AppError::invalid(kTooLarge));
    // write may take fewer bytes than asked, so the rest of the block is offered again until all n
    // are out.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return give_up(errno_error(errno));
      }
      done += w;
    }
  }
  ::close(in);
  // Some file systems report a failed write as late as close, so the copy counts as done after
  // this succeeds.
  if (::close(out) != 0) {
    int err = errno;
    std::error_code ignored;
    fs::remove(to, ignored);
    return fail(errno_error(err));
  }
  return {};
}

Result<std::string> import_attachment(const fs::path& attachments_dir, const std::string& source) {
  auto path = path_argument(source);
  if (!path) return fail(AppError::invalid(kMissing));
  const fs::path& src = *path;
  std::error_code ec;
  auto st = fs::status(src, ec);
  if (ec || !fs::is_regular_file(st)) return fail(AppError::invalid(kMissing));
  auto ext = image_extension(src);
  if (!ext) return fail(AppError::invalid(kBadExtension));
  uintmax_t size = fs::file_size(src, ec);
  if (ec) return fail(io_error(ec));
  // Refuses a large file before the lock is taken or anything is created; the copy applies the
  // same limit to the bytes it reads.
  if (size > kAttachmentMaxBytes) return fail(AppError::invalid(kTooLarge));
  // Never into a folder that another process's restore or reset is setting aside.
  const TransferLock writing = TRY(TransferLock::shared(attachments_dir.parent_path()));
  fs::create_directories(attachments_dir, ec);
  if (ec) return fail(io_error(ec));
  std::string name = new_id() + "." + *ext;
  TRY_VOID(copy_file_at_most(src, attachments_dir / name, kAttachmentMaxBytes));
  return std::string(kScheme) + name;
}

Result<int64_t> remove_unused_attachments(db::Connection& conn, const fs::path& attachments_dir) {
  std::error_code ec;
  if (!fs::is_directory(attachments_dir, ec) || ec) return 0;

  // The files old enough to go; without any, no body needs reading.
  const int64_t now = now_ms();
  std::vector<fs::path> old_files;
  fs::directory_iterator it(attachments_dir, ec);
  if (ec) return fail(io_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(io_error(ec));
    const fs::directory_entry& entry = *it;
    std::error_code sec;
    if (!fs::is_regular_file(entry.path(), sec) || sec) continue;
    if (!is_valid_utf8(entry.path().filename().string())) continue;
    auto mtime = modified_ms(entry.path());
    // An unreadable time or one in the future keeps the file. An age of 600,000,000 ms is under
    // the grace period of 604,800,000 ms, so that file stays too.
    if (!mtime || now - *mtime < kAttachmentGraceMs) continue;
    old_files.push_back(entry.path());
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop without
  // reaching the check inside it; the error is caught here.
  if (ec) return fail(io_error(ec));
  if (old_files.empty()) return 0;

  // No note at all: nothing can tell which files are still wanted.
  if (TRY(conn.query_int("SELECT EXISTS (SELECT 1 FROM notes)")) == 0) return 0;
  // The scheme spelled out in the query below must stay equal to kScheme, or bodies with links
  // would be passed over and their images deleted.
  std::unordered_set<std::string> referenced;
  {
    // Only bodies holding a link can name a file.
    auto st = TRY(conn.prepare("SELECT body FROM notes WHERE instr(body, 'orvane-attachment://') > 0"));
    while (TRY(st.step())) collect_links(st.text(0), referenced);
  }

  int64_t removed = 0;
  for (const auto& path : old_files) {
    if (referenced.count(path.filename().string())) continue;
    std::error_code sec;
    fs::remove(path, sec);
    // Stops at the first failure; files removed before it stay removed.
    if (sec) return fail(io_error(sec));
    ++removed;
  }
  return removed;
}

}  // namespace orvane::repo
