/*
 * Fills the hooks from a lookup function and copies the values, so later changes to the
 * environment have no effect on them.
 */
#include "shell/automation.h"

#include <cstdlib>

namespace orvane::shell {

AutomationHooks AutomationHooks::read(bool automation, const EnvLookup& env) {
  AutomationHooks hooks;
  hooks.automation = automation;
  hooks.devtools = env("ORVANE_DEVTOOLS") != nullptr;
  // Leaves the three optionals unset, which differs from a variable set to "": that gives a
  // present but empty value.
  if (!automation) return hooks;
  if (const char* v = env("ORVANE_TEST_DIALOG_ANSWERS")) hooks.dialog_answers = v;
  if (const char* v = env("ORVANE_TEST_OPENED_LOG")) hooks.opened_log = v;
  if (const char* v = env("ORVANE_TEST_PRINT_PDF")) hooks.print_pdf = v;
  return hooks;
}

AutomationHooks AutomationHooks::from_environment(bool automation) {
  return read(automation, [](const char* name) { return std::getenv(name); });
}

}  // namespace orvane::shell
