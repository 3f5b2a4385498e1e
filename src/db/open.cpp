#include "db/open.h"

namespace orvane::db {

// Placeholder until the open sequence lands: opens the file, nothing more.
Result<Connection> open_database(const std::filesystem::path& db_path) {
  return Connection::open(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

}  // namespace orvane::db
