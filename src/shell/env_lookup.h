// Reading the environment through a function, so that tests can pass a table.
#pragma once

#include <functional>

namespace orvane::shell {

// A variable's value, or null when it is not set (std::getenv's contract).
using EnvLookup = std::function<const char*(const char*)>;

}  // namespace orvane::shell
