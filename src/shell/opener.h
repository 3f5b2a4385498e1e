// Handing addresses and folders to the system's handlers. Under automation
// nothing is launched: each opening is written down instead, as
// "orvane-open WHAT TARGET" on stderr and "WHAT TARGET" in the opened log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/automation.h"

namespace orvane::shell {

class Opener {
 public:
  explicit Opener(const AutomationHooks& hooks) : hooks_(hooks) {}

  // A variable we set for ourselves that the programs we open must not inherit.
  // Called before any opening.
  void keep_from_children(std::string name) { own_variables_.push_back(std::move(name)); }

  // Opens `uri` (`what`: "url" or "folder"). Answers the launcher's error text
  // (`fallback` when it gives none), nothing when opened or recorded.
  std::optional<std::string> open(const std::string& what, const std::string& uri, const std::string& fallback) const;
  // The same for openings nobody waits for: a failure is a warning on stderr.
  void open_or_warn(const std::string& what, const std::string& uri) const;

 private:
  void record(const std::string& what, const std::string& uri) const;

  const AutomationHooks& hooks_;
  std::vector<std::string> own_variables_;
};

}  // namespace orvane::shell
