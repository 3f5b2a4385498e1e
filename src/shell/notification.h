// Desktop notifications through libnotify, shared by the shell and its tests.
#pragma once

#include <string>

#include "core/error.h"

namespace orvane::shell {

// Shows one notification with the icon "dialog-information". The body is
// escaped for the server's markup, so a task named "R&D <b>x</b>" reads as
// written; the title goes as the plain text that the protocol makes of a
// summary (servers escape it themselves). libnotify must have been
// initialised; Other when it is not or no server takes the notification.
Status show_notification(const std::string& title, const std::string& body);

}  // namespace orvane::shell
