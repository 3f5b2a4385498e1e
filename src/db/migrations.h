// The schema: fifteen numbered scripts applied in order under SQLite's
// user_version. Beside them only the search index's prefix entries are
// added (ensure_notes_fts_prefix_index); no other code creates or alters a table.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::db {

// The schema version this program writes and the newest it can open.
inline constexpr int64_t kSchemaVersion = 15;

// The text of script `n` (1 to kSchemaVersion).
std::string_view migration_script(int n);

// Applies the scripts the database still lacks, each in its own transaction
// with its user_version. A failing script is rolled back (the version stays at
// the previous script) and its Db error returned; later scripts are not tried.
// A version above kSchemaVersion runs nothing and is no error.
Status run_migrations(Connection& c);

// Gives `notes_fts` its prefix entries when its definition has no prefix
// option (an index made by script 1 or by another build): the table is made
// again with them and rebuilt from `notes`, all in one transaction, so a
// failure leaves the index as it was. Only at the current schema version,
// which it does not touch.
Status ensure_notes_fts_prefix_index(Connection& c);

// The index searches correctly without its prefix entries, only slower: a
// failed conversion (a full disk, say) is a line on stderr, not a failed
// open, and is tried again at the next open.
void warn_unconverted_index(const Status& converted);

}  // namespace orvane::db
