// The command table: exact whole-name lookup over the 76 commands of the areas.
#include "commands/dispatch.h"

#include <unordered_map>

#include <nlohmann/json.hpp>

#include "commands/call.h"

namespace orvane::commands {
namespace {

using Table = std::unordered_map<std::string_view, Wrapper>;

Table build_table() {
  Table t;
  for (auto area : {app_commands, project_commands, task_commands, note_commands, trash_commands, reward_commands,
                    calendar_commands, data_commands})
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
  for (auto area : {app_commands, project_commands, task_commands, note_commands, trash_commands, reward_commands,
                    calendar_commands, data_commands})
    for (const Command& c : area()) names.push_back(c.name);
  return names;
}

bool invoke_handler(AppState& state, AppHandle& app, std::string_view name, std::string_view args_json,
                    const Responder& responder) {
  auto it = table().find(name);
  if (it == table().end()) return false;
  // A call without arguments carries an empty object; anything that is not a
  // JSON object is treated as a raw payload, refused at the first key read.
  nlohmann::json object = nlohmann::json::object();
  const void* args_object = &object;
  if (!args_json.empty()) {
    object = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) args_object = nullptr;
  }
  Args args(it->first, args_object);
  Call call(state, app, it->first, args, responder);
  it->second(call);
  return true;
}

std::string unknown_command_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace orvane::commands
