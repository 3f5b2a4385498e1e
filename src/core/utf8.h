// UTF-8 checks for text that comes from outside our own writes (a restored or
// imported database, a file): invalid sequences become U+FFFD so no encoder
// downstream ever sees them.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Length of the longest well-formed prefix of `text` (text.size() when valid).
std::size_t valid_utf8_prefix(std::string_view text);

// `text` with every maximal invalid subpart replaced by U+FFFD (EF BF BD), as
// Unicode recommends; valid text comes back unchanged.
std::string to_valid_utf8(std::string_view text);

// One step through a UTF-8 text: the code point at a position and the bytes it
// takes. A byte that starts no well-formed sequence is taken alone as U+FFFD
// (valid false), so a loop over any text moves on and never stalls.
struct Utf8Step {
  char32_t cp;
  std::size_t size;
  bool valid;
};
Utf8Step decode_utf8_at(std::string_view text, std::size_t i);

// The Unicode White_Space property: tab to CR, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t cp);

// Characters (Unicode scalar values) of a UTF-8 text; a stray byte counts as one.
std::size_t char_count(std::string_view text);

// True when the text is empty or made only of Unicode white space.
bool is_blank(std::string_view text);

// `text` without Unicode white space at either end; inner white space stays.
std::string_view trim_unicode_space(std::string_view text);

// `text` up to its first Unicode white space, or all of it.
std::string_view first_word(std::string_view text);

// A piece of input fit to quote in an error: `text` when it has at most
// `max_bytes` bytes, otherwise its longest valid UTF-8 prefix within them
// followed by "…". A 20 MB token never becomes a 20 MB message.
std::string quoted_prefix(std::string_view text, std::size_t max_bytes = 40);

// A library's message without its leading "[tag] " (the JSON library's
// "[json.exception.parse_error.101] "): the user reads what went wrong.
std::string_view without_leading_tag(std::string_view message);

}  // namespace orvane
