// Carrying work over to the GTK main loop from any thread.
#pragma once

#include <functional>

namespace orvane::shell {

// Runs `fn` on the main loop (at once when already there).
void on_main(std::function<void()> fn);

}  // namespace orvane::shell
