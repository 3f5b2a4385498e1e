// Stand-in for the start-up automatic backup, which is not built yet: it
// succeeds without doing anything. Delete this file when repo/backup.cpp
// defines the real one.
#include "repo/backup.h"

namespace orvane::repo {

Result<std::optional<std::string>> run_auto_backup(db::Connection&, const std::filesystem::path&,
                                                   const std::filesystem::path&, bool) {
  return std::optional<std::string>{};
}

}  // namespace orvane::repo
