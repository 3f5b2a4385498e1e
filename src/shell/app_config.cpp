/*
 * Builds the content security policy and decides which window labels and addresses the shell
 * accepts. The functions keep no state and work on the text alone. The label and address checks
 * compare case exactly and refuse what they do not recognise.
 */
#include "shell/app_config.h"

#include <algorithm>
#include <array>

namespace orvane::shell {

namespace {
constexpr std::string_view kGeocodingOrigin = "https://geocoding-api.open-meteo.com";
constexpr std::string_view kForecastOrigin = "https://api.open-meteo.com";

// substr stops at the end of s, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
}  // namespace

std::string content_security_policy(std::string_view script_hash) {
  std::string csp = "default-src 'self'; connect-src 'self' ";
  csp += kGeocodingOrigin;
  csp += ' ';
  csp += kForecastOrigin;
  csp += "; img-src 'self' data: blob: https: asset: ";
  csp += kOrigin;
  csp += "; style-src 'self' 'unsafe-inline'; script-src 'self'";
  if (!script_hash.empty()) {
    // The quotes are added here, so the hash must come without them.
    csp += " '";
    csp += script_hash;
    csp += '\'';
  }
  return csp;
}

bool window_has_capability(std::string_view label) {
  return label == "main" || starts_with(label, "print-") || starts_with(label, "window-");
}

bool url_allowed(std::string_view url) {
  static constexpr std::array<std::string_view, 4> patterns{"mailto:", "tel:", "http://", "https://"};
  return std::ranges::any_of(patterns, [&](std::string_view p) { return starts_with(url, p); });
}

bool new_window_label_valid(std::string_view label) {
  std::string_view rest;
  if (starts_with(label, "print-")) rest = label.substr(6);
  else if (starts_with(label, "window-")) rest = label.substr(7);
  else return false;
  // The limit covers the prefix too: at most 58 characters may follow "print-" and 57 "window-".
  if (rest.empty() || label.size() > 64) return false;
  return std::ranges::all_of(rest, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::string own_page_url(std::string_view url) {
  std::string_view rest = url;
  if (starts_with(rest, kOrigin)) rest.remove_prefix(kOrigin.size());
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  std::string_view tail = rest.substr(path.size());
  if (path != "/" && path != "/index.html" && path != "index.html") return {};
  // Only a query may follow; a fragment is dropped.
  std::string_view query = tail.substr(0, tail.find('#'));
  if (query.find_first_of(" \t\r\n\\") != std::string_view::npos) return {};
  std::string out(kOrigin);
  // "index.html" gains its leading slash here, while "/" stays as it is.
  out += path == "/" ? "/" : "/index.html";
  out += query;
  return out;
}

}  // namespace orvane::shell
