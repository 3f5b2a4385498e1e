// What the command-table benchmarks share: an app handle that drops events,
// a stop on the first failed seeding step, a caller of the command table that
// stops on the first rejection, and a stopwatch.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "core/app_handle.h"
#include "db/app_state.h"

namespace orvane::bench {

class QuietApp : public AppHandle {
 public:
  void emit(const std::string&, const std::string&, const std::optional<std::string>&) override {}
  Status notify(const std::string&, const std::string&) override { return {}; }
};

inline void check(const Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s: %s\n", what, s.error().display().c_str());
    std::exit(1);
  }
}

// Calls commands through the table as the page does; a rejection ends the run,
// since every figure after it would time the wrong thing.
class CommandCaller {
 public:
  explicit CommandCaller(AppState& state) : state_(state) {}
  CommandCaller(const CommandCaller&) = delete;
  CommandCaller& operator=(const CommandCaller&) = delete;

  // The answer's JSON text.
  const std::string& call(const char* name, const std::string& args) {
    answer_.clear();
    rejection_.clear();
    if (!commands::invoke_handler(state_, app_, name, args, responder_) || !rejection_.empty()) {
      std::fprintf(stderr, "%s failed: %s\n", name, rejection_.c_str());
      std::exit(1);
    }
    return answer_;
  }
  nlohmann::json operator()(const char* name, const nlohmann::json& args) {
    return nlohmann::json::parse(call(name, args.dump()));
  }

 private:
  AppState& state_;
  QuietApp app_;
  std::string answer_, rejection_;
  commands::Responder responder_{[this](std::string j) { answer_ = std::move(j); },
                                 [this](std::string e) { rejection_ = std::move(e); }};
};

inline double ms_of(const std::function<void()>& fn) {
  auto a = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace orvane::bench
