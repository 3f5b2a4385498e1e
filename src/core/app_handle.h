// What the back end may ask of the desktop shell: events to the page and
// desktop notifications. The GTK shell implements it; orvane-invoke and tests
// have their own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "core/error.h"

namespace orvane {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends `event` with a JSON payload (text, "null" for none) to the window
  // labelled `target`, or to every window when `target` is empty.
  virtual void emit(const std::string& event, const std::string& payload_json,
                    const std::optional<std::string>& target = std::nullopt) = 0;
  // Sends `event` to every window once `delay` has passed, without holding the
  // caller. This default waits on a thread of its own and suits a handle that
  // lives as long as the process; a shell with a main loop sends it from there.
  virtual void emit_later(std::chrono::milliseconds delay, const std::string& event, const std::string& payload_json) {
    std::thread([this, delay, event, payload_json] {
      std::this_thread::sleep_for(delay);
      emit(event, payload_json);
    }).detach();
  }
  // Shows a desktop notification; a failure is returned, never thrown.
  virtual Status notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace orvane
