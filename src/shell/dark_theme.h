// The dark variant of the configured GTK theme.
#pragma once

namespace orvane::shell {

// Names the dark variant of the configured theme in GTK_THEME, before the
// toolkit first loads its style: setting the dark preference afterwards makes
// it parse the whole theme a second time while the window waits. A GTK_THEME
// the user set stays as it is. Answers whether we set it. Needs a display.
bool choose_dark_theme();

}  // namespace orvane::shell
