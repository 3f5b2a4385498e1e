/*
 * Steps through UTF-8 text one sequence at a time, with sequence_at as the one judge of what is
 * well-formed. The validity check and the repair use its answer directly, while counting,
 * trimming, quoting and word search go through decode_utf8_at. The two paths treat bad input
 * differently: the repair replaces a whole invalid subpart, the decoder takes a single byte.
 * Functions that return a string_view point into the caller's text, which must outlive the result.
 */
#include "core/utf8.h"

#include <cstdint>

namespace orvane {
namespace {

// Length of the valid sequence starting at text[i], or the length of the
// maximal invalid subpart (at least 1) negated.
int sequence_at(std::string_view text, std::size_t i) {
  // Plain char may be signed, so bytes from 0x80 up would compare as negative without the cast.
  auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  int need;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
    // surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    // Likewise F0 below 90 is overlong, and F4 above 8F passes U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= text.size()) return -k;
    uint8_t b = byte(i + k);
    uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    // The offending byte is not part of the invalid subpart: E2 82 41 gives -2, so 41 is read
    // afresh as "A".
    if (b < l || b > h) return -k;
  }
  return need + 1;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    int n = sequence_at(text, i);
    if (n < 0) return i;
    i += static_cast<std::size_t>(n);
  }
  return text.size();
}

bool is_valid_utf8(std::string_view text) { return valid_utf8_prefix(text) == text.size(); }

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    int n = sequence_at(text, i);
    if (n > 0) {
      out.append(text.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append("\xEF\xBF\xBD");
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

Utf8Step decode_utf8_at(std::string_view text, std::size_t i) {
  int n = sequence_at(text, i);
  // One byte only, whatever the subpart's length: E2 82 41 makes three steps here, but
  // to_valid_utf8 turns it into two characters.
  if (n < 0) return {0xFFFD, 1, false};
  auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[i + k]); };
  // The mask strips the length bits of the lead byte: for E2 82 AC, n is 3, the mask 0x0F, and the
  // value grows from 0x2 to 0x82 to 0x20AC.
  char32_t cp = n == 1 ? byte(0) : byte(0) & (0x7F >> n);
  for (int k = 1; k < n; ++k) cp = (cp << 6) | (byte(k) & 0x3F);
  return {cp, static_cast<std::size_t>(n), true};
}

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) i += decode_utf8_at(text, i).size;
  return n;
}

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8_at(text, i);
    // An invalid byte decodes to U+FFFD, which is not white space, so it makes the text non-blank.
    if (!is_unicode_white_space(step.cp)) return false;
    i += step.size;
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  // From the front: step over whole sequences while they are white space.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Step step = decode_utf8_at(text, begin);
    if (!step.valid || !is_unicode_white_space(step.cp)) break;
    begin += step.size;
  }
  // From the back: find the start of the last sequence (at most 4 bytes back).
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const Utf8Step step = decode_utf8_at(text, start);
    // The sequence must end exactly at end: for 20 80 the search backs up to the space, whose size
    // 1 does not reach the stray 80, so nothing is trimmed.
    if (!step.valid || start + step.size != end || !is_unicode_white_space(step.cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string quoted_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = 0;
  while (end < max_bytes) {
    const Utf8Step step = decode_utf8_at(text, end);
    // With 40 bytes allowed, a three-byte character at offset 39 would end at 42, so the cut falls
    // at 39. The ellipsis comes on top of the limit.
    if (end + step.size > max_bytes) break;
    end += step.size;
  }
  return std::string(text.substr(0, end)) + "…";
}

std::string_view without_leading_tag(std::string_view message) {
  if (!message.starts_with('[')) return message;
  const std::size_t close = message.find("] ");
  // A tag holds no space or bracket, so "[a b] c" stays whole.
  if (close == std::string_view::npos || message.substr(0, close).find_first_of(" ]") != std::string_view::npos)
    return message;
  return message.substr(close + 2);
}

std::string_view first_word(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8_at(text, i);
    // A stray byte is no white space: skipping it alone finds the same word.
    if (step.valid && is_unicode_white_space(step.cp)) return text.substr(0, i);
    i += step.size;
  }
  return text;
}

}  // namespace orvane
