// The file dialogs' answers in automation mode, where WebDriver cannot reach a
// native dialog: ORVANE_TEST_DIALOG_ANSWERS names a file holding a JSON array;
// each dialog takes (and removes) its first element: null (cancelled), a path,
// or a list of paths. A missing file or an empty array answers null.
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"

namespace orvane::shell {

// Takes the next answer from `file`, as JSON text ("null" when none is left).
Result<std::string> take_dialog_answer(const std::filesystem::path& file);

}  // namespace orvane::shell
