// The command table: exact whole-name lookup over every command of the areas.
#include "commands/dispatch.h"

#include <unordered_map>

#include "commands/call.h"
#include "commands/request.h"

namespace orvane::commands {
namespace {

using Table = std::unordered_map<std::string_view, Wrapper>;

// The areas in the order of the command list.
using Area = std::vector<Command> (*)();
constexpr Area kAreas[] = {app_commands,   project_commands, task_commands,     note_commands,
                           trash_commands, reward_commands,  calendar_commands, data_commands};

Table build_table() {
  Table t;
  for (auto area : kAreas)
    for (const Command& c : area()) t.emplace(c.name, c.wrapper);
  return t;
}

const Table& table() {
  static const Table t = build_table();
  return t;
}

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (auto area : kAreas)
    for (const Command& c : area()) names.push_back(c.name);
  return names;
}

bool invoke_request(AppState& state, AppHandle& app, const Request& request, const Responder& responder) {
  auto it = table().find(request.cmd);
  if (it == table().end()) return false;
  if (request.args_problem) {
    const auto& [key, reason] = *request.args_problem;
    responder.reject("invalid args `" + key + "` for command `" + request.cmd + "`: " + reason);
    return true;
  }
  // Anything but a JSON object stands for a raw payload, refused at the first key read.
  const void* args_object = request.args.is_object() ? &request.args : nullptr;
  Args args(it->first, args_object);
  Call call(state, app, it->first, args, responder);
  it->second(call);
  return true;
}

bool invoke_handler(AppState& state, AppHandle& app, std::string_view name, std::string_view args_json,
                    const Responder& responder) {
  // The request text the page would send, read as the window reads it; a
  // call without arguments carries an empty object.
  const std::string cmd =
      nlohmann::json(std::string(name)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string text =
      "{\"cmd\":" + cmd + ",\"args\":" + std::string(args_json.empty() ? std::string_view("{}") : args_json) + "}";
  auto parsed = read_request_json(text);
  if (!parsed) {
    // Arguments that are not JSON stand for a raw payload, refused at the first key read.
    Request raw;
    raw.cmd = std::string(name);
    raw.args = nlohmann::json();
    return invoke_request(state, app, raw, responder);
  }
  auto request = to_request(std::move(*parsed));
  if (!request) {
    if (table().find(name) == table().end()) return false;
    responder.reject(request.error());
    return true;
  }
  return invoke_request(state, app, *request, responder);
}

std::string unknown_command_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace orvane::commands
