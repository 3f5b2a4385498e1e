#include "repo/export_notes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/errno_error.h"
#include "core/ids.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "repo/backup.h"

namespace orvane::repo {
namespace {

namespace fs = std::filesystem;

// A note is an empty file whose name carries what the start-up needs: the
// kind, the target's absolute path (with '%' and '/' escaped) and, for a
// Markdown export, the id its hidden folder shares; its size is the state (0
// while files are written, 1 once they are being moved into the target). An
// empty file needs no free block, so an export to another disk goes on when
// the data folder's disk is full. Where the path does not fit in a name, the
// note holds it as text instead: kind, target and temporary folder as
// absolute paths, each ended by a NUL (no path holds one), then the state
// byte: '0' while files are written, '1' once they are being moved.
constexpr char kWriting = '0';
constexpr char kMoving = '1';
constexpr std::size_t kIdChars = 36;
constexpr std::size_t kNameMax = 255;

std::string escaped(const std::string& path) {
  std::string out;
  for (char ch : path) {
    if (ch == '%') out += "%25";
    else if (ch == '/') out += "%2F";
    else out += ch;
  }
  return out;
}

bool unescaped(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const std::string_view code = text.substr(i + 1, 2);
    if (code == "25") out += '%';
    else if (code == "2F") out += '/';
    else return false;
    i += 2;
  }
  return true;
}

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

// The hidden folder a Markdown export of `target` fills, from its id.
fs::path export_temp(const fs::path& target, std::string_view id) {
  return target.parent_path() / (sibling_temp_stem(target, "export") + std::string(id));
}

// ".exporting-" + id + "-" + kind + the escaped target: the note in its name.
bool parse_name(const fs::path& note, Parsed& out) {
  const std::string name = note.filename().string();
  std::string_view rest = std::string_view(name).substr(kExportNotePrefix.size());
  if (rest.size() < kIdChars + 3 || rest[kIdChars] != '-') return false;
  const std::string_view id = rest.substr(0, kIdChars);
  out.kind = rest[kIdChars + 1];
  std::string target;
  if (!unescaped(rest.substr(kIdChars + 2), target)) return false;
  out.target = target;
  if (out.kind == 'f') out.temp = export_temp(out.target, id);
  std::error_code ec;
  out.moving = fs::file_size(note, ec) > 0 && !ec;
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
  return temp.parent_path() == target.parent_path() &&
         temp.filename().string().starts_with(sibling_temp_stem(target, purpose));
}

std::string shown(const fs::path& p) { return to_valid_utf8(p.string()); }

}  // namespace

Result<ExportNote> ExportNote::write(const fs::path& data_dir, ExportKind kind, const fs::path& target,
                                     const fs::path& temp) {
  if (data_dir.empty()) return ExportNote(fs::path{}, false);
  std::error_code ec;
  const fs::path abs_target = fs::absolute(target, ec).lexically_normal();
  const fs::path abs_temp = temp.empty() ? fs::path{} : fs::absolute(temp, ec).lexically_normal();
  const char kind_char = kind == ExportKind::Folder ? 'f' : 'z';
  // The id is the hidden folder's own, so the start-up finds it from the name.
  std::string id = new_id();
  bool derivable = true;
  if (!temp.empty()) {
    const std::string temp_name = abs_temp.filename().string();
    derivable = temp_name.size() > kIdChars;
    if (derivable) {
      id = temp_name.substr(temp_name.size() - kIdChars);
      derivable = export_temp(abs_target, id) == abs_temp;
    }
  }
  const std::string in_name = std::string(kExportNotePrefix) + id + "-" + kind_char + escaped(abs_target.string());
  if (derivable && in_name.size() <= kNameMax) {
    const fs::path note = data_dir / in_name;
    UniqueFd fd(::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) return fail(file_failure_writing(errno, data_dir));
    return ExportNote(note, true);
  }

  std::string text(1, kind_char);
  text += '\0';
  text += abs_target.string();
  text += '\0';
  text += abs_temp.string();
  text += '\0';
  text += kWriting;
  const fs::path note = data_dir / (std::string(kExportNotePrefix) + new_id());
  UniqueFd fd(::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(file_failure_writing(errno, data_dir));
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    const int err = errno;
    ::unlink(note.c_str());
    // A full data disk does not stop an export to another one: without the
    // note, what a kill leaves beside the target goes with the next export
    // to it.
    if (err == ENOSPC || err == EDQUOT) return ExportNote(fs::path{}, false);
    return fail(file_failure_writing(err, data_dir));
  }
  return ExportNote(note, false);
}

ExportNote::~ExportNote() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Status ExportNote::mark_moving() {
  if (path_.empty()) return {};
  const fs::path data_dir = path_.parent_path();
  // A hole of one byte: the size changes, no block is taken.
  if (in_name_) {
    if (::truncate(path_.c_str(), 1) != 0) return fail(file_failure_writing(errno, data_dir));
    return {};
  }
  UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return fail(file_failure_writing(errno, data_dir));
  // The state is the last byte: one byte written in place.
  const off_t end = ::lseek(fd.get(), 0, SEEK_END);
  if (end <= 0 || ::pwrite(fd.get(), &kMoving, 1, end - 1) != 1) return fail(file_failure_writing(errno, data_dir));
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
    if (parse_name(note, p) || parse(read_small(note), p)) {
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
