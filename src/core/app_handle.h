// What the back end may ask of the desktop shell: events to the page and
// desktop notifications. The GTK shell implements it; orvane-invoke and tests
// have their own.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
  // caller. Each handle says how: a shell with a main loop sends it from there,
  // others through a LaterSender they own.
  virtual void emit_later(std::chrono::milliseconds delay, const std::string& event,
                          const std::string& payload_json) = 0;
  // Shows a desktop notification; a failure is returned, never thrown.
  virtual Status notify(const std::string& title, const std::string& body) = 0;
};

// Runs each `send` once its delay has passed, on a thread of its own. The
// destructor waits for what is still pending, so a handle that owns one as its
// last member is never called after it is gone.
class LaterSender {
 public:
  void after(std::chrono::milliseconds delay, std::function<void()> send) {
    std::lock_guard lock(mu_);
    threads_.emplace_back([delay, send = std::move(send)] {
      std::this_thread::sleep_for(delay);
      send();
    });
  }

 private:
  std::mutex mu_;
  std::vector<std::jthread> threads_;
};

}  // namespace orvane
