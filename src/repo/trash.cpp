/*
 * Lists, counts, purges and restores rows whose deleted_at is set. A restore first clears that
 * mark, then runs a step for the entity that repairs its links, and logs the change in the same
 * transaction. Links to a missing or trashed parent are parked in the detached_* columns, and the
 * parent's own restore moves them back from there. Restoring a project also brings back the tasks
 * deleted with it and recomputes awards, which feed the returned outcome. Purging deletes rows for
 * good, so the detached_* links play no part in it.
 */
#include "repo/trash.h"

#include <cstdio>
#include <limits>

#include "repo/achievements.h"
#include "repo/awards.h"
#include "repo/common.h"

namespace orvane::repo {
namespace {

constexpr int64_t kDayMs = 86'400'000;

// The table of a trash entity; the match is exact.
Result<std::string> trash_table_for(const std::string& entity) {
  // A table name cannot be bound as an SQL parameter, so callers splice in one of these constants
  // instead of the entity text. "task" is refused: tasks come back through their project, not by
  // themselves.
  if (entity == "project") return std::string("projects");
  if (entity == "note") return std::string("notes");
  if (entity == "category") return std::string("categories");
  return fail(AppError::invalid("entity không hợp lệ: " + entity));
}

// An unknown id and the id of a live row get this same answer, because both leave the caller's
// statement with zero changed rows.
AppError not_in_trash(const std::string& entity, const std::string& id) {
  return AppError::not_found(entity + " " + id + " trong thùng rác");
}

Result<std::string> query_category_scope(db::Connection& c, const std::string& id) {
  auto st = TRY(c.prepare("SELECT scope FROM categories WHERE id = ?1"));
  TRY_VOID(st.bind(1, id));
  // A missing row is an error here, not an empty scope: restore_category could not tell which
  // table to repair.
  if (!TRY(st.step())) return fail(db::binding_error("Query returned no rows"));
  return st.text(0);
}

struct ProgressPriority {
  int64_t progress, priority;
};

Result<ProgressPriority> query_project_progress_priority(db::Connection& c, const std::string& id) {
  auto st = TRY(c.prepare("SELECT progress, priority FROM projects WHERE id = ?1"));
  TRY_VOID(st.bind(1, id));
  if (!TRY(st.step())) return fail(db::binding_error("Query returned no rows"));
  return ProgressPriority{st.int64(0), st.int64(1)};
}

Result<std::vector<std::string>> ids_of(db::Connection& c, const std::string& sql, const std::string& arg) {
  auto st = TRY(c.prepare(sql));
  TRY_VOID(st.bind(1, arg));
  std::vector<std::string> out;
  while (TRY(st.step())) out.push_back(st.text(0));
  return out;
}

// Expects the project row to be live already, with rev and updated_at bumped by
// restore_from_trash. The order is tasks, notes, project awards, then the category link.
Result<MilestoneSync> restore_project(db::Transaction& tx, const std::string& id, int64_t now) {
  db::Connection& c = tx.conn();
  struct Row {
    std::string id, title;
    std::optional<int64_t> done_at;
  };
  // The rows are collected before the loop because the updates change the very columns this SELECT
  // filters on. Tasks with no deleted_by_project_at were deleted on their own and stay in the
  // trash.
  std::vector<Row> tasks;
  {
    auto st =
        TRY(c.prepare("SELECT id, title, done_at FROM tasks "
                      "WHERE project_id = ?1 AND deleted_at IS NOT NULL AND deleted_by_project_at IS NOT NULL"));
    TRY_VOID(st.bind(1, id));
    while (TRY(st.step())) tasks.push_back({st.text(0), st.text(1), st.opt_int64(2)});
  }
  for (const auto& t : tasks) {
    TRY_VOID(
        c.execute("UPDATE tasks SET deleted_at = NULL, deleted_by_project_at = NULL, "
                  "updated_at = ?2, rev = rev + 1, is_dirty = 1 WHERE id = ?1",
                  t.id, now));
    TRY_VOID(log_change(tx, "task", t.id, "update", std::nullopt, now));
    // At its own done time: a task finished in an earlier season still holds
    // that season's award, and must not earn the current season's points again.
    if (t.done_at) TRY_VOID(sync_task_award(tx, t.id, id, t.title, true, *t.done_at, now));
    else TRY_VOID(sync_task_award(tx, t.id, id, t.title, false, now));
  }
  // A note is taken back only if it is live and still has no project. One that was moved to
  // another project in the meantime keeps its new place.
  const auto notes = TRY(ids_of(
      c, "SELECT id FROM notes WHERE detached_project_id = ?1 AND project_id IS NULL AND deleted_at IS NULL", id));
  for (const auto& n : notes) {
    TRY_VOID(
        c.execute("UPDATE notes SET project_id = ?2, detached_project_id = NULL, "
                  "updated_at = ?3, rev = rev + 1, is_dirty = 1 WHERE id = ?1",
                  n, id, now));
    TRY_VOID(log_change(tx, "note", n, "update", std::nullopt, now));
  }
  const auto pp = TRY(query_project_progress_priority(c, id));
  // The result is handed up to restore_from_trash, which needs it to build the award outcome.
  auto sync = TRY(sync_project_awards(tx, id, pp.progress, pp.priority, now));
  // If the category is gone, trashed or of the wrong scope, its id is parked in
  // detached_category_id, where restore_category looks for it later. rev is not raised again,
  // since the caller has already done so for this row in the same transaction.
  TRY_VOID(
      c.execute("UPDATE projects SET detached_category_id = category_id, category_id = NULL "
                "WHERE id = ?1 AND category_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM categories "
                "WHERE id = projects.category_id AND scope = 'project' AND deleted_at IS NULL)",
                id));
  return sync;
}

// Reattaches the live rows that lost this category and have not been given another since. The
// scope picks the table: "project" means projects, and any other value means notes.
Status restore_category(db::Transaction& tx, const std::string& id, int64_t now) {
  db::Connection& c = tx.conn();
  const std::string scope = TRY(query_category_scope(c, id));
  const bool projects = scope == "project";
  const std::string table = projects ? "projects" : "notes";
  const char* entity = projects ? "project" : "note";
  const auto rows = TRY(ids_of(
      c, "SELECT id FROM " + table + " WHERE detached_category_id = ?1 AND category_id IS NULL AND deleted_at IS NULL",
      id));
  // Each reattached row gets its own rev bump and change entry, because it is a different record
  // from the category being restored.
  for (const auto& r : rows) {
    TRY_VOID(c.execute("UPDATE " + table +
                           " SET category_id = ?2, detached_category_id = NULL, "
                           "updated_at = ?3, rev = rev + 1, is_dirty = 1 WHERE id = ?1",
                       r, id, now));
    TRY_VOID(log_change(tx, entity, r, "update", std::nullopt, now));
  }
  return {};
}

// Parks the category and project links independently, so a note whose project is trashed but whose
// category is live keeps the category. The parked project id is what restore_project matches on
// when that project returns.
Status restore_note(db::Connection& c, const std::string& id) {
  TRY_VOID(
      c.execute("UPDATE notes SET detached_category_id = category_id, category_id = NULL "
                "WHERE id = ?1 AND category_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM categories "
                "WHERE id = notes.category_id AND scope = 'note' AND deleted_at IS NULL)",
                id));
  return c.execute(
      "UPDATE notes SET detached_project_id = project_id, project_id = NULL "
      "WHERE id = ?1 AND project_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM projects "
      "WHERE id = notes.project_id AND deleted_at IS NULL)",
      id);
}

}  // namespace

Result<std::vector<TrashItem>> list_trash(db::Connection& conn) {
  // ORDER BY 4 sorts the whole union by deleted_at, newest first. A title of nothing but spaces
  // gets a placeholder, and a category shows its scope too, for example "note · Ideas". Trashed
  // tasks are not listed.
  auto st = TRY(conn.prepare(
      "SELECT 'project', id, name, deleted_at FROM projects WHERE deleted_at IS NOT NULL "
      "UNION ALL "
      "SELECT 'note', id, CASE WHEN trim(title) = '' THEN '(ghi chú không tiêu đề)' ELSE title END, deleted_at "
      "FROM notes WHERE deleted_at IS NOT NULL "
      "UNION ALL "
      "SELECT 'category', id, scope || ' · ' || name, deleted_at FROM categories WHERE deleted_at IS NOT NULL "
      "ORDER BY 4 DESC"));
  std::vector<TrashItem> out;
  while (TRY(st.step())) out.push_back({st.text(0), st.text(1), st.text(2), st.int64(3)});
  return out;
}

Status purge_trash_item(db::Connection& conn, const std::string& entity, const std::string& id) {
  const std::string table = TRY(trash_table_for(entity));
  // The deleted_at condition keeps a live row from being purged by its id; such a call ends in the
  // not-in-trash error.
  TRY_VOID(conn.execute("DELETE FROM " + table + " WHERE id = ?1 AND deleted_at IS NOT NULL", id));
  if (conn.changes() == 0) return fail(not_in_trash(entity, id));
  return {};
}

Result<TrashCounts> count_trash(db::Connection& conn) {
  // The rows purge_all_trash deletes, with the live-looking tasks a purged project takes along.
  TrashCounts n;
  n.projects = TRY(conn.query_int("SELECT COUNT(*) FROM projects WHERE deleted_at IS NOT NULL"));
  n.notes = TRY(conn.query_int("SELECT COUNT(*) FROM notes WHERE deleted_at IS NOT NULL"));
  n.categories = TRY(conn.query_int("SELECT COUNT(*) FROM categories WHERE deleted_at IS NOT NULL"));
  // The OR counts a task once even when both conditions hold. One trashed project with three live
  // tasks, plus one trashed task elsewhere, gives 4.
  n.tasks =
      TRY(conn.query_int("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NOT NULL "
                         "OR project_id IN (SELECT id FROM projects WHERE deleted_at IS NOT NULL)"));
  return n;
}

Status purge_all_trash(db::Connection& conn) {
  return db::with_transaction(conn, [&](db::Transaction& tx) -> Status {
    // Projects before tasks: the tasks of a purged project go with it.
    for (const char* table : {"notes", "projects", "categories", "tasks"})
      TRY_VOID(tx.conn().exec(std::string("DELETE FROM ") + table + " WHERE deleted_at IS NOT NULL"));
    return {};
  });
}

Result<int64_t> purge_expired_trash(db::Connection& conn, int64_t days) {
  // Zero turns the automatic cleanup off; it does not mean that everything expires at once.
  if (days == 0) return int64_t{0};
  if (days < 0) return fail(AppError::invalid("Số ngày tự dọn thùng rác không được âm"));
  int64_t span = 0, cutoff = 0;
  // For 30 days the span is 2,592,000,000 ms. The product no longer fits in int64_t above
  // 106,751,991,167 days, and the builtins report that instead of wrapping to a false cutoff.
  if (__builtin_mul_overflow(days, kDayMs, &span) || __builtin_sub_overflow(now_ms(), span, &cutoff))
    return fail(AppError::invalid("Số ngày tự dọn thùng rác quá lớn"));
  return db::with_transaction(conn, [&](db::Transaction& tx) -> Result<int64_t> {
    int64_t total = 0;
    // Tasks go first, so an expired task is counted by its own DELETE before its project is
    // removed. The comparison is strict: a row deleted exactly at the cutoff stays.
    for (const char* table : {"tasks", "notes", "projects", "categories"}) {
      TRY_VOID(tx.conn().execute(
          std::string("DELETE FROM ") + table + " WHERE deleted_at IS NOT NULL AND deleted_at < ?1", cutoff));
      total += tx.conn().changes();
    }
    return total;
  });
}

Result<std::optional<AwardOutcome>> restore_from_trash(db::Connection& conn, const std::string& entity,
                                                       const std::string& id) {
  const std::string table = TRY(trash_table_for(entity));
  const int64_t now = now_ms();
  // The rank has to be read before the transaction, since the award syncs inside it can change the
  // rank that build_award_outcome compares against.
  const RankStatus before = TRY(current_rank_status(conn, now));
  // Filled only when a project is restored; for notes and categories it keeps its default value.
  MilestoneSync sync;
  TRY_VOID(db::with_transaction(conn, [&](db::Transaction& tx) -> Status {
    db::Connection& c = tx.conn();
    TRY_VOID(c.execute("UPDATE " + table +
                           " SET deleted_at = NULL, updated_at = ?2, rev = rev + 1, is_dirty = 1 "
                           "WHERE id = ?1 AND deleted_at IS NOT NULL",
                       id, now));
    // The count must be read before another statement replaces it. Zero means the id is unknown or
    // the row is not in the trash, and no further step runs.
    if (c.changes() == 0) return fail(not_in_trash(entity, id));
    if (entity == "project") sync = TRY(restore_project(tx, id, now));
    else if (entity == "category") TRY_VOID(restore_category(tx, id, now));
    else TRY_VOID(restore_note(c, id));
    return log_change(tx, entity, id, "update", std::nullopt, now);
  }));
  // The restore has already gone through at this point, so a failed refresh is only printed and
  // the caller still gets its outcome.
  if (auto r = refresh_achievements(conn); !r)
    std::fprintf(stderr, "Không refresh được achievement sau restore: %s\n", r.error().display().c_str());
  return build_award_outcome(conn, before, sync, now);
}

}  // namespace orvane::repo
