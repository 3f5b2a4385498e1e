// Calendar items: three plain reads merged and sorted by time.
#include "repo/calendar.h"

#include <algorithm>

#include "repo/common.h"

namespace orvane::repo {
namespace {

constexpr const char* kProjects =
    "SELECT id, name, due_at, completed_at IS NOT NULL FROM projects "
    "WHERE deleted_at IS NULL AND due_at IS NOT NULL AND due_at >= ?1 AND due_at < ?2";
constexpr const char* kTasks =
    "SELECT id, title, due_at, done_at IS NOT NULL FROM tasks "
    "WHERE deleted_at IS NULL AND due_at IS NOT NULL AND due_at >= ?1 AND due_at < ?2";
// substr counts characters, not bytes, for text values.
constexpr const char* kNotes =
    "SELECT id, COALESCE(NULLIF(title, ''), substr(body, 1, 60)), note_date, 0 FROM notes "
    "WHERE deleted_at IS NULL AND note_date IS NOT NULL AND note_date >= ?1 AND note_date < ?2";

Status append_items(db::Connection& conn, const char* sql, const char* kind, int64_t from, int64_t to,
                    std::vector<CalendarItem>& out) {
  auto st = TRY(conn.prepare(sql));
  TRY_VOID(st.bind_all(from, to));
  // A value of the wrong type (a restored or imported database may hold one)
  // fails the whole list rather than showing a mangled title or a cut time.
  while (TRY(st.step())) {
    out.push_back(CalendarItem{.kind = kind,
                               .id = TRY(col_text(st, 0)),
                               .title = TRY(col_text(st, 1)),
                               .at = TRY(col_int(st, 2)),
                               .done = TRY(col_int(st, 3)) != 0});
  }
  return {};
}

}  // namespace

Result<std::vector<CalendarItem>> list_calendar_items(db::Connection& conn, int64_t from, int64_t to) {
  std::vector<CalendarItem> items;
  TRY_VOID(append_items(conn, kProjects, "project", from, to, items));
  TRY_VOID(append_items(conn, kTasks, "task", from, to, items));
  TRY_VOID(append_items(conn, kNotes, "note", from, to, items));
  std::stable_sort(items.begin(), items.end(),
                   [](const CalendarItem& a, const CalendarItem& b) { return a.at < b.at; });
  return items;
}

}  // namespace orvane::repo
