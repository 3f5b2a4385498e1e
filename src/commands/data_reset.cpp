#include "commands/data_reset.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/clock.h"
#include "core/errno_error.h"
#include "core/ids.h"
#include "db/activity.h"
#include "repo/backup.h"
#include "repo/meta.h"
#include "repo/swap_marker.h"
#include "repo/transfer_lock.h"

namespace orvane::commands {

namespace fs = std::filesystem;

Status reset_content_with_attachments(AppState& state) {
  auto guard = TRY(lock_db_unlocked(state));
  const fs::path& live = state.attachments_dir;
  const fs::path data = live.parent_path();
  // No other process writes the attachments or starts a transfer meanwhile.
  const repo::TransferLock running = TRY(repo::TransferLock::exclusive(data));
  const db::AnnouncedActivity told(data, db::Activity::Reset);
  db::DurableCommits durable(*guard);
  // The write lock from before the first rename until the rows are gone: a
  // write of another process waits, and lands on the emptied data or is
  // refused; none goes between the folder's swap and the deletion.
  auto tx = TRY(db::Transaction::begin(*guard));
  const repo::SwapMarker marker{
      .op = "reset", .mark = new_id(), .aside = "attachments.reset-" + std::to_string(clock::now_ms()), .staging = {}};
  const fs::path aside = data / marker.aside;
  std::error_code ec;
  (void)fs::symlink_status(live, ec);
  const bool set_aside = !ec;
  // Before the first rename: the next start finishes or undoes the swap.
  if (set_aside) TRY_VOID(repo::write_swap_marker(data, marker));
  if (set_aside) {
    fs::rename(live, aside, ec);
    if (ec) {
      repo::remove_swap_marker(data);
      return fail(file_failure(ec, live));
    }
  }
  fs::create_directories(live, ec);
  if (ec) {
    std::error_code back;
    if (set_aside) fs::rename(aside, live, back);
    repo::remove_swap_marker(data);
    return fail(file_failure(ec, live));
  }
  // The renames reach the disk before the rows go: a failed sync stops the
  // reset here, with the old folder put back.
  std::error_code ignored;
  if (set_aside) {
    if (Status synced = repo::sync_folder(data); !synced) {
      fs::remove_all(live, ignored);
      fs::rename(aside, live, ec);
      if (ec) return fail(file_failure(ec, live));
      repo::remove_swap_marker(data);
      return synced;
    }
  }
  Status reset = repo::reset_content(*guard, set_aside ? std::string_view(marker.mark) : std::string_view{});
  if (reset) reset = tx.commit();
  if (reset) {
    if (set_aside) {
      // The reset stands; a failed sync only warns. Without it a power loss
      // could bring the old attachments folder back beside the empty data.
      if (Status synced = repo::sync_folder(data); !synced)
        std::fprintf(stderr, "Không đồng bộ được thư mục dữ liệu sau khi xóa dữ liệu: %s\n",
                     synced.error().display().c_str());
      const fs::path retired = repo::retire_folder(data, aside);
      repo::finish_swap(*guard, data);
      repo::remove_retired(*guard, data, retired);
    }
    return {};
  }
  (void)tx.rollback();
  if (set_aside) {
    fs::remove_all(live, ignored);
    fs::rename(aside, live, ec);
    if (ec) return fail(file_failure(ec, live));
    repo::remove_swap_marker(data);
  }
  return reset;
}

}  // namespace orvane::commands
