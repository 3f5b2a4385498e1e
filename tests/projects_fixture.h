// The repository fixture plus local-time helpers for the project, category
// and task tests.
#pragma once

#include <ctime>

#include "repo_fixture.h"

namespace orvane::testing {

// Epoch ms of a local wall-clock time in the current TZ (tm_isdst left to mktime).
inline int64_t local_ms(int y, int mon, int d, int h = 12, int mi = 0, int s = 0, int ms = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm)) * 1000 + ms;
}

}  // namespace orvane::testing
