#include "commands/dispatch.h"

namespace orvane::commands {

// Placeholder until the command table lands: knows no command.
bool invoke_handler(AppState&, AppHandle&, std::string_view, std::string_view, const Responder&) { return false; }

std::string unknown_command_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace orvane::commands
