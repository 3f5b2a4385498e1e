// Runs the real back end without a window: one JSON request a line on stdin,
// one JSON answer a line on stdout. Start-up is the application's own (data
// folder, one-time migration, open, maintenance, start-up warnings) on
// --data-dir DIR or the application's data folder; no tray, shortcut or
// reminder thread.
//
//   {"cmd": "<name>", "args": {...}}   -> {"ok":<result>} or {"err":"<text>"}
//   {"clock": <epoch ms>}              -> pins the back end's clock ({"ok":null}); null releases it
//   {"monotonic_advance": <ms>}        -> moves the password throttle's clock ahead
//   {"unlocked": true|false}           -> sets the unlocked flag directly
//   {"notify_fail": <n>}               -> the next n desktop notifications fail
//   {"sleep": <ms>}                    -> waits
//   {"await_event": "<name>"}          -> waits until that event has been sent (by a thread,
//                                         later; at most a minute) ({"ok":null}, else an error)
//   {"rank_table": null}               -> the ladder and the points as the back end counts them,
//                                         which the page's copy is tested against
//
// Events print as {"event":"<name>","payload":<json>}, notifications as
// {"notify":{"title":"...","body":"..."}}. Lines that are empty or start with
// '#' are skipped.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/setup.h"
#include "commands/dispatch.h"
#include "commands/request.h"
#include "commands/unlock_throttle.h"
#include "core/app_handle.h"
#include "core/clock.h"
#include "core/errno_error.h"
#include "db/app_state.h"
#include "db/legacy.h"
#include "db/user_words.h"
#include "repo/awards.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

std::mutex g_out;

void print_line(const std::string& s) {
  std::lock_guard lk(g_out);
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

class PrintingHandle : public orvane::AppHandle {
 public:
  void emit_later(std::chrono::milliseconds delay, const std::string& event, const std::string& payload) override {
    later_.after(delay, [this, event, payload] { emit(event, payload, std::nullopt); });
  }
  void emit(const std::string& event, const std::string& payload_json,
            const std::optional<std::string>& target) override {
    std::string line = "{\"event\":" + dump(event) + ",\"payload\":" + (payload_json.empty() ? "null" : payload_json);
    if (target) line += ",\"target\":" + dump(*target);
    print_line(line + "}");
    std::lock_guard lk(seen_mutex_);
    seen_.insert(event);
    seen_changed_.notify_all();
  }
  // Waits until `event` has been sent, which a thread may do later.
  bool await_event(const std::string& event, std::chrono::milliseconds limit) {
    std::unique_lock lk(seen_mutex_);
    return seen_changed_.wait_for(lk, limit, [&] { return seen_.contains(event); });
  }
  orvane::Status notify(const std::string& title, const std::string& body) override {
    if (fail_next_ > 0) {
      --fail_next_;
      print_line("{\"notify_failed\":{\"title\":" + dump(title) + "}}");
      return orvane::fail(orvane::AppError::other("notification refused"));
    }
    print_line("{\"notify\":{\"title\":" + dump(title) + ",\"body\":" + dump(body) + "}}");
    return {};
  }
  void fail_next(int64_t n) { fail_next_ = n; }

 private:
  int64_t fail_next_ = 0;
  std::mutex seen_mutex_;
  std::condition_variable seen_changed_;
  std::set<std::string> seen_;
  // Last, so that it waits for its threads before the rest goes.
  orvane::LaterSender later_;
};

int usage() {
  std::fprintf(stderr, "usage: orvane-invoke [--data-dir DIR]\n");
  return 2;
}

// The ladder and the point rule, for the page's tests: each rank's label and
// lower threshold, the milestones, a task's points, and each milestone's points
// for the priorities -1 to 9 (1 to 3 are the ones a project can have).
json rank_table() {
  namespace repo = orvane::repo;
  json ranks = json::array();
  for (int64_t i = 0; i < repo::kRankCount; ++i)
    ranks.push_back({{"label", repo::rank_label(i)}, {"threshold", repo::rank_threshold(i)}});
  json points = json::array();
  for (int64_t priority = -1; priority <= 9; ++priority) {
    json row = json::array();
    for (int64_t m : repo::kMilestones) row.push_back(repo::milestone_points(priority, m));
    points.push_back({{"priority", priority}, {"points", row}});
  }
  return {{"ranks", ranks},
          {"milestones", repo::kMilestones},
          {"taskPoints", repo::kTaskAwardPoints},
          {"milestonePoints", points}};
}

}  // namespace

