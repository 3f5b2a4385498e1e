// Strict decoding of a command's JSON arguments, one key at a time.
// An integer refuses a fraction or an exponent, a boolean accepts only true and
// false, records accept the object and the array form. Failures are the
// reason texts that the wrapper puts after "invalid args `key` for command `name`: ".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "repo/records.h"

namespace orvane::commands {

template <class T>
using Decoded = std::expected<T, std::string>;

class Args {
 public:
  // `object` points at the parsed argument object (an nlohmann::json holding
  // an object), or is null when the request carried no JSON object.
  Args(std::string_view command, const void* object) : command_(command), object_(object) {}

  Decoded<std::string> text(std::string_view key) const;
  Decoded<int64_t> integer(std::string_view key) const;
  Decoded<bool> boolean(std::string_view key) const;
  Decoded<std::optional<int64_t>> opt_integer(std::string_view key) const;
  Decoded<std::vector<std::string>> text_list(std::string_view key) const;
  // Defined for CategoryInput, ProjectInput, TaskInput and NoteInput.
  template <class T>
  Decoded<T> record(std::string_view key) const;
  // Defined for ProjectFilter and NoteFilter; an absent key or null is none.
  template <class T>
  Decoded<std::optional<T>> opt_record(std::string_view key) const;

 private:
  std::string_view command_;
  const void* object_;
};

}  // namespace orvane::commands
