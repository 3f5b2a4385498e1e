// What the back end may ask of the desktop shell: events to the page and
// desktop notifications. The GTK shell implements it; orvane-invoke and tests
// have their own.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"

namespace orvane {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends `event` with a JSON payload (text, "null" for none) to the window
  // labelled `target`, or to every window when `target` is empty.
  virtual void emit(const std::string& event, const std::string& payload_json,
                    const std::optional<std::string>& target = std::nullopt) = 0;
  // Shows a desktop notification; a failure is returned, never thrown.
  virtual Status notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace orvane
