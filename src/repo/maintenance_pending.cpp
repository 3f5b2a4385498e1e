// Stand-in for the start-up purge of the trash, which is not built yet: it
// succeeds without doing anything. Delete this file when repo/trash.cpp
// defines the real one.
#include "repo/trash.h"

namespace orvane::repo {

Result<int64_t> purge_expired_trash(db::Connection&, int64_t) { return int64_t{0}; }

}  // namespace orvane::repo
