// How a command answers, shared by the table (dispatch.h) and the wrappers (call.h).
#pragma once

#include <functional>
#include <string>

namespace orvane::commands {

// Sends exactly one answer: a JSON result text, or a rejection text.
struct Responder {
  std::function<void(std::string json)> resolve;
  std::function<void(std::string text)> reject;
};

}  // namespace orvane::commands
