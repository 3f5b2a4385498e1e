/*
 * Lower-cases UTF-8 by a round trip through UTF-16, the form u_strToLower works on: decode, map,
 * encode. Each step goes through fill, which grows the buffer when ICU asks for more. A text too
 * long for ICU's lengths, or a failed step, ends in lower_ascii on the original text.
 */
#include "core/text_case.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <climits>
#include <vector>

namespace orvane {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Runs an ICU call that writes into a buffer twice at most: once with a guess,
// once more with the size it asked for.
template <class Unit, class F>
bool fill(std::vector<Unit>& buf, int32_t& length, F call) {
  UErrorCode status = U_ZERO_ERROR;
  length = call(buf.data(), static_cast<int32_t>(buf.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    buf.resize(static_cast<std::size_t>(length));
    // ICU functions return at once when handed a failure status, so the second call needs a clean
    // one.
    status = U_ZERO_ERROR;
    length = call(buf.data(), static_cast<int32_t>(buf.size()), &status);
  }
  return U_SUCCESS(status);
}

}  // namespace

std::string lower_full(std::string_view text) {
  if (text.empty()) return {};
  // ICU counts in int32_t; a quarter of its range leaves room for three output bytes per unit.
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 4)) return lower_ascii(text);
  const int32_t n = static_cast<int32_t>(text.size());

  // UTF-16 never needs more units than UTF-8 has bytes; the spare one holds the terminator.
  std::vector<UChar> utf16(text.size() + 1);
  int32_t utf16_len = 0;
  if (!fill(utf16, utf16_len, [&](UChar* dest, int32_t cap, UErrorCode* st) {
        int32_t len = 0;
        u_strFromUTF8WithSub(dest, cap, &len, text.data(), n, 0xFFFD, nullptr, st);
        return len;
      }))
    return lower_ascii(text);

  // "" is the root locale (null would be the process's default locale).
  std::vector<UChar> lower(static_cast<std::size_t>(utf16_len) + 16);
  int32_t lower_len = 0;
  if (!fill(lower, lower_len, [&](UChar* dest, int32_t cap, UErrorCode* st) {
        return u_strToLower(dest, cap, utf16.data(), utf16_len, "", st);
      }))
    return lower_ascii(text);

  // A unit takes at most three bytes; a surrogate pair takes four for two units.
  std::vector<char> utf8(static_cast<std::size_t>(lower_len) * 3 + 1);
  int32_t utf8_len = 0;
  if (!fill(utf8, utf8_len, [&](char* dest, int32_t cap, UErrorCode* st) {
        int32_t len = 0;
        u_strToUTF8WithSub(dest, cap, &len, lower.data(), lower_len, 0xFFFD, nullptr, st);
        return len;
      }))
    return lower_ascii(text);
  return std::string(utf8.data(), static_cast<std::size_t>(utf8_len));
}

}  // namespace orvane
