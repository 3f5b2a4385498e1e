// The notes export: file names, content, the ZIP and the folder form.
#include "repo/exports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/errno_error.h"
#include "core/ids.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "repo/backup.h"
#include "repo/common.h"
#include "repo/export_notes.h"
#include "repo/transfer_lock.h"
#include "zip/writer.h"

namespace orvane::repo {
namespace {

namespace fs = std::filesystem;
using zip::ZipFailure;
using zip::ZipWriter;

constexpr const char* kNotesQuery =
    "SELECT id, title, body FROM notes WHERE deleted_at IS NULL\n"
    "         ORDER BY (note_date IS NULL) ASC, note_date ASC, created_at ASC";

// Step 1 of the name: the characters a file name cannot hold become '-',
// control characters a space.
std::string clean_name_chars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // Text read from the database is valid UTF-8; a stray byte counts as U+FFFD.
    const Utf8Step step = decode_utf8_at(s, i);
    const char32_t cp = step.cp;
    const std::size_t n = step.size;
    switch (cp) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        out += '-';
        break;
      default:
        if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) out += ' ';
        else out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

// The longest prefix of `s` within both limits, ending on a character boundary.
std::string_view cut(std::string_view s) {
  std::size_t chars = 0, end = 0;
  while (end < s.size() && chars < kExportNameChars) {
    const std::size_t n = decode_utf8_at(s, end).size;
    if (end + n > kExportNameBytes) break;
    end += n;
    ++chars;
  }
  return s.substr(0, end);
}

std::string stem_of(const std::string& name) { return name.ends_with(".md") ? name.substr(0, name.size() - 3) : name; }

struct NoteRow {
  std::string id, title, body;
};

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Creates `name` in the folder `dir` as a new file (never an existing name,
// never through a link), taking "<stem>-2.md", "-3" ... while the name exists
// there or in the folder `taken` (-1 for none).
Result<std::pair<int, std::string>> create_new_file(int dir, int taken, const std::string& name) {
  const std::string stem = stem_of(name);
  for (uint64_t counter = 1;; ++counter) {
    std::string candidate = counter == 1 ? name : stem + "-" + std::to_string(counter) + ".md";
    struct stat st {};
    if (taken >= 0 && ::fstatat(taken, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    int fd = ::openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, candidate};
    if (errno != EEXIST) return fail(file_failure_writing(errno, candidate));
  }
}

// The hidden folders an export into `folder` left when it was cut short.
void remove_stale_export_folders(const fs::path& folder) {
  // The names sibling_temp_path gives for this folder, less their id.
  const std::string stem = sibling_temp_stem(folder, "export");
  std::error_code ec;
  fs::path parent = folder.parent_path();
  if (parent.empty()) parent = ".";
  for (fs::directory_iterator it(parent, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!it->path().filename().string().starts_with(stem)) continue;
    std::error_code rm;
    fs::remove_all(it->path(), rm);
  }
}

}  // namespace

std::string note_file_name(std::string_view title, std::string_view id) {
  std::string cleaned = clean_name_chars(title);
  std::string_view s = trim_unicode_space(cleaned);
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  // The id part is cleaned too: ids of a restored database are not ours to trust.
  std::string id_part = clean_name_chars(id.substr(0, std::min(id.find('-'), id.size())));
  if (s.empty()) return "note-" + id_part + ".md";
  return std::string(cut(s)) + "-" + id_part + ".md";
}

std::string note_file_content(std::string_view title, std::string_view body) {
  std::string_view heading = trim_unicode_space(title);
  if (heading.empty()) return std::string(body);
  std::string out;
  out.reserve(heading.size() + body.size() + 4);
  out += "# ";
  out += heading;
  out += "\n\n";
  out += body;
  return out;
}

Result<int64_t> export_notes_to_zip(db::Connection& conn, const fs::path& target, const fs::path& data_dir) {
  std::error_code ec;
  if (fs::path parent = target.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail(file_failure_writing(ec, parent));
  }
  std::vector<NoteRow> notes;
  {
    auto st = TRY(conn.prepare(kNotesQuery));
    while (TRY(st.step())) notes.push_back({st.text(0), st.text(1), st.text(2)});
  }

  const TransferLock running = TRY(TransferLock::shared(data_dir));
  (void)remove_stale_temps(target);
  // Names the hidden archive beside the target (a named one where the file
  // system has no unnamed files, and the name it gets before its rename)
  // for the next start, should this run be killed; goes after the archive.
  const ExportNote note = TRY(ExportNote::write(data_dir, ExportKind::Zip, target));
  StagedFile staged = TRY(open_staged_file(target));
  struct Discard {
    StagedFile& f;
    ~Discard() { discard_staged_file(f); }
  } discard{staged};
  const auto fail_with = [&](const ZipFailure& zf, const char* context) {
    return fail(zf.kind == ZipFailure::Kind::File ? AppError::other("Lỗi tệp " + file_label(target) + ": " + zf.text)
                                                  : AppError::other(std::string(context) + zf.text));
  };

  ZipFailure zf;
  auto zip = ZipWriter::open(staged.fd, zf);
  if (!zip) return fail(AppError::other("Không ghi được file ZIP: " + zf.text));
  std::unordered_set<std::string> used;
  int64_t count = 0;
  for (const NoteRow& n : notes) {
    std::string name = note_file_name(n.title, n.id);
    while (used.contains(name)) name = stem_of(name) + "-" + new_id() + ".md";
    used.insert(name);
    if (!zip->add_bytes(name, note_file_content(n.title, n.body), zf))
      return fail_with(zf, "Không ghi được file ZIP: ");
    ++count;
  }
  if (!zip->finish(zf)) return fail_with(zf, "Không hoàn tất được file ZIP: ");
  zip.reset();
  TRY_VOID(publish_staged_file(staged, target));
  const int fd = std::exchange(staged.fd, -1);
  if (::close(fd) != 0) return fail(written_not_durable(target, errno, staged.replaced));
  return count;
}

Result<int64_t> export_notes_to_folder(db::Connection& conn, const fs::path& folder_arg, const fs::path& data_dir) {
  if (folder_arg.empty()) return fail(AppError::invalid("Đích xuất Markdown phải là một thư mục"));
  fs::path folder = folder_arg.lexically_normal();
  if (folder.filename().empty() && folder.has_parent_path()) folder = folder.parent_path();
  fs::path parent = folder.parent_path();
  if (parent.empty()) parent = ".";
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(file_failure_writing(ec, parent));
  const fs::file_status target = fs::symlink_status(folder, ec);
  const bool exists = fs::exists(target);
  if (exists && !fs::is_directory(fs::status(folder, ec)))
    return fail(AppError::invalid("Đích xuất Markdown phải là một thư mục"));

  // Every file is written into a hidden folder beside the target first and
  // moved in only once all are there: a crash or a full disk leaves no part
  // of a set in the target, only that folder, which the next export removes
  // and, through the note that names it in the data folder, the next start.
  const TransferLock running = TRY(TransferLock::shared(data_dir));
  remove_stale_export_folders(folder);
  const fs::path temp = sibling_temp_path(folder, "export");
  ExportNote note = TRY(ExportNote::write(data_dir, ExportKind::Folder, folder, temp));
  fs::create_directory(temp, ec);
  if (ec) return fail(file_failure_writing(ec, folder));
  struct Drop {
    fs::path p;
    ~Drop() {
      std::error_code ignored;
      if (!p.empty()) fs::remove_all(p, ignored);
    }
  } drop{temp};
  UniqueFd temp_dir(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (temp_dir.get() < 0) return fail(file_failure(errno, folder));
  UniqueFd target_dir(exists ? ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
  if (exists && target_dir.get() < 0) return fail(file_failure(errno, folder));

  std::vector<std::string> names;
  auto st = TRY(conn.prepare(kNotesQuery));
  while (TRY(st.step())) {
    const std::string title = st.text(1);
    auto [fd, name] = TRY(create_new_file(temp_dir.get(), target_dir.get(), note_file_name(title, st.text(0))));
    bool written = write_all(fd, note_file_content(title, st.text(2)));
    int err = errno;
    if (::close(fd) != 0 && written) {
      written = false;
      err = errno;
    }
    if (!written) return fail(file_failure_writing(err, name));
    names.push_back(std::move(name));
  }

  bool empty_target = !exists || (fs::is_directory(target) && fs::is_empty(folder, ec) && !ec);
  if (empty_target) {
    // The whole set at once: a missing or empty target is replaced by the
    // filled folder in one rename.
    fs::rename(temp, folder, ec);
    if (ec) return fail(file_failure_writing(ec, folder));
    drop.p.clear();
    return static_cast<int64_t>(names.size());
  }
  // Into a folder that holds files: one file at a time, never over a name
  // that is there (it may have appeared meanwhile). A kill meanwhile leaves
  // a part of the set there: the note says so to the next start.
  TRY_VOID(note.mark_moving());
  for (const std::string& name : names) {
    const std::string stem = stem_of(name);
    for (uint64_t counter = 1;; ++counter) {
      const std::string to = counter == 1 ? name : stem + "-" + std::to_string(counter) + ".md";
      if (::renameat2(temp_dir.get(), name.c_str(), target_dir.get(), to.c_str(), RENAME_NOREPLACE) == 0) break;
      // The rest is removed with the hidden folder; what was moved stays,
      // and the answer says so, as the start-up would after a kill.
      if (errno != EEXIST)
        return fail(AppError::other(file_failure_writing(errno, name).text() + "; thư mục " +
                                    to_valid_utf8(folder.string()) +
                                    " có thể đã chứa một phần các ghi chú của lần xuất này"));
    }
  }
  return static_cast<int64_t>(names.size());
}

}  // namespace orvane::repo
