// Texts joined into one new string by appending, sized once for all of them.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Use it where "literal" + std::string would build a text: that form inserts at the front of the
// right-hand string, on which GCC 12 at -O3 warns falsely (-Wrestrict, GCC bug 105329).
template <class... Parts>
std::string str_cat(const Parts&... parts) {
  std::string out;
  out.reserve((std::string_view(parts).size() + ... + 0));
  (out.append(std::string_view(parts)), ...);
  return out;
}

}  // namespace orvane
