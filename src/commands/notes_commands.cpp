// Commands of notes and attachments: their bodies and their table entries.
#include <optional>
#include <string>
#include <vector>

#include "commands/call.h"
#include "repo/records.h"

namespace orvane::commands {
namespace {

using namespace orvane::repo;

// Each body: return with_db(state, [&](db::Connection& c) { return get_note(c, id); });
// note_attachments_dir and note_import_attachment take the mutex and release
// it at once, then do their file work without it.
// Until the repository lands, a body answers not_built(state).

Result<std::vector<NoteListItem>> notes_list(AppState& state, const std::optional<NoteFilter>& /*filter*/) {
  return not_built(state);
}

Result<Page<NoteListItem>> notes_page(AppState& state, const std::optional<NoteFilter>& /*filter*/,
                                      std::optional<int64_t> /*offset*/, std::optional<int64_t> /*limit*/) {
  return not_built(state);
}

Result<Note> note_get(AppState& state, const std::string& /*id*/) { return not_built(state); }

Result<Note> note_create(AppState& state, const NoteInput& /*input*/) { return not_built(state); }

Result<Note> note_update(AppState& state, const std::string& /*id*/, const NoteInput& /*input*/) {
  return not_built(state);
}

Result<Note> note_set_pinned(AppState& state, const std::string& /*id*/, bool /*pinned*/) {
  return not_built(state);
}

Result<Note> note_set_archived(AppState& state, const std::string& /*id*/, bool /*archived*/) {
  return not_built(state);
}

Result<std::string> note_attachments_dir(AppState& state) { return not_built(state); }

Result<std::string> note_import_attachment(AppState& state, const std::string& /*source*/) {
  return not_built(state);
}

Status note_delete(AppState& state, const std::string& /*id*/) { return not_built(state); }

Result<Note> note_daily(AppState& state) { return not_built(state); }

Result<std::vector<NoteListItem>> note_backlinks(AppState& state, const std::string& /*id*/) {
  return not_built(state);
}

}  // namespace

std::vector<Command> note_commands() {
  return {
      {"notes_list", [](Call& c) { c.run(notes_list, opt_record<NoteFilter>{"filter"}); }},
      {"notes_page",
       [](Call& c) {
         c.run(notes_page, opt_record<NoteFilter>{"filter"}, opt_integer{"offset"}, opt_integer{"limit"});
       }},
      {"note_get", [](Call& c) { c.run(note_get, text{"id"}); }},
      {"note_create", [](Call& c) { c.run(note_create, record<NoteInput>{"input"}); }},
      {"note_update", [](Call& c) { c.run(note_update, text{"id"}, record<NoteInput>{"input"}); }},
      {"note_set_pinned", [](Call& c) { c.run(note_set_pinned, text{"id"}, boolean{"pinned"}); }},
      {"note_set_archived", [](Call& c) { c.run(note_set_archived, text{"id"}, boolean{"archived"}); }},
      {"note_attachments_dir", [](Call& c) { c.run(note_attachments_dir); }},
      {"note_import_attachment", [](Call& c) { c.run(note_import_attachment, text{"source"}); }},
      {"note_delete", [](Call& c) { c.run(note_delete, text{"id"}); }},
      {"note_daily", [](Call& c) { c.run(note_daily); }},
      {"note_backlinks", [](Call& c) { c.run(note_backlinks, text{"id"}); }},
  };
}

}  // namespace orvane::commands
