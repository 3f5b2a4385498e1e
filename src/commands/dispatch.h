// The back end's single entry for the page's requests: the table of 76 commands.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "db/app_state.h"

namespace orvane::commands {

// Sends exactly one answer: a JSON result text, or a rejection text.
struct Responder {
  std::function<void(std::string json)> resolve;
  std::function<void(std::string text)> reject;
};

// Finds the command `name` and runs its wrapper with the JSON object text
// `args_json`. True when the command exists (its answer has been sent through
// `responder`); false when no command has that name (nothing was sent).
bool invoke_handler(AppState& state, AppHandle& app, std::string_view name,
                    std::string_view args_json, const Responder& responder);

// Every command name of the table, in the order of the command list.
std::vector<std::string_view> command_names();

// The text the shell answers when invoke_handler returns false.
std::string unknown_command_text(std::string_view name);

}  // namespace orvane::commands
