// Commands of notes and attachments: their bodies and their table entries.
#include <optional>
#include <string>
#include <vector>

#include "commands/call.h"
#include "core/utf8.h"
#include "repo/attachments.h"
#include "repo/note_search.h"
#include "repo/notes.h"
#include "repo/records.h"

namespace orvane::commands {
namespace {

using namespace orvane::repo;

// Each body checks the lock, holds the database mutex around one repository
// call (a write's inside its write transaction: with_write) and hands back its
// result or error unchanged. The two attachment
// commands take the mutex and release it at once (an unusable mutex still
// fails them), then do their file work without it.

Result<std::vector<NoteListItem>> notes_list(AppState& state, const std::optional<NoteFilter>& filter) {
  return with_db(state, [&](db::Connection& c) { return list_notes(c, filter); });
}

Result<Page<NoteListItem>> notes_page(AppState& state, const std::optional<NoteFilter>& filter,
                                      std::optional<int64_t> offset, std::optional<int64_t> limit) {
  return with_db(state, [&](db::Connection& c) { return page_notes(c, filter, offset, limit); });
}

Result<Note> note_get(AppState& state, const std::string& id) {
  return with_db(state, [&](db::Connection& c) { return get_note(c, id); });
}

Result<Note> note_create(AppState& state, const NoteInput& input) {
  return with_write(state, [&](db::Connection& c) { return create_note(c, input); });
}

Result<Note> note_update(AppState& state, const std::string& id, const NoteInput& input) {
  return with_write(state, [&](db::Connection& c) { return update_note(c, id, input); });
}

Result<Note> note_set_pinned(AppState& state, const std::string& id, bool pinned) {
  return with_write(state, [&](db::Connection& c) { return set_note_pinned(c, id, pinned); });
}

Result<Note> note_set_archived(AppState& state, const std::string& id, bool archived) {
  return with_write(state, [&](db::Connection& c) { return set_note_archived(c, id, archived); });
}

// Takes the mutex and lets it go at once: only its health is checked.
Status touch_db(AppState& state) {
  auto guard = TRY(lock_db_unlocked(state));
  guard.release();
  return {};
}

Result<std::string> note_attachments_dir(AppState& state) {
  TRY_VOID(touch_db(state));
  return to_valid_utf8(state.attachments_dir.string());
}

Result<std::string> note_import_attachment(AppState& state, const std::string& source) {
  TRY_VOID(touch_db(state));
  return import_attachment(state.attachments_dir, source);
}

Status note_delete(AppState& state, const std::string& id) {
  return with_write(state, [&](db::Connection& c) { return delete_note(c, id); });
}

Result<Note> note_daily(AppState& state) {
  return with_write(state, [&](db::Connection& c) { return daily_note(c); });
}

Result<std::vector<NoteListItem>> note_backlinks(AppState& state, const std::string& id) {
  return with_db(state, [&](db::Connection& c) { return repo::note_backlinks(c, id); });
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
