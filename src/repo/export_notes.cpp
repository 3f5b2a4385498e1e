#include "repo/export_notes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/errno_error.h"
#include "core/ids.h"
#include "core/unique_fd.h"
#include "core/utf8.h"

namespace orvane::repo {
namespace {

namespace fs = std::filesystem;

// The note's text: kind, target and temporary folder as absolute paths,
// each ended by a NUL (no path holds one), then the state byte: '0' while
// files are written, '1' once they are being moved into the target.
constexpr char kWriting = '0';
constexpr char kMoving = '1';

struct Parsed {
  char kind = 0;
  fs::path target, temp;
  bool moving = false;
};

bool parse(const std::string& text, Parsed& out) {
  std::size_t a = text.find('\0');
  if (a == std::string::npos || a != 1) return false;
  std::size_t b = text.find('\0', a + 1);
  if (b == std::string::npos) return false;
  std::size_t c = text.find('\0', b + 1);
  if (c == std::string::npos || c + 2 != text.size()) return false;
  out.kind = text[0];
  out.target = text.substr(a + 1, b - a - 1);
  out.temp = text.substr(b + 1, c - b - 1);
  out.moving = text[c + 1] == kMoving;
  return (out.kind == 'f' || out.kind == 'z') && out.target.is_absolute();
}

std::string read_small(const fs::path& p) {
  std::string text;
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0 && text.size() < 65536;) text.append(buf, n);
  return text;
}

// The hidden name a Markdown export of `target` fills, or a ZIP export of it
// writes: "." + its file name + "." + purpose + "-" (sibling_temp_path).
bool ours(const fs::path& temp, const fs::path& target, std::string_view purpose) {
  std::string name = target.filename().string();
  if (name.empty() || !is_valid_utf8(name)) name = "orvane-backup";
  return temp.parent_path() == target.parent_path() &&
         temp.filename().string().starts_with("." + name + "." + std::string(purpose) + "-");
}

std::string shown(const fs::path& p) { return to_valid_utf8(p.string()); }

}  // namespace

Result<ExportNote> ExportNote::write(const fs::path& data_dir, ExportKind kind, const fs::path& target,
                                     const fs::path& temp) {
  if (data_dir.empty()) return ExportNote(fs::path{});
  std::error_code ec;
  const fs::path abs_target = fs::absolute(target, ec).lexically_normal();
  const fs::path abs_temp = temp.empty() ? fs::path{} : fs::absolute(temp, ec).lexically_normal();
  std::string text(1, kind == ExportKind::Folder ? 'f' : 'z');
  text += '\0';
  text += abs_target.string();
  text += '\0';
  text += abs_temp.string();
  text += '\0';
  text += kWriting;
  const fs::path note = data_dir / (std::string(kExportNotePrefix) + new_id());
  UniqueFd fd(::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(file_failure(errno, note));
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    const int err = errno;
    ::unlink(note.c_str());
    return fail(file_failure(err, note));
  }
  return ExportNote(note);
}

ExportNote::~ExportNote() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Status ExportNote::mark_moving() {
  if (path_.empty()) return {};
  UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return fail(file_failure(errno, path_));
  // The state is the last byte: one byte written in place.
  const off_t end = ::lseek(fd.get(), 0, SEEK_END);
  if (end <= 0 || ::pwrite(fd.get(), &kMoving, 1, end - 1) != 1) return fail(file_failure(errno, path_));
  return {};
}

std::vector<std::string> remove_interrupted_exports(const fs::path& data_dir) {
  std::vector<std::string> warnings;
  std::vector<fs::path> notes;
  std::error_code ec;
  for (fs::directory_iterator it(data_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().filename().string().starts_with(kExportNotePrefix)) notes.push_back(it->path());
  for (const fs::path& note : notes) {
    Parsed p;
    if (parse(read_small(note), p)) {
      std::error_code rm;
      if (p.kind == 'f' && ours(p.temp, p.target, "export") && fs::exists(fs::symlink_status(p.temp, rm))) {
        fs::remove_all(p.temp, rm);
        warnings.push_back(
            p.moving ? "Lần xuất Markdown vào thư mục " + shown(p.target) +
                           " bị gián đoạn khi đang chuyển file vào: thư mục này có thể chỉ chứa một phần các ghi chú "
                           "của lần xuất đó; thư mục tạm đã được xóa"
                     : "Đã xóa thư mục tạm " + shown(p.temp.filename()) + " của lần xuất Markdown bị gián đoạn vào " +
                           shown(p.target));
      } else if (p.kind == 'z') {
        int removed = 0;
        fs::path folder = p.target.parent_path();
        for (fs::directory_iterator it(folder, rm); !rm && it != fs::directory_iterator(); it.increment(rm)) {
          std::error_code one;
          if (ours(it->path(), p.target, "bundle") && fs::remove(it->path(), one)) ++removed;
        }
        if (removed > 0)
          warnings.push_back("Đã xóa file tạm của lần xuất ZIP bị gián đoạn ra " + shown(p.target) +
                             "; file đó vẫn như trước lần xuất");
      }
    }
    std::error_code gone;
    fs::remove(note, gone);
  }
  return warnings;
}

}  // namespace orvane::repo
