#include "core/ids.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/clock.h"

namespace orvane {

void random_bytes(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // The kernel's source cannot fail on any supported system; never hand out zeros silently.
      std::abort();
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
}

namespace {
std::mutex g_mu;
int64_t g_last_ms = -1;
uint64_t g_counter = 0;  // 42 bits
constexpr uint64_t kCounterMask = (uint64_t{1} << 42) - 1;
}  // namespace

std::string new_id_at(int64_t unix_ms) {
  uint64_t ms;
  uint64_t counter;
  {
    std::lock_guard lock(g_mu);
    if (unix_ms > g_last_ms) {
      g_last_ms = unix_ms;
      uint64_t seed = 0;
      random_bytes(&seed, sizeof seed);
      g_counter = seed & (kCounterMask >> 1);  // top bit clear leaves room to count
    } else {
      // Same (or earlier) millisecond: keep order by counting; on overflow borrow the next ms.
      if (g_counter >= kCounterMask) {
        ++g_last_ms;
        g_counter = 0;
      } else {
        ++g_counter;
      }
    }
    ms = static_cast<uint64_t>(g_last_ms);
    counter = g_counter;
  }
  unsigned char b[16];
  random_bytes(b + 10, 6);
  b[0] = static_cast<unsigned char>(ms >> 40);
  b[1] = static_cast<unsigned char>(ms >> 32);
  b[2] = static_cast<unsigned char>(ms >> 24);
  b[3] = static_cast<unsigned char>(ms >> 16);
  b[4] = static_cast<unsigned char>(ms >> 8);
  b[5] = static_cast<unsigned char>(ms);
  // 12 bits of counter after the version, then 2 variant bits and 30 more counter bits.
  b[6] = static_cast<unsigned char>(0x70 | ((counter >> 38) & 0x0f));
  b[7] = static_cast<unsigned char>(counter >> 30);
  b[8] = static_cast<unsigned char>(0x80 | ((counter >> 24) & 0x3f));
  b[9] = static_cast<unsigned char>(counter >> 16);
  // b[10..11] carry the low 16 counter bits; b[12..15] stay random.
  b[10] = static_cast<unsigned char>(counter >> 8);
  b[11] = static_cast<unsigned char>(counter);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 0x0f]);
  }
  return out;
}

int64_t id_floor_ms() {
  std::lock_guard lock(g_mu);
  return g_last_ms;
}

void set_id_floor_ms(int64_t ms) {
  std::lock_guard lock(g_mu);
  g_last_ms = ms;
  g_counter = 0;
}

std::string new_id() { return new_id_at(clock::now_ms()); }

bool is_uuid_v7(const std::string& t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  if (t[14] != '7') return false;
  char v = t[19];
  return v == '8' || v == '9' || v == 'a' || v == 'b';
}

}  // namespace orvane
