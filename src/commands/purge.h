// The purge commands' shared step: the attachment sweep that follows a
// committed purge under the same hold of the database mutex.
#pragma once

#include <cstdio>
#include <utility>

#include "core/error.h"

namespace orvane::commands {

// Runs `purge()`; when it succeeded and `sweep_wanted(result)` holds, runs
// `sweep()`. The purge is committed by then and cannot be taken back, so a
// failed sweep does not turn the command into a failure: it is a warning on
// stderr, and the next sweep removes what this one left.
template <class Purge, class Wanted, class Sweep>
auto purge_then_sweep(Purge&& purge, Wanted&& sweep_wanted, Sweep&& sweep) -> decltype(purge()) {
  auto result = purge();
  if (!result) return result;
  if (!sweep_wanted(result)) return result;
  auto swept = sweep();
  if (!swept)
    std::fprintf(stderr, "Cảnh báo: không dọn được tệp đính kèm sau khi xóa vĩnh viễn: %s\n",
                 swept.error().display().c_str());
  return result;
}

// The trash retention periods that may be asked for, in days.
inline bool is_retention_period(int64_t days) {
  return days == 0 || days == 7 || days == 14 || days == 30 || days == 60 || days == 90;
}

}  // namespace orvane::commands
