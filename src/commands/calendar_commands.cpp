// Commands of the calendar and the reminders: bodies and table entries.
#include <string>
#include <vector>

#include "commands/call.h"
#include "commands/reminders.h"
#include "repo/calendar.h"
#include "repo/records.h"
#include "repo/reminders.h"

namespace orvane::commands {
namespace {

using namespace orvane::repo;

Result<std::vector<CalendarItem>> calendar_items(AppState& state, int64_t from, int64_t to) {
  return with_db(state, [&](db::Connection& c) { return list_calendar_items(c, from, to); });
}

Status reminders_configure(AppState& state, bool enabled, int64_t lead_minutes) {
  return with_db(state, [&](db::Connection& c) { return configure_reminders(c, enabled, lead_minutes); });
}

// One reminder pass on demand; the repository manages the mutex itself (it
// is released while the notifications are shown).
Result<int64_t> reminders_check_body(AppState& state, AppHandle& app) { return reminders_check(state, app); }

}  // namespace

std::vector<Command> calendar_commands() {
  return {
      {"calendar_items", [](Call& c) { c.run(calendar_items, integer{"from"}, integer{"to"}); }},
      {"reminders_configure", [](Call& c) { c.run(reminders_configure, boolean{"enabled"}, integer{"leadMinutes"}); }},
      {"reminders_check", [](Call& c) { c.run_app(reminders_check_body); }},
  };
}

}  // namespace orvane::commands
