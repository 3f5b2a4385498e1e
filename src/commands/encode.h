// Result encoding: compact JSON, camelCase keys in the records' field order,
// every key written (null when empty), integers only, invalid UTF-8 replaced
// by U+FFFD. Defined (explicitly instantiated) in encode.cpp for every result
// kind that a command answers; a missing kind is a link error.
#pragma once

#include <map>
#include <string>

namespace orvane::commands {

template <class T>
std::string encode(const T& value);

// The settings map as the commands hand it to the encoder.
using SettingsMap = std::map<std::string, std::string>;

}  // namespace orvane::commands
