// Printing a page on A4 with the print view's margins: through the GTK print
// dialog, or under automation (where no one can answer a dialog) straight to
// the file the hooks name, which appears under its own name only once complete.
// Marks "orvane-print FILE" and "orvane-printed FILE" on stderr for the tests.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/automation.h"

namespace orvane::shell {

// Takes over the reference held on `operation`.
void print_page(WebKitWebView* view, WebKitPrintOperation* operation, const AutomationHooks& hooks);

}  // namespace orvane::shell
