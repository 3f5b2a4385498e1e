// Notes, the daily journal, backlinks and attachments.
// The caller holds the database mutex unless said otherwise.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"
#include "repo/records.h"

namespace orvane::repo {

// At most 500 matching live notes.
Result<std::vector<NoteListItem>> list_notes(db::Connection& conn, const std::optional<NoteFilter>& filter);
// offset: none or negative -> 0; limit: none -> 60, else held to 1..200.
Result<Page<NoteListItem>> page_notes(db::Connection& conn, const std::optional<NoteFilter>& filter,
                                      std::optional<int64_t> offset, std::optional<int64_t> limit);
Result<Note> get_note(db::Connection& conn, const std::string& id);
Result<Note> create_note(db::Connection& conn, const NoteInput& input);
Result<Note> update_note(db::Connection& conn, const std::string& id, const NoteInput& input);
Result<Note> set_note_pinned(db::Connection& conn, const std::string& id, bool pinned);
Result<Note> set_note_archived(db::Connection& conn, const std::string& id, bool archived);
Status delete_note(db::Connection& conn, const std::string& id);
// Today's journal note, created empty when missing.
Result<Note> daily_note(db::Connection& conn);
Result<std::vector<NoteListItem>> note_backlinks(db::Connection& conn, const std::string& id);

// Copies an image into the attachments folder; answers "orvane-attachment://<file>".
// Touches no database (called without the mutex).
Result<std::string> import_attachment(const std::filesystem::path& attachments_dir, const std::string& source);
// Deletes the files of the folder that no note body references; answers how many went.
Result<int64_t> remove_unused_attachments(db::Connection& conn, const std::filesystem::path& attachments_dir);

}  // namespace orvane::repo
