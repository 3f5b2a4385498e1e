// The back end's wall clock, which tests and orvane-invoke can pin.
#pragma once

#include <cstdint>
#include <optional>

namespace orvane::clock {

// Milliseconds since the Unix epoch (UTC); whole seconds * 1000 + whole ms.
// A system clock before 1970 gives 0. A pinned clock answers its value.
int64_t now_ms();

// Pins the clock at `ms` (nullopt releases it). Thread-safe.
void set_fixed(std::optional<int64_t> ms);

}  // namespace orvane::clock
