#include "repo/swap_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/errno_error.h"
#include "core/ids.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "repo/backup.h"
#include "repo/export_notes.h"
#include "repo/meta.h"

namespace orvane::repo {
namespace {

namespace fs = std::filesystem;

fs::path marker_path(const fs::path& data_dir) { return data_dir / std::string(kSwapMarkerName); }

// A name the marker may carry: one plain entry of the data folder.
bool plain_name(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}

std::optional<SwapMarker> read_marker(const fs::path& data_dir) {
  UniqueFd fd(::open(marker_path(data_dir).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0 && text.size() < 65536;) text.append(buf, n);
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  SwapMarker m;
  for (auto [key, field] : {std::pair{"op", &m.op}, {"mark", &m.mark}, {"aside", &m.aside}, {"staging", &m.staging}}) {
    if (j.contains(key) && j[key].is_string()) *field = j[key].get<std::string>();
  }
  if ((m.op != "restore" && m.op != "reset") || m.mark.empty() || !plain_name(m.aside)) return std::nullopt;
  if (m.op == "restore" && !plain_name(m.staging)) return std::nullopt;
  return m;
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

Status rename_io(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return fail(io_error(ec));
  return {};
}

// Puts `aside` back as `live`. Files that reached the new folder meanwhile
// move along unless the old folder has one of that name.
Status put_back(const fs::path& aside, const fs::path& live) {
  if (!present(aside)) return {};
  std::error_code ec;
  if (fs::is_directory(live, ec)) {
    for (fs::directory_iterator it(live, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path to = aside / it->path().filename();
      if (!present(to)) TRY_VOID(rename_io(it->path(), to));
    }
    fs::remove_all(live, ec);
    if (ec) return fail(io_error(ec));
  }
  return rename_io(aside, live);
}

// The names kStagedNamesFile lists; none when it cannot be read, so that
// every file counts as another process's and is kept.
std::set<std::string> staged_names(const fs::path& staging) {
  std::set<std::string> names;
  std::ifstream in(staging / std::string(kStagedNamesFile), std::ios::binary);
  for (std::string name; std::getline(in, name, '\0');)
    if (!name.empty()) names.insert(name);
  return names;
}

// Moves the files of `from` that are not `staged` and that `to` lacks into
// `to`: what other processes wrote into the backup's folder while it was live.
Status keep_others_files(const fs::path& from, const fs::path& to, const std::set<std::string>& staged) {
  std::error_code ec;
  for (fs::directory_iterator it(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (staged.contains(name) || present(to / name)) continue;
    TRY_VOID(rename_io(it->path(), to / name));
  }
  if (ec) return fail(io_error(ec));
  return {};
}

bool has_mark(db::Connection& conn, const std::string& mark) {
  auto v = conn.query_opt_text("SELECT value FROM settings WHERE key = ?1", kSwapMarkSetting);
  return v && *v && **v == mark;
}

// Finishes (new side) or undoes (old side) the swap; answers the warning.
Result<std::string> recover(db::Connection& conn, const fs::path& data, const SwapMarker& m) {
  const fs::path live = data / "attachments";
  const fs::path aside = data / m.aside;
  const bool done = has_mark(conn, m.mark);
  std::error_code ec;
  if (m.op == "restore") {
    const fs::path staged = data / m.staging / "attachments";
    if (done) {
      if (present(staged)) {
        if (present(live) && !present(aside)) TRY_VOID(rename_io(live, aside));
        TRY_VOID(rename_io(staged, live));
      }
      fs::remove_all(aside, ec);
    } else {
      // Cut before the copy committed: the new folder goes back to staging,
      // less what another process wrote into it once the restore was dead.
      if (present(aside) && !present(staged) && present(live)) {
        TRY_VOID(keep_others_files(live, aside, staged_names(data / m.staging)));
        TRY_VOID(rename_io(live, staged));
      }
      TRY_VOID(put_back(aside, live));
    }
    fs::remove_all(data / m.staging, ec);
  } else if (done) {
    fs::remove_all(aside, ec);
  } else {
    TRY_VOID(put_back(aside, live));
  }
  TRY_VOID(sync_folder(data));
  // The mark goes after the marker (recover_interrupted_swaps), so a cut
  // here reads the same verdict again.
  if (!remove_swap_marker(data)) return fail(AppError::other("Không xóa được " + std::string(kSwapMarkerName)));
  if (m.op == "restore")
    return std::string(
        done ? "Lần phục hồi dữ liệu bị gián đoạn đã được hoàn tất: dữ liệu và attachment là của bản sao lưu"
             : "Lần phục hồi dữ liệu bị gián đoạn đã được hoàn tác: dữ liệu và attachment vẫn như trước khi phục hồi");
  return std::string(done ? "Lần xóa dữ liệu bị gián đoạn đã được hoàn tất: nội dung và attachment đã được xóa"
                          : "Lần xóa dữ liệu bị gián đoạn đã được hoàn tác: nội dung và attachment vẫn còn nguyên");
}

// Temporary files of the backups written into `dir`: hidden names that
// sibling_temp_path gives, which no finished operation leaves.
int remove_temp_files(const fs::path& dir) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (!n.starts_with(".")) continue;
    for (const char* purpose : {".database-", ".bundle-", ".previous-", ".safety-"}) {
      if (n.find(purpose) == std::string::npos) continue;
      std::error_code rm;
      if (fs::remove_all(it->path(), rm) > 0) ++removed;
      break;
    }
  }
  return removed;
}

}  // namespace

Status write_staged_names(const fs::path& staging) {
  std::string text;
  for (const Listed& f : TRY(list_attachment_files(staging / "attachments"))) {
    text += f.name;
    text += '\0';
  }
  const fs::path path = staging / std::string(kStagedNamesFile);
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(file_failure_writing(errno, path));
  for (std::size_t off = 0; off < text.size();) {
    const ssize_t n = ::write(fd.get(), text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(file_failure_writing(errno, path));
    off += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0 || !fd.close()) return fail(file_failure_writing(errno, path));
  return sync_folder(staging);
}

Status write_swap_marker(const fs::path& data_dir, const SwapMarker& m) {
  const nlohmann::json j = {{"op", m.op}, {"mark", m.mark}, {"aside", m.aside}, {"staging", m.staging}};
  const std::string text = j.dump();
  const fs::path final_path = marker_path(data_dir);
  fs::path temp = final_path;
  temp += ".tmp";
  int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (raw < 0) return fail(file_failure_writing(errno, final_path));
  UniqueFd fd(raw);
  for (std::size_t off = 0; off < text.size();) {
    ssize_t n = ::write(fd.get(), text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::unlink(temp.c_str());
      return fail(file_failure_writing(err, final_path));
    }
    off += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0 || !fd.close()) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(file_failure_writing(err, final_path));
  }
  if (::rename(temp.c_str(), final_path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(file_failure_writing(err, final_path));
  }
  // A marker whose name may not survive a power cut guards nothing: the
  // operation stops before its first swap, and the marker goes.
  if (Status synced = sync_folder(data_dir); !synced) {
    ::unlink(final_path.c_str());
    return synced;
  }
  return {};
}

bool remove_swap_marker(const fs::path& data_dir) {
  std::error_code ec;
  fs::remove(marker_path(data_dir), ec);
  (void)sync_folder(data_dir);
  return !present(marker_path(data_dir));
}

void finish_swap(db::Connection& conn, const fs::path& data_dir) {
  if (remove_swap_marker(data_dir)) clear_swap_mark(conn);
}

fs::path retire_folder(const fs::path& data_dir, const fs::path& aside) {
  const fs::path retired = data_dir / (std::string(kRetiredPrefix) + new_id());
  std::error_code ec;
  fs::rename(aside, retired, ec);
  return ec ? aside : retired;
}

namespace {

// Only a name an operation sets aside: a setting never removes another folder.
bool set_aside_name(const std::string& n) {
  return plain_name(n) && (n.starts_with("attachments.before-restore-") || n.starts_with("attachments.reset-"));
}

void record_retired(db::Connection& conn, const std::vector<std::string>& names) {
  if (names.empty()) {
    (void)conn.exec("DELETE FROM settings WHERE key = '" + std::string(kRetiredSetting) + "'");
    return;
  }
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : "\n") + n;
  (void)set_setting(conn, kRetiredSetting, text);
}

}  // namespace

std::vector<std::string> recorded_retired(db::Connection& conn) {
  std::vector<std::string> names;
  auto text = conn.query_opt_text("SELECT value FROM settings WHERE key = ?1", kRetiredSetting);
  if (!text || !*text) return names;
  std::string_view rest = **text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string name(rest.substr(0, end));
    if (set_aside_name(name)) names.push_back(name);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return names;
}

void remove_retired(db::Connection& conn, const fs::path& data_dir, const fs::path& retired) {
  std::error_code ignored;
  fs::remove_all(retired, ignored);
  const std::string name = retired.filename().string();
  if (!present(retired) || !set_aside_name(name) || retired.parent_path() != data_dir) return;
  std::vector<std::string> names = recorded_retired(conn);
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  record_retired(conn, names);
}

void clear_swap_mark(db::Connection& conn) {
  (void)conn.exec("DELETE FROM settings WHERE key = '" + std::string(kSwapMarkSetting) + "'");
}

std::vector<std::string> recover_interrupted_swaps(db::Connection& conn, const fs::path& data_dir) {
  std::vector<std::string> warnings;
  std::error_code ec;
  std::string named_staging;
  if (auto m = read_marker(data_dir)) {
    named_staging = m->staging;
    auto done = recover(conn, data_dir, *m);
    if (done) {
      warnings.push_back(*done);
      named_staging.clear();
    } else {
      warnings.push_back("Không thể khôi phục lần phục hồi hoặc xóa dữ liệu bị gián đoạn (" + done.error().display() +
                         "), xem " + std::string(kSwapMarkerName));
    }
  } else if (present(marker_path(data_dir))) {
    // Unreadable: written by nothing we know, or cut short before its rename.
    remove_swap_marker(data_dir);
  }
  // What a finished operation could not remove: tried again, in silence.
  if (std::vector<std::string> recorded = recorded_retired(conn); !recorded.empty()) {
    std::erase_if(recorded, [&](const std::string& n) {
      std::error_code rm;
      fs::remove_all(data_dir / n, rm);
      return !present(data_dir / n);
    });
    record_retired(conn, recorded);
  }
  fs::path temp_marker = marker_path(data_dir);
  temp_marker += ".tmp";
  fs::remove(temp_marker, ec);
  // A staging folder no marker names holds nothing the data needs: it was
  // being filled, or its swap has been settled above. A retired folder is
  // the old side of a swap that finished.
  for (fs::directory_iterator it(data_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if ((n.starts_with(".restore-") && n != named_staging) || n.starts_with(kRetiredPrefix)) {
      std::error_code rm;
      fs::remove_all(it->path(), rm);
    }
  }
  int temps = remove_temp_files(data_dir / "backups") + remove_temp_files(data_dir / "backups" / "safety") +
              remove_stale_snapshots(data_dir);
  if (temps > 0) warnings.push_back("Đã xóa " + std::to_string(temps) + " file tạm của lần sao lưu bị gián đoạn");
  for (auto& w : remove_interrupted_exports(data_dir)) warnings.push_back(std::move(w));
  // A marker still there keeps its verdict for the next start.
  if (!present(marker_path(data_dir))) clear_swap_mark(conn);
  return warnings;
}

bool swap_marker_present(const fs::path& data_dir) { return present(marker_path(data_dir)); }

void settle_dead_swap(const fs::path& data_dir) {
  auto conn = db::Connection::open(data_dir / "orvane.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!conn || !conn->busy_timeout(5000)) return;
  const std::vector<std::string> warnings = recover_interrupted_swaps(*conn, data_dir);
  if (warnings.empty()) return;
  std::string text;
  if (auto earlier = conn->query_opt_text("SELECT value FROM settings WHERE key = 'startupWarning'");
      earlier && *earlier && !(*earlier)->empty())
    text = **earlier;
  for (const std::string& w : warnings) {
    std::fprintf(stderr, "%s\n", w.c_str());
    text += (text.empty() ? "" : "\n") + w;
  }
  (void)set_setting(*conn, "startupWarning", text);
}

}  // namespace orvane::repo
