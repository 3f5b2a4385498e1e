/*
 * Treats the file as a queue: reads the whole array, checks its first element, writes the rest
 * back and returns that element. With ["/a.txt", null] the answer is "/a.txt", quotes included,
 * and the file keeps [null].
 */
#include "shell/dialog_answers.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace orvane::shell {

Result<std::string> take_dialog_answer(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::string("null");
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  auto answers = nlohmann::json::parse(text.str(), nullptr, false);
  if (answers.is_discarded() || !answers.is_array())
    return fail(AppError::invalid("dialog answers are not a JSON array: " + file.string()));
  if (answers.empty()) return std::string("null");
  nlohmann::json first = answers.front();
  // An empty list counts as a list of paths, as all_of is true for no elements.
  bool paths = first.is_array() && std::all_of(first.begin(), first.end(), [](const auto& p) { return p.is_string(); });
  if (!first.is_null() && !first.is_string() && !paths)
    return fail(AppError::invalid("a dialog answer is null, a path or a list of paths: " + first.dump()));
  // Removed after the check, so a bad answer stays in the file and the next call fails on it
  // again.
  answers.erase(answers.begin());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << answers.dump();
  if (!out) return fail(AppError::file("cannot rewrite " + file.string()));
  return first.dump();
}

}  // namespace orvane::shell
