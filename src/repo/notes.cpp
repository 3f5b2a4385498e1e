// Notes: the note record and its writes, the daily journal note and
// backlinks (the list and its search: repo/note_search.cpp).
#include "repo/notes.h"

#include <algorithm>

#include "core/local_time.h"
#include "repo/achievements.h"
#include "repo/common.h"

namespace orvane::repo {
namespace {

constexpr const char* kNoteColumns =
    "n.id, n.category_id, n.project_id, n.title, n.body, n.is_pinned, "
    "n.is_journal, n.note_date, n.archived_at, n.rev, n.created_at, n.updated_at";
constexpr const char* kConflict = "Ghi chú đã thay đổi ở cửa sổ khác hoặc đã bị xóa; hãy tải lại trước khi lưu";
constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kHalfDayMs = 43'200'000;

Note note_from_row(const db::Statement& r) {
  Note n;
  n.id = r.text(0);
  n.category_id = r.opt_text(1);
  n.project_id = r.opt_text(2);
  n.title = r.text(3);
  n.body = r.text(4);
  n.is_pinned = r.int64(5) != 0;
  n.is_journal = r.int64(6) != 0;
  n.note_date = r.opt_int64(7);
  n.archived_at = r.opt_int64(8);
  n.rev = r.int64(9);
  n.created_at = r.int64(10);
  n.updated_at = r.int64(11);
  return n;
}

Status ensure_live(db::Connection& c, const std::string& id) {
  TRY_VOID(get_note(c, id));
  return {};
}

// A day is compared as the page shows it: a row stored before days were kept
// at noon matches its noon.
bool same_day(std::optional<int64_t> a, std::optional<int64_t> b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return local_time::noon_of_day(*a) == local_time::noon_of_day(*b);
}

// The fields a save writes hold what the note holds already (a journal note's
// day is its own and never written).
bool unchanged(const Note& n, const std::string& title, const std::string& body,
               const std::optional<std::string>& category, const std::optional<std::string>& project, bool pinned,
               std::optional<int64_t> note_date) {
  return n.title == title && n.body == body && n.category_id == category && n.project_id == project &&
         n.is_pinned == pinned && (n.is_journal || same_day(n.note_date, note_date));
}

}  // namespace

NoteListItem note_list_item_from_row(const db::Statement& r) {
  NoteListItem it;
  it.id = r.text(0);
  it.category_id = r.opt_text(1);
  it.project_id = r.opt_text(2);
  it.title = r.text(3);
  it.snippet = r.text(4);
  it.is_pinned = r.int64(5) != 0;
  it.note_date = r.opt_int64(6);
  it.archived_at = r.opt_int64(7);
  it.updated_at = r.int64(8);
  return it;
}

Result<std::vector<NoteListItem>> note_list_items(db::Statement& st) {
  std::vector<NoteListItem> out;
  while (TRY(st.step())) out.push_back(note_list_item_from_row(st));
  return out;
}

// ================================================================ one note

Result<Note> get_note(db::Connection& conn, const std::string& id) {
  auto st = TRY(
      conn.prepare(std::string("SELECT ") + kNoteColumns + " FROM notes n WHERE n.id = ?1 AND n.deleted_at IS NULL"));
  TRY_VOID(st.bind(1, id));
  if (!TRY(st.step())) return fail(AppError::not_found("note " + id));
  return note_from_row(st);
}

Result<Note> create_note(db::Connection& conn, const NoteInput& input) {
  std::string title = clean_optional_text(input.title).value_or("");
  std::string body = input.body.value_or("");
  if (title.empty() && !clean_optional_text(body))
    return fail(AppError::invalid("Ghi chú cần có tiêu đề hoặc nội dung"));
  auto category = clean_optional_text(input.category_id);
  auto project = clean_optional_text(input.project_id);
  TRY_VOID(ensure_category_in_scope(conn, category, "note"));
  TRY_VOID(ensure_project_exists(conn, project));
  std::string id = new_id();
  int64_t now = now_ms();
  // whichever way the note comes in, its day is stored as local noon
  int64_t note_date = local_time::noon_of_day(input.note_date.value_or(now));
  bool pinned = input.is_pinned.value_or(false);
  TRY_VOID(db::with_transaction(conn, [&](db::Transaction& tx) -> Status {
    TRY_VOID(tx.conn().execute(
        "INSERT INTO notes (id, category_id, project_id, title, body, is_pinned, note_date, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        id, category, project, title, body, pinned, note_date, now, now));
    return log_change(tx, "note", id, "insert", std::nullopt, now);
  }));
  refresh_achievements_after(conn, "note");
  return get_note(conn, id);
}

Result<Note> update_note(db::Connection& conn, const std::string& id, const NoteInput& input) {
  Note existing = TRY(get_note(conn, id));
  int64_t expected = input.expected_rev.value_or(existing.rev);
  // A stale revision is told as a conflict before any reference check, so an
  // editor holding an old copy (say, of a note whose category went away) is
  // asked to reload instead of failing on the reference again and again. The
  // `rev = ?` guard below still catches a write that slips in between.
  if (expected != existing.rev) return fail(AppError::invalid(kConflict));
  std::string title = clean_optional_text(input.title).value_or("");
  std::string body = input.body.value_or("");
  bool pinned = input.is_pinned.value_or(existing.is_pinned);
  auto category = clean_optional_text(input.category_id);
  auto project = clean_optional_text(input.project_id);
  std::optional<int64_t> note_date;
  if (input.note_date) note_date = local_time::noon_of_day(*input.note_date);
  // A save of what is stored is no edit: no revision, no stamp, no change-log row.
  if (unchanged(existing, title, body, category, project, pinned, note_date)) return existing;
  TRY_VOID(ensure_category_in_scope(conn, category, "note"));
  TRY_VOID(ensure_project_exists(conn, project));
  int64_t now = now_ms();
  TRY_VOID(db::with_transaction(conn, [&](db::Transaction& tx) -> Status {
    TRY_VOID(
        tx.conn().execute("UPDATE notes SET category_id = ?2, project_id = ?3, detached_category_id = NULL, "
                          "detached_project_id = NULL, title = ?4, body = ?5, is_pinned = ?6, "
                          "note_date = CASE WHEN is_journal = 1 THEN note_date ELSE ?7 END, "
                          "updated_at = ?8, rev = rev + 1, is_dirty = 1 "
                          "WHERE id = ?1 AND deleted_at IS NULL AND rev = ?9",
                          id, category, project, title, body, pinned, note_date, now, expected));
    if (tx.conn().changes() == 0) return fail(AppError::invalid(kConflict));
    return log_change(tx, "note", id, "update", std::nullopt, now);
  }));
  return get_note(conn, id);
}

Result<Note> set_note_pinned(db::Connection& conn, const std::string& id, bool pinned) {
  TRY_VOID(ensure_live(conn, id));
  int64_t now = now_ms();
  TRY_VOID(db::with_transaction(conn, [&](db::Transaction& tx) -> Status {
    TRY_VOID(
        tx.conn().execute("UPDATE notes SET is_pinned = ?2, updated_at = ?3, rev = rev + 1, is_dirty = 1 WHERE id = ?1",
                          id, pinned, now));
    return log_change(tx, "note", id, "update", std::nullopt, now);
  }));
  return get_note(conn, id);
}

Result<Note> set_note_archived(db::Connection& conn, const std::string& id, bool archived) {
  TRY_VOID(ensure_live(conn, id));
  int64_t now = now_ms();
  std::optional<int64_t> at;
  if (archived) at = now;
  TRY_VOID(db::with_transaction(conn, [&](db::Transaction& tx) -> Status {
    TRY_VOID(tx.conn().execute(
        "UPDATE notes SET archived_at = ?2, updated_at = ?3, rev = rev + 1, is_dirty = 1 WHERE id = ?1", id, at, now));
    return log_change(tx, "note", id, "update", std::nullopt, now);
  }));
  return get_note(conn, id);
}

Status delete_note(db::Connection& conn, const std::string& id) {
  TRY_VOID(ensure_live(conn, id));
  int64_t now = now_ms();
  return db::with_transaction(conn, [&](db::Transaction& tx) -> Status {
    TRY_VOID(tx.conn().execute(
        "UPDATE notes SET deleted_at = ?2, updated_at = ?2, rev = rev + 1, is_dirty = 1 WHERE id = ?1", id, now));
    return log_change(tx, "note", id, "delete", std::nullopt, now);
  });
}

// ================================================================ journal

JournalDay journal_day(int64_t now) {
  // Built from the calendar fields of the local date, as the goals' periods
  // are: a day whose midnight is skipped still starts on that date and keeps
  // its noon, instead of a window that slides into the next day.
  auto wall = local_time::wall_of(now);
  if (!wall) return {now, now + kDayMs, now + kHalfDayMs};
  const int64_t days = local_time::days_from_civil(wall->year, wall->month, wall->day);
  const local_time::Wall next = local_time::civil_from_days(days + 1);
  auto start = local_time::resolve(wall->year, wall->month, wall->day);
  auto end = local_time::resolve(next.year, next.month, next.day);
  auto noon = local_time::resolve(wall->year, wall->month, wall->day, 12);
  if (!start || !end || !noon) return {now, now + kDayMs, now + kHalfDayMs};
  return {start->ms, end->ms, noon->ms};
}

Result<Note> daily_note(db::Connection& conn) {
  int64_t now = now_ms();
  const auto [start, end, noon] = journal_day(now);
  std::optional<std::string> found;
  {
    // A failed lookup is returned: creating a note then would leave the day
    // with a second journal note each time the lookup fails.
    auto st =
        TRY(conn.prepare("SELECT id FROM notes WHERE is_journal = 1 AND deleted_at IS NULL "
                         "AND note_date >= ?1 AND note_date < ?2 ORDER BY updated_at DESC LIMIT 1"));
    TRY_VOID(st.bind_all(start, end));
    if (TRY(st.step())) found = st.text(0);
  }
  if (found) return get_note(conn, *found);
  std::string id = new_id();
  TRY_VOID(db::with_transaction(conn, [&](db::Transaction& tx) -> Status {
    TRY_VOID(tx.conn().execute(
        "INSERT INTO notes (id, category_id, project_id, title, body, is_pinned, note_date, is_journal, "
        "created_at, updated_at) VALUES (?1, NULL, NULL, '', '', 0, ?2, 1, ?3, ?3)",
        id, noon, now));
    return log_change(tx, "note", id, "insert", std::nullopt, now);
  }));
  refresh_achievements_after(conn, "note");
  return get_note(conn, id);
}

// ================================================================ backlinks

namespace {

// What the trigram index is asked for a body holding `mention` (ASCII case
// aside): the mention's two trigrams at each end, which hold its brackets and
// are rare in prose, and one from its middle, all required. Every body holding
// the mention holds them all; a body holding them without it is left out by
// the rule the query applies to the bodies found. A few rare trigrams read far
// less of the index than every trigram of the mention, common ones included.
std::string index_query(const std::string& mention) {
  std::vector<std::size_t> starts;  // of each character
  for (std::size_t i = 0; i < mention.size(); ++i)
    if ((static_cast<unsigned char>(mention[i]) & 0xC0) != 0x80) starts.push_back(i);
  const std::size_t chars = starts.size();  // at least 5: "[[", one character, "]]"
  starts.push_back(mention.size());
  const std::size_t last = chars - 3;  // the last trigram's first character
  std::vector<std::size_t> picks = {0, 1, last / 2, last - 1, last};
  std::sort(picks.begin(), picks.end());
  picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
  std::string out;
  for (std::size_t k : picks) {
    if (!out.empty()) out += " AND ";
    out += '"';
    for (std::size_t i = starts[k]; i < starts[k + 3]; ++i) {
      if (mention[i] == '"') out += '"';  // a quote inside a string is doubled
      out += mention[i];
    }
    out += '"';
  }
  return "(" + out + ")";
}

// The two mentions of a note: by its trimmed title (empty for a blank one)
// and by its id. A note in the trash has them too.
struct Mentions {
  std::string title, id;
};

Result<Mentions> mentions_of(db::Connection& conn, const std::string& id) {
  auto title_st = TRY(conn.prepare("SELECT title FROM notes WHERE id = ?1"));
  TRY_VOID(title_st.bind(1, id));
  if (!TRY(title_st.step())) return fail(db::binding_error("Query returned no rows"));
  std::string title = clean_optional_text(title_st.text(0)).value_or("");
  return Mentions{title.empty() ? std::string() : "[[" + title + "]]", "[[" + id + "]]"};
}

// The rule: a plain substring search over the ASCII-lower-cased body (SQLite's
// lower() folds A-Z only, as LIKE does): no pattern to escape, no
// pattern-length limit, and no backtracking on text such as a long run of "[".
constexpr const char* kMentionRule =
    "n.deleted_at IS NULL AND n.id != ?1 "
    "AND ((?2 != '' AND instr(lower(n.body), lower(?2)) > 0) OR instr(lower(n.body), lower(?3)) > 0) "
    "ORDER BY n.updated_at DESC LIMIT 50";

}  // namespace

Result<std::vector<NoteListItem>> note_backlinks(db::Connection& conn, const std::string& id) {
  const Mentions m = TRY(mentions_of(conn, id));
  // The link index (script 15) narrows the bodies the rule reads to those
  // that may hold a mention.
  std::string found = index_query(m.id);
  if (!m.title.empty()) found += " OR " + index_query(m.title);
  auto st =
      TRY(conn.prepare(std::string("SELECT ") + kNoteListColumns +
                       " FROM notes n WHERE n.rowid IN (SELECT rowid FROM notes_links WHERE notes_links MATCH ?4) "
                       "AND " +
                       kMentionRule));
  TRY_VOID(st.bind_all(id, m.title, m.id, found));
  return note_list_items(st);
}

Result<std::vector<NoteListItem>> note_backlinks_scan(db::Connection& conn, const std::string& id) {
  const Mentions m = TRY(mentions_of(conn, id));
  auto st = TRY(conn.prepare(std::string("SELECT ") + kNoteListColumns + " FROM notes n WHERE " + kMentionRule));
  TRY_VOID(st.bind_all(id, m.title, m.id));
  return note_list_items(st);
}

}  // namespace orvane::repo
