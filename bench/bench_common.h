// What the command-table benchmarks share: an app handle that drops events,
// a fresh database in a folder of its own, a stop on the first failed seeding
// step, a caller of the command table that stops on the first rejection, a
// stopwatch, the median of a series, and our step and the floor's timed in turn.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "core/app_handle.h"
#include "core/ids.h"
#include "db/app_state.h"
#include "db/open.h"
#include "db/sqlite.h"

namespace orvane::bench {

class QuietApp : public AppHandle {
 public:
  void emit_later(std::chrono::milliseconds delay, const std::string& event, const std::string& payload) override {
    later_.after(delay, [this, event, payload] { emit(event, payload, std::nullopt); });
  }
  void emit(const std::string&, const std::string&, const std::optional<std::string>&) override {}
  Status notify(const std::string&, const std::string&) override { return {}; }

 private:
  // Last, so that it waits for its threads before the rest goes.
  LaterSender later_;
};

// A new database in a new folder under the temporary directory, named
// `prefix` and an id; a failure to open ends the run.
struct FreshDatabase {
  std::filesystem::path dir;
  db::Connection conn;
};
inline FreshDatabase open_fresh_database(const std::string& prefix = "orvane-bench-") {
  const auto dir = std::filesystem::temp_directory_path() / (prefix + new_id());
  std::filesystem::create_directories(dir);
  auto opened = db::open_database(dir / "orvane.db");
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().display().c_str());
    std::exit(1);
  }
  return {dir, std::move(*opened)};
}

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

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Medians, in ms, of our step and the floor's timed in turn `runs` times each: ours first in even
// runs, the floor first in odd ones, so that neither always meets the caches as the other left them.
// `warm`: one untimed call of each first.
struct InTurn {
  double ours = 0, floor = 0;
};
enum class Warm { No, Yes };
inline InTurn in_turn_ms(int runs, const std::function<void()>& ours, const std::function<void()>& floor,
                         Warm warm = Warm::Yes) {
  if (warm == Warm::Yes) {
    ours();
    floor();
  }
  std::vector<double> a, b;
  for (int r = 0; r < runs; ++r) {
    if (r % 2) b.push_back(ms_of(floor));
    a.push_back(ms_of(ours));
    if (!(r % 2)) b.push_back(ms_of(floor));
  }
  return {median(a), median(b)};
}

}  // namespace orvane::bench
