// What changes when WebDriver drives the application (`--automation`): the
// answers and records that stand in for what a test cannot reach — native file
// dialogs, other programs, the print dialog. Read once, when the shell starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shell/env_lookup.h"

namespace orvane::shell {

struct AutomationHooks {
  // `--automation`: WebDriver may create and drive the windows, dialogs answer
  // from `dialog_answers`, opened addresses are recorded instead of launched,
  // printing writes `print_pdf`, console messages go to stdout.
  bool automation = false;
  // ORVANE_TEST_DIALOG_ANSWERS: the file the dialogs take their answers from;
  // unset: every dialog answers null.
  std::optional<std::filesystem::path> dialog_answers;
  // ORVANE_TEST_OPENED_LOG: a file each recorded opening is appended to.
  std::optional<std::filesystem::path> opened_log;
  // ORVANE_TEST_PRINT_PDF: where printed pages go; unset or empty: nowhere.
  std::optional<std::string> print_pdf;
  // ORVANE_DEVTOOLS set (also outside automation): the web inspector is on.
  bool devtools = false;

  // The ORVANE_TEST_* variables count only with `automation`.
  static AutomationHooks read(bool automation, const EnvLookup& env);
  static AutomationHooks from_environment(bool automation);
};

}  // namespace orvane::shell
