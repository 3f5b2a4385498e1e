// Unicode case mapping of UTF-8 text through ICU, for the places that compare
// or show text lower-cased in full (recurrence rules, imports).
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// `text` lower-cased by Unicode's full, context-sensitive rules in the root
// locale: "ΟΔΟΣ" becomes "οδος" with a final sigma, "İ" becomes "i" and a
// combining dot above, and no language's special rules apply. Invalid UTF-8
// is read with U+FFFD in its place. Never fails; should ICU itself fail, the
// text comes back with only its ASCII letters lower-cased.
std::string lower_full(std::string_view text);

}  // namespace orvane
