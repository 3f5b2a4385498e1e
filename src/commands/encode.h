// Result encoding: compact JSON written directly into one string, camelCase
// keys in the records' field order, every key written (null when empty),
// integers only, invalid UTF-8 replaced by U+FFFD. Defined (explicitly instantiated) in encode.cpp for every result
// kind that a command answers; a missing kind is a link error.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace orvane::commands {

template <class T>
std::string encode(const T& value);

// The settings map as the commands hand it to the encoder.
using SettingsMap = std::map<std::string, std::string>;

// Appends `s` as a quoted JSON string: the short escapes, other controls as
// \u00xx, everything else raw UTF-8, invalid UTF-8 as U+FFFD.
void append_json_string(std::string& out, std::string_view s);

}  // namespace orvane::commands
