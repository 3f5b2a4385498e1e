#pragma once
// Tests that need a tool outside the build (git, the notification daemon): without it they skip,
// except under CI, where scripts/setup --test installs every such tool and a skip would pass
// unseen, so there they fail.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace orvane {

/** A CI run: `CI` set to anything but "", "0" or "false" (any case, spaces around ignored). */
inline bool under_ci() {
  const char* set = std::getenv("CI");
  std::string_view v = set ? set : "";
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!v.empty() && space(v.front())) v.remove_prefix(1);
  while (!v.empty() && space(v.back())) v.remove_suffix(1);
  std::string ci;
  for (char c : v) ci += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !ci.empty() && ci != "0" && ci != "false";
}

inline bool on_path(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace orvane

// Ends the test when `tool` is not on the PATH: skipped, or failed under CI.
#define ORVANE_NEED_TOOL(tool)                                                                      \
  do {                                                                                              \
    if (!::orvane::on_path(tool)) {                                                                 \
      if (::orvane::under_ci()) FAIL() << (tool) << " is missing, and under CI this test must run"; \
      GTEST_SKIP() << (tool) << " is missing (scripts/setup --test installs it)";                   \
    }                                                                                               \
  } while (0)