int main(int argc, char** argv) {
  fs::path data_dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) data_dir = argv[++i];
    else return usage();
  }
  if (data_dir.empty()) {
    auto folder = orvane::app::data_folder();
    if (!folder) {
      std::fprintf(stderr, "Failed to setup app: %s\n", orvane::without_library_text(folder.error()).display().c_str());
      return 101;
    }
    data_dir = *folder;
  }

  // The application's own setup path, less the tray, the shortcut and the
  // reminder thread.
  auto backend = orvane::app::open_backend(data_dir, orvane::db::legacy_db_path());
  if (!backend) {
    std::fprintf(stderr, "Failed to setup app: %s\n", orvane::without_library_text(backend.error()).display().c_str());
    return 101;
  }
  orvane::app::report_startup_warnings(*backend->state, backend->warnings);
  orvane::AppState& state = *backend->state;
  PrintingHandle app;

  orvane::commands::Responder responder{
      [](std::string result) { print_line("{\"ok\":" + result + "}"); },
      [](std::string text) { print_line("{\"err\":" + dump(text) + "}"); },
  };

  auto serve = [&](const std::string& line) {
    // The same reader as the window's: bounded nesting, no repeated keys.
    auto parsed = orvane::commands::read_request_json(line);
    if (!parsed || !parsed->value.is_object()) return print_line("{\"err\":\"orvane-invoke: not a JSON object\"}");
    const json& req = parsed->value;
    if (req.contains("clock")) {
      const json& v = req["clock"];
      if (v.is_null()) orvane::clock::set_fixed(std::nullopt);
      else orvane::clock::set_fixed(v.get<int64_t>());
      return print_line("{\"ok\":null}");
    }
    if (req.contains("monotonic_advance")) {
      orvane::commands::advance_monotonic(std::chrono::milliseconds(req["monotonic_advance"].get<int64_t>()));
      return print_line("{\"ok\":null}");
    }
    if (req.contains("unlocked")) {
      state.unlocked.store(req["unlocked"].get<bool>());
      return print_line("{\"ok\":null}");
    }
    if (req.contains("sleep")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(req["sleep"].get<int64_t>()));
      return print_line("{\"ok\":null}");
    }
    if (req.contains("await_event")) {
      if (!app.await_event(req["await_event"].get<std::string>(), std::chrono::minutes(1)))
        return print_line("{\"err\":\"orvane-invoke: the event did not come\"}");
      return print_line("{\"ok\":null}");
    }
    if (req.contains("rank_table")) return print_line("{\"ok\":" + rank_table().dump() + "}");
    if (req.contains("notify_fail")) {
      app.fail_next(req["notify_fail"].get<int64_t>());
      return print_line("{\"ok\":null}");
    }
    if (!req.contains("cmd") || !req["cmd"].is_string()) return print_line("{\"err\":\"orvane-invoke: missing cmd\"}");
    auto request = orvane::commands::to_request(std::move(*parsed));
    if (!request) return print_line("{\"err\":" + dump(request.error()) + "}");
    if (!orvane::commands::invoke_request(state, app, *request, responder))
      print_line("{\"err\":" + dump(orvane::commands::unknown_command_text(request->cmd)) + "}");
  };

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty() || line[0] == '#') continue;
    try {
      serve(line);
    } catch (const std::exception& e) {
      print_line("{\"err\":" + dump(std::string("orvane-invoke: ") + e.what()) + "}");
    }
  }
  return 0;
}
