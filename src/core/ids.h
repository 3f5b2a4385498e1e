// UUID version 7 identifiers (RFC 9562), lower-case hyphenated text.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

// A new identifier: 48 bits of Unix ms, version 7, a 42-bit counter seeded at
// random each millisecond (so ids of one process keep their order), random rest.
std::string new_id();

// Same, for a given millisecond (the clock of the caller).
std::string new_id_at(int64_t unix_ms);

// The generator's floor: the latest millisecond it has stamped, which a later
// id never goes below (-1 before the first). Tests set it, as they pin the
// clock, so that ids made by earlier tests of the process do not show.
int64_t id_floor_ms();
void set_id_floor_ms(int64_t ms);

// True when `text` is a lower-case hyphenated UUID of version 7.
bool is_uuid_v7(const std::string& text);

// Fills `out` with `n` bytes from the kernel's random source.
void random_bytes(void* out, std::size_t n);

}  // namespace orvane
