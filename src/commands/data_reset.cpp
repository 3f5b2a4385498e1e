#include "commands/data_reset.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/clock.h"
#include "core/errno_error.h"
#include "repo/backup.h"
#include "repo/meta.h"

namespace orvane::commands {

namespace fs = std::filesystem;

Status reset_content_with_attachments(AppState& state) {
  auto guard = TRY(lock_db_unlocked(state));
  const fs::path& live = state.attachments_dir;
  const fs::path aside = live.parent_path() / ("attachments.reset-" + std::to_string(clock::now_ms()));
  std::error_code ec;
  (void)fs::symlink_status(live, ec);
  const bool set_aside = !ec;
  if (set_aside) {
    fs::rename(live, aside, ec);
    if (ec) return fail(io_error(ec));
  }
  fs::create_directories(live, ec);
  if (ec) {
    std::error_code back;
    if (set_aside) fs::rename(aside, live, back);
    return fail(io_error(ec));
  }
  Status reset = repo::reset_content(*guard);
  guard.release();
  std::error_code ignored;
  if (reset) {
    if (set_aside) fs::remove_all(aside, ignored);
    // The reset stands; a failed sync only warns. Without it a power loss
    // could bring the old attachments folder back beside the empty data.
    if (Status synced = repo::sync_folder(live.parent_path()); !synced)
      std::fprintf(stderr, "Không đồng bộ được thư mục dữ liệu sau khi xóa dữ liệu: %s\n",
                   synced.error().display().c_str());
    return {};
  }
  if (set_aside) {
    fs::remove_all(live, ignored);
    fs::rename(aside, live, ec);
    if (ec) return fail(io_error(ec));
  }
  return reset;
}

}  // namespace orvane::commands
