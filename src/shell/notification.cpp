/*
 * Sends a desktop notification through libnotify, one caller at a time, and turns a failure into
 * the program's own error type.
 */
#include "shell/notification.h"

#include <libnotify/notify.h>

#include <mutex>

namespace orvane::shell {

Status show_notification(const std::string& title, const std::string& body) {
  static std::mutex mu;  // libnotify keeps one connection for the process
  // Held across the blocking call to the server, so a second caller waits until the first
  // notification is shown or refused.
  std::lock_guard lock(mu);
  if (!notify_is_initted()) return fail(AppError::other("notifications are not available"));
  char* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
  NotifyNotification* n = notify_notification_new(title.c_str(), escaped, "dialog-information");
  g_free(escaped);
  GError* error = nullptr;
  gboolean shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (shown) return {};
  // The message is copied because clearing the error frees it.
  std::string text = error ? error->message : "notification failed";
  g_clear_error(&error);
  return fail(AppError::other(text));
}

}  // namespace orvane::shell
