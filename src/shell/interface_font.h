// The first families of the page's interface font, resolved once by the shell.
//
// The page names "Segoe UI Variable Text", "Segoe UI", system-ui and
// -apple-system before its own fonts. Each family that the system lacks costs
// the web view a full font lookup for every size and weight the page uses
// (about 3 ms each here, 12-15 ms for one new size with the whole list), so
// the first screen waited some 40 ms on fonts it would never draw. The shell
// names instead only those families that exist, with system-ui as the family
// it stands for: the text looks the same and each new size costs one lookup.
#pragma once

#include <string>
#include <vector>

namespace orvane::shell {

// The style sheet that gives the page its font head: `present` are the named
// families that are installed (in the page's order), `system_family` the
// family system-ui stands for ("" when it found none). Empty when there is
// nothing to name, so the page keeps its own list.
std::string font_head_style(const std::vector<std::string>& present, const std::string& system_family);

// Asks fontconfig: which named families are installed, and which family
// `gtk_font_name` (the toolkit's font, as "Cantarell 11") stands for.
std::string resolve_font_head_style(const std::string& gtk_font_name);

}  // namespace orvane::shell
