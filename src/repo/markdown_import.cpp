// Markdown files, folders and ZIP archives of Markdown files as notes. Every
// file is found, measured and read before the first note is created; the
// whole import runs in one transaction (run_import_in_transaction).
#include "repo/markdown_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/errno_error.h"
#include "core/path_arg.h"
#include "core/utf8.h"
#include "repo/import_csv.h"
#include "repo/importers.h"
#include "repo/notes.h"
#include "zip/reader.h"

namespace orvane::repo {

namespace fs = std::filesystem;
using zip::ZipEntryInfo;
using zip::ZipReader;

namespace {

constexpr uint64_t kMarkdownTotalMaxBytes = 268'435'456;  // 256 MiB, inclusive
// Far above any notes folder; only keeps a walk of a whole disk from
// collecting paths without end. Over it the import is refused, never cut.
constexpr std::size_t kWalkFileBound = 100'000;
constexpr int kWalkMaxDepth = 8;
constexpr uint64_t kZipMaxEntries = 5000;

bool is_markdown_extension(std::string_view ext) {
  if (ext.empty() || !is_valid_utf8(ext)) return false;
  std::string lower(ext);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "md" || lower == "markdown";
}

// The extension of a last component: the text after its last dot; none for a
// name whose only dot is its first character.
std::string_view extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string_view stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

struct LoadedFile {
  std::string name;
  std::string text;
};

using Visited = std::set<std::pair<dev_t, ino_t>>;

// The text after the last slash or backslash.
std::string_view last_component(std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

AppError unreadable_folder(const fs::path& folder, int err) {
  return AppError::invalid("Không đọc được thư mục " + to_valid_utf8(folder.filename().string()) + ": " +
                           errno_reason(err));
}

AppError too_many_files() {
  return AppError::invalid("Lựa chọn chứa quá " + std::to_string(kWalkFileBound) +
                           " file Markdown, không hỗ trợ import");
}

// `rel` is the folder's path below the folder the walk began at ("" there),
// as an archive entry's name would be, for is_archiver_extra.
Status walk(const fs::path& folder, const std::string& rel, int depth, std::vector<fs::path>& list, Visited& visited) {
  if (depth > kWalkMaxDepth) return {};
  // A folder reached again (through a link back up the tree, or a second
  // link to it) is not read again.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return fail(unreadable_folder(folder, errno));
  if (!visited.insert({st.st_dev, st.st_ino}).second) return {};

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(unreadable_folder(folder, ec.value()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(unreadable_folder(folder, ec.value()));
    const fs::path& entry = it->path();
    const std::string name = rel + entry.filename().string();
    std::error_code sec;
    const fs::file_status status = fs::status(entry, sec);  // links followed
    if (fs::is_directory(status)) {
      // "__MACOSX/" holds only what an archiver added: skipped unread.
      if (!is_archiver_extra(name + "/")) TRY_VOID(walk(entry, name + "/", depth + 1, list, visited));
      continue;
    }
    if (is_archiver_extra(name)) continue;
    // Only regular files: a FIFO or a link to a device named *.md is no note.
    if (fs::is_regular_file(status) && is_markdown_path(entry)) {
      if (list.size() >= kWalkFileBound) return fail(too_many_files());
      list.push_back(entry);
    }
  }
  if (ec) return fail(unreadable_folder(folder, ec.value()));
  return {};
}

// The file at `path` as UTF-8 text without NUL, reading at most `size` + 1 bytes.
Result<std::string> load_markdown(const fs::path& path, const std::string& name, uint64_t size) {
  auto unreadable = [&](const std::string& why) {
    return fail(AppError::invalid("Không đọc được file " + name + ": " + why));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return unreadable(errno_reason(errno));
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular) {
    ::close(fd);
    return unreadable("không phải file thường");
  }
  auto read = read_up_to(fd, static_cast<std::size_t>(size), static_cast<std::size_t>(size));
  ::close(fd);
  if (!read) return unreadable(errno_reason(read.error().value()));
  if (read->size() > size) return unreadable("file thay đổi trong lúc đọc");
  // A NUL is no text either: a note saved as UTF-16 without a mark has one
  // after every letter.
  if (auto why = not_text(*read)) return unreadable(*why);
  return std::move(*read);
}

Result<ImportResult> create_notes(db::Connection& conn, const std::vector<LoadedFile>& files) {
  ImportResult result;
  for (const auto& f : files) {
    TRY_VOID(note_from_markdown(conn, f.name, f.text));
    ++result.notes;
  }
  return result;
}

Result<ImportResult> markdown_files_work(db::Connection& conn, const std::vector<fs::path>& paths) {
  std::vector<fs::path> list;
  // A "._*" file given directly is no note either: skipped as the walk skips it.
  for (const auto& p : paths) {
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    if (fs::is_directory(status)) {
      TRY_VOID(collect_markdown_files(p, 0, list));
    } else if (fs::is_regular_file(status) && is_markdown_path(p) && !is_archiver_extra(p.filename().string())) {
      if (list.size() >= kWalkFileBound) return fail(too_many_files());
      list.push_back(p);
    }
  }
  if (list.empty()) return fail(AppError::invalid("Không tìm thấy file Markdown (.md) nào trong lựa chọn"));

  // Every size before the first read: a selection past the total is refused
  // as such, whatever its files hold.
  std::vector<uintmax_t> sizes;
  sizes.reserve(list.size());
  uint64_t total = 0;
  for (const auto& p : list) {
    const std::string name = to_valid_utf8(p.filename().native());
    std::error_code ec;
    const uintmax_t size = fs::file_size(p, ec);
    if (ec) return fail(AppError::invalid("Không đọc được file " + name + ": " + errno_reason(ec.value())));
    if (size > kImportFileMaxBytes) return fail(AppError::invalid("File " + name + " vượt quá giới hạn 20 MB"));
    total += size;
    if (total > kMarkdownTotalMaxBytes)
      return fail(AppError::invalid("Tổng dung lượng Markdown import vượt quá 256 MB"));
    sizes.push_back(size);
  }
  std::vector<LoadedFile> loaded;
  loaded.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string name = to_valid_utf8(list[i].filename().native());
    std::string text = TRY(load_markdown(list[i], name, sizes[i]));
    loaded.push_back({name, std::move(text)});
  }
  return create_notes(conn, loaded);
}

Result<ImportResult> markdown_zip_work(db::Connection& conn, const std::string& path_text) {
  // The same refusal as every other import for a path that names no file.
  auto path = path_argument(path_text);
  if (!path) return fail(AppError::invalid("File import không tồn tại"));
  TRY_VOID(check_import_file(*path));
  const std::string zip_name = to_valid_utf8(path->filename().string());
  std::string file_error, zip_error;
  auto archive = ZipReader::open(*path, file_error, zip_error);
  if (!archive && !file_error.empty())
    return fail(AppError::invalid("Không đọc được file " + zip_name + ": " + file_error));
  if (!archive)
    return fail(
        AppError::invalid("File " + zip_name + " không phải file ZIP hợp lệ (không đúng định dạng hoặc bị hỏng)"));
  const uint64_t count = archive->count();
  if (count > kZipMaxEntries)
    return fail(
        AppError::invalid("File ZIP chứa quá " + std::to_string(kZipMaxEntries) + " file, không hỗ trợ import"));

  std::vector<LoadedFile> loaded;
  uint64_t total = 0;
  for (uint64_t i = 0; i < count; ++i) {
    ZipEntryInfo info;
    std::string error;
    if (!archive->info(i, info, error) || !archive->can_open(i, error))
      return fail(AppError::invalid(
          "Không đọc được mục " + (info.name.empty() ? "thứ " + std::to_string(i + 1) : to_valid_utf8(info.name)) +
          " trong file ZIP " + zip_name + " (mục bị hỏng, bị mã hóa hoặc nén theo cách không hỗ trợ)"));
    // Folders and symbolic links are no notes.
    if (!info.plain_file) continue;
    const std::string name = to_valid_utf8(info.name);
    if (is_archiver_extra(name)) continue;
    const std::string_view last = last_component(name);
    if (!is_markdown_extension(extension_of(last))) continue;
    if (info.size > kImportFileMaxBytes)
      return fail(AppError::invalid("File " + name + " trong ZIP vượt quá giới hạn 20 MB"));
    if (total > UINT64_MAX - info.size) return fail(AppError::invalid("Dung lượng ZIP không hợp lệ"));
    total += info.size;
    if (total > kMarkdownTotalMaxBytes) return fail(AppError::invalid("Tổng dữ liệu giải nén vượt quá 256 MB"));
    // At most the declared size is held; more data, damage or a wrong CRC fail.
    std::string text;
    if (archive->read(i, info.size, text) != ZipReader::CopyError::None || !is_valid_utf8(text))
      return fail(AppError::invalid("File " + name + " trong ZIP không phải văn bản UTF-8"));
    if (auto why = not_text(text))
      return fail(AppError::invalid("File " + name + " trong ZIP không phải văn bản: " + *why));
    loaded.push_back({std::string(last), std::move(text)});
  }
  if (loaded.empty()) return fail(AppError::invalid("File ZIP không chứa file Markdown (.md) nào"));
  return create_notes(conn, loaded);
}

}  // namespace

bool is_markdown_path(const fs::path& path) { return is_markdown_extension(extension_of(path.filename().native())); }

bool is_archiver_extra(std::string_view name) {
  const std::size_t first = name.find_first_of("/\\");
  if (first != std::string_view::npos && name.substr(0, first) == "__MACOSX") return true;
  return last_component(name).starts_with("._");
}

Status collect_markdown_files(const fs::path& folder, int depth, std::vector<fs::path>& list) {
  Visited visited;
  return walk(folder, "", depth, list, visited);
}

Status note_from_markdown(db::Connection& conn, const std::string& file_name, std::string_view text) {
  std::string_view stem = stem_of(file_name);
  const std::string fallback(trim_unicode_space(stem.empty() ? std::string_view("Note") : stem));
  if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  NoteInput input;
  input.title = fallback;
  input.body = std::string(text);
  const std::size_t line_end = text.find('\n');
  if (line_end != std::string_view::npos) {
    std::string_view first = text.substr(0, line_end);
    while (first.ends_with('\r')) first.remove_suffix(1);
    if (first.starts_with("# ")) {
      const std::string_view heading = trim_unicode_space(first.substr(2));
      if (!heading.empty()) {
        std::string_view rest = text.substr(line_end + 1);
        if (rest.starts_with("\r\n")) rest.remove_prefix(2);
        else if (rest.starts_with('\n')) rest.remove_prefix(1);
        input.title = std::string(heading);
        input.body = std::string(rest);
      }
    }
  }
  TRY(create_note(conn, input));
  return {};
}

Result<ImportResult> import_markdown_files(db::Connection& conn, const std::vector<fs::path>& paths) {
  return run_import_in_transaction(conn, [&](db::Connection& c) { return markdown_files_work(c, paths); });
}

Result<ImportResult> import_markdown_zip(db::Connection& conn, const std::string& path) {
  return run_import_in_transaction(conn, [&](db::Connection& c) { return markdown_zip_work(c, path); });
}

}  // namespace orvane::repo
