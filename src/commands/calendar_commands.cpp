// Commands of the calendar and the reminders: bodies and table entries.
#include <string>
#include <vector>

#include "commands/call.h"
#include "repo/records.h"

namespace orvane::commands {
namespace {

using namespace orvane::repo;

// Until the repository lands, a body answers not_built(state).

Result<std::vector<CalendarItem>> calendar_items(AppState& state, int64_t /*from*/, int64_t /*to*/) {
  return not_built(state);
}

Status reminders_configure(AppState& state, bool /*enabled*/, int64_t /*lead_minutes*/) {
  return not_built(state);
}

// One reminder pass on demand: find under the mutex, notify without it, read
// the unlocked flag again, then record what was shown under the mutex.
Result<int64_t> reminders_check(AppState& state, AppHandle& /*app*/) { return not_built(state); }

}  // namespace

std::vector<Command> calendar_commands() {
  return {
      {"calendar_items", [](Call& c) { c.run(calendar_items, integer{"from"}, integer{"to"}); }},
      {"reminders_configure",
       [](Call& c) { c.run(reminders_configure, boolean{"enabled"}, integer{"leadMinutes"}); }},
      {"reminders_check", [](Call& c) { c.run_app(reminders_check); }},
  };
}

}  // namespace orvane::commands
