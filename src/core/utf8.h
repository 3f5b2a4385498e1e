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

}  // namespace orvane

namespace orvane {

// `text` without Unicode white space (the White_Space property: tab to CR,
// space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000) at either end; inner white space stays.
std::string_view trim_unicode_space(std::string_view text);

// `text` up to its first Unicode white space (the same set), or all of it.
std::string_view first_word(std::string_view text);

}  // namespace orvane
