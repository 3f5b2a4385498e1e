/*
 * Launches the default handler for a URI, or under automation writes the request down and reports
 * success without launching.
 */
#include "shell/opener.h"

#include <gio/gio.h>

#include <cstdio>
#include <fstream>

namespace orvane::shell {

void Opener::record(const std::string& what, const std::string& uri) const {
  std::fprintf(stderr, "orvane-open %s %s\n", what.c_str(), uri.c_str());
  if (hooks_.opened_log) {
    std::ofstream out(*hooks_.opened_log, std::ios::app);
    // Opened in append mode for one line and closed on return, so a reader finds each record in
    // the file at once.
    out << what << ' ' << uri << '\n';
  }
}

std::optional<std::string> Opener::open(const std::string& what, const std::string& uri,
                                        const std::string& fallback) const {
  // Tests never launch other programs.
  if (hooks_.automation) {
    record(what, uri);
    return std::nullopt;
  }
  GAppLaunchContext* context = g_app_launch_context_new();
  // Removed from the launch context alone; this process keeps its own variables.
  for (const auto& name : own_variables_) g_app_launch_context_unsetenv(context, name.c_str());
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  g_object_unref(context);
  if (ok) return std::nullopt;
  std::string text = error ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

void Opener::open_or_warn(const std::string& what, const std::string& uri) const {
  // The test is whether an error came back, not whether it has text, so a failure without a
  // message still prints the warning.
  if (auto failure = open(what, uri, ""))
    std::fprintf(stderr, "Cảnh báo: không mở được %s: %s\n", uri.c_str(), failure->c_str());
}

}  // namespace orvane::shell
