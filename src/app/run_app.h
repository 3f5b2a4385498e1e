// The program's start: the data folder, the database, the shared state and the shell.
#pragma once

#include <filesystem>

#include "core/error.h"

namespace orvane::app {

// The data folder: $XDG_DATA_HOME (when set and absolute, else ~/.local/share)
// joined with the application identifier. Other when neither can be named.
Result<std::filesystem::path> data_folder();

// Runs the application with the program's arguments ("--automation" lets
// WebKitWebDriver drive it). Answers the exit code: 0 after the last window
// closed, 101 after a fatal start-up failure (one message on stderr).
int run_app(int argc, char** argv);

}  // namespace orvane::app
