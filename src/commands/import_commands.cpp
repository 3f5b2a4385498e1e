// Bodies of the import commands: the locked refusal, then the database mutex
// held for the whole import (the file is read under the same hold).
#include "commands/import_commands.h"

#include "commands/call.h"
#include "core/errno_error.h"
#include "core/path_arg.h"
#include "db/user_words.h"
#include "repo/importers.h"
#include "repo/markdown_import.h"

namespace orvane::commands {

using namespace orvane::repo;

namespace {

// An import's refusal in the user's words: a database error by its code.
Result<ImportResult> told(Result<ImportResult> r) {
  if (!r) return fail(in_user_words(r.error()));
  return r;
}

// The name of the file read at `path`, as the refusals name it.
std::string import_file_label(const std::string& path) {
  auto p = path_argument(path);
  return p ? file_label(*p) : std::string();
}

}  // namespace

// A path with a NUL in it names no file: it is skipped like a path where
// nothing exists.
Result<ImportResult> import_markdown(AppState& state, const std::vector<std::string>& paths) {
  return told(with_db(state, [&](db::Connection& c) -> Result<ImportResult> {
    std::vector<std::filesystem::path> files;
    for (const auto& text : paths)
      if (auto p = path_argument(text)) files.push_back(std::move(*p));
    return import_markdown_files(c, files);
  }));
}

Result<ImportResult> import_zip(AppState& state, const std::string& path) {
  return told(with_db(state, [&](db::Connection& c) { return import_markdown_zip(c, path); }));
}

Result<ImportResult> import_tasks_csv(AppState& state, const std::string& project_id, const std::string& path) {
  return told(with_db(state, [&](db::Connection& c) -> Result<ImportResult> {
    const std::string text = TRY(read_import_file(path));
    return import_tasks_csv_in_transaction(c, project_id, text, import_file_label(path));
  }));
}

Result<ImportResult> import_trello(AppState& state, const std::string& path) {
  return told(with_db(state, [&](db::Connection& c) -> Result<ImportResult> {
    const std::string text = TRY(read_import_file(path));
    return import_trello_in_transaction(c, text);
  }));
}

Result<ImportResult> import_notion_csv(AppState& state, const std::string& path) {
  return told(with_db(state, [&](db::Connection& c) -> Result<ImportResult> {
    const std::string text = TRY(read_import_file(path));
    return import_notion_in_transaction(c, text, import_file_label(path));
  }));
}

}  // namespace orvane::commands
