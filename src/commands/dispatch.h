// The back end's single entry for the page's requests: the table of every command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/responder.h"
#include "core/app_handle.h"
#include "db/app_state.h"

namespace orvane::commands {

struct Request;  // commands/request.h

// Finds the command of the request and runs its wrapper. True when the command
// exists (its answer has been sent through `responder`; a problem that the
// reader found inside the arguments is answered as an argument rejection
// before anything else); false when no command has that name (nothing was
// sent).
bool invoke_request(AppState& state, AppHandle& app, const Request& request, const Responder& responder);

// The same for a command name and the JSON text of its arguments: the two
// are put together as the page's request text and go the window's way
// (read_request_json, to_request, invoke_request); an argument text that is
// not JSON stands for a raw payload.
bool invoke_handler(AppState& state, AppHandle& app, std::string_view name, std::string_view args_json,
                    const Responder& responder);

// Every command name of the table, in the order of the command list.
std::vector<std::string_view> command_names();

// The text the shell answers when invoke_handler returns false.
std::string unknown_command_text(std::string_view name);

}  // namespace orvane::commands
