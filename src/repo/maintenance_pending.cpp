// Stand-ins for the start-up maintenance of the trash and backup subsystem,
// which is not built yet: they succeed without doing anything. Delete this
// file when repo/trash.cpp and repo/backup.cpp define the real ones.
#include "repo/backup.h"
#include "repo/trash.h"

namespace orvane::repo {

Result<int64_t> purge_expired_trash(db::Connection&, int64_t) { return int64_t{0}; }

Result<std::optional<std::string>> run_auto_backup(db::Connection&, const std::filesystem::path&,
                                                   const std::filesystem::path&, bool) {
  return std::optional<std::string>{};
}

}  // namespace orvane::repo
