// The program's start: the shell, the setup hook and the event loop.
#pragma once

#include "shell/shell.h"

namespace orvane::app {

// Runs the application with the program's arguments ("--automation" lets
// WebKitWebDriver drive it). Answers the exit code: 0 after the tray's quit
// item, the last window closing, SIGTERM or SIGINT; 101 after a fatal
// start-up failure (one message on stderr).
int run_app(int argc, char** argv);

}  // namespace orvane::app
