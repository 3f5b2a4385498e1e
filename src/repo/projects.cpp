/*
 * Reads, writes, copies and soft-deletes the project rows. Reads share one column list and one
 * mapper that goes by position, and a filter becomes SQL conditions plus numbered values that the
 * full list, the page and the page's total splice in alike. Creating, updating and changing
 * progress go through one frame: the rank status is taken first, then the row, its change log
 * entry and the milestone awards change in one transaction, and the reward is built after it.
 * Deleting has a transaction of its own because tasks and notes change with the project. Archiving
 * and duplicating write and log without syncing awards.
 */
#include "repo/projects.h"

#include <algorithm>

#include "repo/achievements.h"
#include "repo/common.h"

namespace orvane::repo {

namespace {

// Column order of every project read; project_from_row maps it by position.
constexpr const char* kProjectSelect =
    "SELECT p.id, p.category_id, p.name, p.description, p.status, p.priority, p.progress, "
    "p.repo_url, p.store_url, p.started_at, p.due_at, p.archived_at, p.completed_at, "
    "p.created_at, p.updated_at, "
    "(SELECT COUNT(*) FROM tasks t WHERE t.project_id = p.id AND t.deleted_at IS NULL) AS task_total, "
    "(SELECT COUNT(*) FROM tasks t WHERE t.project_id = p.id AND t.deleted_at IS NULL "
    "AND t.done_at IS NOT NULL) AS task_done, "
    "(SELECT COUNT(*) FROM notes n WHERE n.project_id = p.id AND n.deleted_at IS NULL) AS note_count "
    "FROM projects p";

// `p.due_at IS NULL` is 0 for a dated project and 1 for an undated one, so within a priority the
// undated come last. The rowid breaks the remaining ties, which gives a total order: without it,
// equal rows could repeat or go missing between two pages.
constexpr const char* kProjectOrder =
    " ORDER BY p.priority ASC, (p.due_at IS NULL) ASC, p.due_at ASC, p.updated_at DESC, p.rowid DESC";

// Steps a statement whose values are already bound until it runs out. One row that fails to read
// fails the whole call, so a caller never gets a partial list.
Result<std::vector<Project>> read_projects(db::Statement& st) {
  std::vector<Project> out;
  for (;;) {
    bool row = TRY(st.step());
    if (!row) break;
    out.push_back(TRY(project_from_row(st)));
  }
  return out;
}

int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

// Never empty for a filter built by project_filter_sql, which always adds the deleted_at
// condition, so callers can put it straight after WHERE.
std::string ProjectFilterSql::where() const { return join_conditions(conditions); }

// The order appears twice on purpose: inside it decides which rows fall in the window, and outside
// it sorts them again, since IN keeps no order. With two filter values `limit_param` is 3, and the
// text holds LIMIT ?3 OFFSET ?4.
std::string project_page_sql(const std::string& where, int limit_param) {
  // The window is chosen over the bare rows first, so the three counts run for
  // the rows of the page only, not for every match before the sort.
  return std::string(kProjectSelect) + " WHERE p.rowid IN (SELECT p.rowid FROM projects p WHERE " + where +
         kProjectOrder + " LIMIT ?" + std::to_string(limit_param) + " OFFSET ?" + std::to_string(limit_param + 1) +
         ")" + kProjectOrder;
}

// Each value is pushed before its condition is written, so the size of `values` is already its
// 1-based parameter number. With a status and a query but no category, the status is ?1 and the
// query ?2. A new condition must keep that order, or the numbers stop matching what the callers
// bind.
Result<ProjectFilterSql> project_filter_sql(const ProjectFilter& f) {
  ProjectFilterSql q;
  auto next_pos = [&] { return std::to_string(q.values.size()); };
  q.conditions.push_back("p.deleted_at IS NULL");
  if (!f.include_archived) q.conditions.push_back("p.archived_at IS NULL");
  if (f.incomplete_only) q.conditions.push_back("p.progress < 100");
  // Asking for uncategorized projects wins over a category id given with it; the id is then
  // ignored and takes no parameter.
  if (f.uncategorized_only) {
    q.conditions.push_back("p.category_id IS NULL");
  } else if (auto cat = clean_optional_text(f.category_id)) {
    q.values.push_back(*cat);
    q.conditions.push_back("p.category_id = ?" + next_pos());
  }
  if (auto status = clean_optional_text(f.status)) {
    // A status the validator refuses fails the whole filter instead of matching nothing.
    q.values.push_back(TRY(validate_project_status(*status)));
    q.conditions.push_back("p.status = ?" + next_pos());
  }
  if (auto query = clean_optional_text(f.query)) {
    q.values.push_back(like_pattern(*query));
    std::string n = next_pos();
    // One number is used twice, so a single bound value serves both columns. ESCAPE lets a
    // backslash in the pattern mark a literal % or _.
    q.conditions.push_back("(p.name LIKE ?" + n + " ESCAPE '\\' OR COALESCE(p.description, '') LIKE ?" + n +
                           " ESCAPE '\\')");
  }
  return q;
}

// The statement must stand on a row of kProjectSelect. Positions 15 to 17 are its three counts; a
// column added or moved there has to be moved here too, as nothing checks the names.
Result<Project> project_from_row(const db::Statement& st) {
  Project p;
  p.id = TRY(col_text(st, 0));
  p.category_id = TRY(col_opt_text(st, 1));
  p.name = TRY(col_text(st, 2));
  p.description = TRY(col_opt_text(st, 3));
  p.status = TRY(col_text(st, 4));
  p.priority = TRY(col_int(st, 5));
  p.progress = TRY(col_int(st, 6));
  p.repo_url = TRY(col_opt_text(st, 7));
  p.store_url = TRY(col_opt_text(st, 8));
  p.started_at = TRY(col_opt_int(st, 9));
  p.due_at = TRY(col_opt_int(st, 10));
  p.archived_at = TRY(col_opt_int(st, 11));
  p.completed_at = TRY(col_opt_int(st, 12));
  p.created_at = TRY(col_int(st, 13));
  p.updated_at = TRY(col_int(st, 14));
  p.task_total = TRY(col_int(st, 15));
  p.task_done = TRY(col_int(st, 16));
  p.note_count = TRY(col_int(st, 17));
  return p;
}

// An unknown id and a soft-deleted project give the same not_found. The writers below call this
// first, because an UPDATE that matches no row is no error in SQL and the change would still be
// logged.
Result<Project> get_project(db::Connection& c, const std::string& id) {
  auto st = TRY(c.prepare(std::string(kProjectSelect) + " WHERE p.id = ?1 AND p.deleted_at IS NULL"));
  TRY_VOID(st.bind(1, id));
  bool row = TRY(st.step());
  if (!row) return fail(AppError::not_found("project " + id));
  return project_from_row(st);
}

Result<std::vector<Project>> list_projects(db::Connection& c, const std::optional<ProjectFilter>& filter) {
  auto q = TRY(project_filter_sql(filter.value_or(ProjectFilter{})));
  auto st = TRY(c.prepare(std::string(kProjectSelect) + " WHERE " + q.where() + kProjectOrder));
  for (std::size_t i = 0; i < q.values.size(); ++i) TRY_VOID(st.bind(static_cast<int>(i + 1), q.values[i]));
  return read_projects(st);
}

// The total comes from the same conditions and values as the page but without the window, so an
// offset past the end gives no items and still the right total.
Result<Page<Project>> page_projects(db::Connection& c, const std::optional<ProjectFilter>& filter,
                                    std::optional<int64_t> offset, std::optional<int64_t> limit) {
  auto q = TRY(project_filter_sql(filter.value_or(ProjectFilter{})));
  const std::string where = q.where();
  const int n = static_cast<int>(q.values.size());

  auto count = TRY(c.prepare("SELECT COUNT(*) FROM projects p WHERE " + where));
  for (int i = 0; i < n; ++i) TRY_VOID(count.bind(i + 1, q.values[i]));
  bool row = TRY(count.step());
  // COUNT(*) without GROUP BY yields one row even when nothing matches, so a missing row is an
  // error and not a total of zero.
  if (!row) return fail(db::binding_error("Query returned no rows"));
  const int64_t total = TRY(col_int(count, 0));

  const int64_t lim = page_size(limit);
  const int64_t off = page_start(offset);
  auto st = TRY(c.prepare(project_page_sql(where, n + 1)));
  for (int i = 0; i < n; ++i) TRY_VOID(st.bind(i + 1, q.values[i]));
  // The window follows the `n` filter values, at the two positions project_page_sql was told to
  // use.
  TRY_VOID(st.bind(n + 1, lim));
  TRY_VOID(st.bind(n + 2, off));
  Page<Project> page;
  page.items = TRY(read_projects(st));
  page.total = total;
  return page;
}

// Turns raw input into the full set of values to store. Only a blank name or a refused status
// fails; numbers out of range are pulled in, so progress 120 becomes 100 and priority 7 becomes 3.
Result<NormalizedProject> normalize_project_input(const ProjectInput& in) {
  NormalizedProject out;
  auto name = clean_optional_text(in.name);
  if (!name) return fail(AppError::invalid("Tên dự án không được để trống"));
  out.name = *name;
  out.status = in.status ? TRY(validate_project_status(*in.status)) : std::string("idea");
  out.progress = in.progress ? clamp(*in.progress, 0, 100) : 0;
  // Keeps "released" and progress 100 together. "dropped" with 100 becomes "released", while
  // "released" with 80, or with no progress given (stored as 0), becomes "active".
  if (in.progress && out.progress == 100) {
    out.status = "released";
  } else if (out.status == "released") {
    out.status = "active";
  }
  out.description = clean_optional_text(in.description);
  out.category_id = clean_optional_text(in.category_id);
  out.repo_url = clean_optional_text(in.repo_url);
  out.store_url = clean_optional_text(in.store_url);
  out.priority = in.priority ? clamp(*in.priority, 1, 3) : 2;
  out.started_at = in.started_at;
  out.due_at = in.due_at;
  return out;
}

// Meant to run once the write is committed: an error from here reports a failed read-back, while
// the change itself stands.
Result<ProjectWithReward> finish_project_change(db::Connection& c, const std::string& id, const RankStatus& before,
                                                const MilestoneSync& sync, int64_t now) {
  refresh_achievements_after(c, "project");
  ProjectWithReward out;
  out.project = TRY(get_project(c, id));
  out.reward = TRY(build_award_outcome(c, before, sync, now));
  return out;
}

// The frame of every project write that moves the awards: `write` runs its
// statements in a transaction that also logs the change and brings the
// milestone awards in line with `progress`; then the project is read back
// with its reward.
namespace {
// `progress` and `priority` must be the values `write` stores, because the award sync is handed
// them as arguments. `op` is the word put in the change log. An error from any step ends the
// transaction's body early, so row, log entry and awards stand or fall together.
template <class Write>
Result<ProjectWithReward> write_project(db::Connection& c, const std::string& id, std::string_view op, int64_t now,
                                        int64_t progress, int64_t priority, Write&& write) {
  // One instant for the status before, the sync and the status after, so a
  // write at a season's end never reports a change it did not make.
  const RankStatus before = TRY(current_rank_status(c, now));
  // Declared outside the transaction because the reward is built from it after the commit.
  MilestoneSync sync;
  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    TRY_VOID(write(tx));
    TRY_VOID(log_change(tx, "project", id, op, std::nullopt, now));
    sync = TRY(sync_project_awards(tx, id, progress, priority, now));
    return {};
  }));
  return finish_project_change(c, id, before, sync, now);
}
}  // namespace

Result<ProjectWithReward> create_project(db::Connection& c, const ProjectInput& input) {
  const NormalizedProject v = TRY(normalize_project_input(input));
  TRY_VOID(ensure_category_in_scope(c, v.category_id, "project"));
  const std::string id = new_id();
  const int64_t now = now_ms();
  return write_project(c, id, "insert", now, v.progress, v.priority, [&](db::Transaction& tx) -> Status {
    TRY_VOID(
        tx.conn().execute("INSERT INTO projects (id, category_id, name, description, status, priority, progress, "
                          "repo_url, store_url, started_at, due_at, created_at, updated_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)",
                          id, v.category_id, v.name, v.description, v.status, v.priority, v.progress, v.repo_url,
                          v.store_url, v.started_at, v.due_at, now));
    // The INSERT leaves completed_at out, so a project created already finished gets it here,
    // within the same transaction. Testing for exactly 100 is enough, as the progress has been
    // clamped.
    if (v.progress == 100) TRY_VOID(tx.conn().execute("UPDATE projects SET completed_at = ?2 WHERE id = ?1", id, now));
    return {};
  });
}

// Replaces the whole set of editable fields and is no patch: a field absent from the input is
// stored as its default or NULL, so leaving out progress writes 0 and leaving out priority writes
// 2.
Result<ProjectWithReward> update_project(db::Connection& c, const std::string& id, const ProjectInput& input) {
  TRY(get_project(c, id));
  const NormalizedProject v = TRY(normalize_project_input(input));
  TRY_VOID(ensure_category_in_scope(c, v.category_id, "project"));
  const int64_t now = now_ms();
  return write_project(c, id, "update", now, v.progress, v.priority, [&](db::Transaction& tx) {
    // The first completion time survives later edits at 100 through COALESCE, and falling below
    // 100 clears it. Writing a category also drops the remembered detached one.
    return tx.conn().execute(
        "UPDATE projects SET category_id = ?2, detached_category_id = NULL, "
        "name = ?3, description = ?4, status = ?5, priority = ?6, "
        "progress = ?7, repo_url = ?8, store_url = ?9, started_at = ?10, due_at = ?11, "
        "completed_at = CASE WHEN ?7 >= 100 THEN COALESCE(completed_at, ?12) ELSE NULL END, "
        "updated_at = ?12, rev = rev + 1, is_dirty = 1 WHERE id = ?1",
        id, v.category_id, v.name, v.description, v.status, v.priority, v.progress, v.repo_url, v.store_url,
        v.started_at, v.due_at, now);
  });
}

// The stored project is needed for its priority, which this write leaves alone but the award sync
// takes.
Result<ProjectWithReward> set_project_progress(db::Connection& c, const std::string& id, int64_t progress) {
  const Project stored = TRY(get_project(c, id));
  const int64_t value = clamp(progress, 0, 100);
  const int64_t now = now_ms();
  return write_project(c, id, "update", now, value, stored.priority, [&](db::Transaction& tx) {
    // `status` on the right is the value before the update. A "planning" project set to 40 stays
    // "planning"; set to 100 it becomes "released", and a later 60 makes it "active", since the
    // earlier status is not kept.
    return tx.conn().execute(
        "UPDATE projects SET progress = ?2, "
        "completed_at = CASE WHEN ?2 >= 100 THEN COALESCE(completed_at, ?3) ELSE NULL END, "
        "status = CASE WHEN ?2 >= 100 THEN 'released' WHEN status = 'released' THEN 'active' ELSE status END, "
        "updated_at = ?3, rev = rev + 1, is_dirty = 1 WHERE id = ?1",
        id, value, now);
  });
}

// Reopening writes 80 whatever the progress was before: a project completed from 95 comes back at
// 80.
Result<ProjectWithReward> set_project_completed(db::Connection& c, const std::string& id, bool completed) {
  return set_project_progress(c, id, completed ? 100 : 80);
}

Result<std::vector<int64_t>> project_milestones(db::Connection& c, const std::string& id) {
  return project_milestones_of(c, id);
}

// Copies the project and its live tasks as fresh work: progress starts at 0, and completion and
// archive times are not carried over, nor are the tasks' done marks. Notes stay with the source
// alone.
Result<Project> duplicate_project(db::Connection& c, const std::string& id, const std::string& name) {
  const Project src = TRY(get_project(c, id));
  auto trimmed = clean_optional_text(name);
  if (!trimmed) return fail(AppError::invalid("Tên dự án không được để trống"));

  struct SourceTask {
    std::string title;
    std::optional<int64_t> due_at;
    int64_t sort_order;
    std::optional<std::string> recurrence;
  };
  std::vector<SourceTask> tasks;
  {
    // Read in full before the transaction, and the block ends the statement before any insert into
    // the same table. The copies share one created_at, so this order is kept only by inserting
    // them in turn.
    auto st =
        TRY(c.prepare("SELECT title, due_at, sort_order, recurrence FROM tasks "
                      "WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY sort_order ASC, created_at ASC"));
    TRY_VOID(st.bind(1, id));
    for (;;) {
      bool row = TRY(st.step());
      if (!row) break;
      tasks.push_back({TRY(col_text(st, 0)), TRY(col_opt_int(st, 1)), TRY(col_int(st, 2)), TRY(col_opt_text(st, 3))});
    }
  }

  const std::string copy_id = new_id();
  const int64_t now = now_ms();
  // A copy at progress 0 cannot stay "released", and "dropped" restarts as "planning" too; other
  // statuses carry over.
  const std::string status = src.status == "released" || src.status == "dropped" ? "planning" : src.status;
  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    TRY_VOID(
        tx.conn().execute("INSERT INTO projects (id, category_id, name, description, status, priority, progress, "
                          "repo_url, store_url, started_at, due_at, created_at, updated_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8, ?9, ?10, ?11, ?11)",
                          copy_id, src.category_id, *trimmed, src.description, status, src.priority, src.repo_url,
                          src.store_url, src.started_at, src.due_at, now));
    TRY_VOID(log_change(tx, "project", copy_id, "insert", std::nullopt, now));
    auto ins = TRY(tx.conn().prepare(
        "INSERT INTO tasks (id, project_id, title, due_at, sort_order, recurrence, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)"));
    for (const auto& t : tasks) {
      const std::string task_id = new_id();
      // A prepared statement that has been stepped must be reset before SQLite accepts new values
      // for it.
      TRY_VOID(ins.reset());
      TRY_VOID(ins.bind_all(task_id, copy_id, t.title, t.due_at, t.sort_order, t.recurrence, now));
      TRY_VOID(ins.run());
      TRY_VOID(log_change(tx, "task", task_id, "insert", std::nullopt, now));
    }
    return {};
  }));
  return get_project(c, copy_id);
}

// Archiving again moves the time to now, and unarchiving stores NULL.
Result<Project> set_project_archived(db::Connection& c, const std::string& id, bool archived) {
  TRY(get_project(c, id));
  const int64_t now = now_ms();
  const std::optional<int64_t> value = archived ? std::optional<int64_t>(now) : std::nullopt;
  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    TRY_VOID(tx.conn().execute(
        "UPDATE projects SET archived_at = ?2, updated_at = ?3, rev = rev + 1, is_dirty = 1 WHERE id = ?1", id, value,
        now));
    return log_change(tx, "project", id, "update", std::nullopt, now);
  }));
  return get_project(c, id);
}

// Soft-deletes the project with its live tasks and detaches its notes, all in one transaction. The
// rank status is read before it, so points moved by the tasks count in the outcome as well as the
// project's own.
Result<std::optional<AwardOutcome>> delete_project(db::Connection& c, const std::string& id) {
  TRY(get_project(c, id));
  const int64_t now = now_ms();
  const RankStatus before = TRY(current_rank_status(c, now));
  MilestoneSync sync;
  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    struct Row {
      std::string id, title;
    };
    std::vector<Row> tasks;
    {
      // The rows are collected first and the statement closed before the updates, because SQLite
      // does not define what a running SELECT returns once its table is changed on the same
      // connection.
      auto st = TRY(tx.conn().prepare("SELECT id, title FROM tasks WHERE project_id = ?1 AND deleted_at IS NULL"));
      TRY_VOID(st.bind(1, id));
      for (;;) {
        bool row = TRY(st.step());
        if (!row) break;
        tasks.push_back({TRY(col_text(st, 0)), TRY(col_text(st, 1))});
      }
    }
    for (const auto& t : tasks) {
      // Both marks carry the same instant: the restore of the project brings back exactly these.
      TRY_VOID(
          tx.conn().execute("UPDATE tasks SET deleted_at = ?2, deleted_by_project_at = ?2, "
                            "updated_at = ?2, rev = rev + 1, is_dirty = 1 WHERE id = ?1 AND deleted_at IS NULL",
                            t.id, now));
      TRY_VOID(log_change(tx, "task", t.id, "delete", std::nullopt, now));
      // Runs for each collected task, done or not, as the query above does not look at done_at.
      TRY_VOID(sync_task_award(tx, t.id, id, t.title, false, now));
    }
    std::vector<std::string> notes;
    {
      auto st = TRY(tx.conn().prepare("SELECT id FROM notes WHERE project_id = ?1 AND deleted_at IS NULL"));
      TRY_VOID(st.bind(1, id));
      for (;;) {
        bool row = TRY(st.step());
        if (!row) break;
        notes.push_back(TRY(col_text(st, 0)));
      }
    }
    for (const auto& n : notes) {
      // Notes outlive their project. SQL evaluates the right-hand sides against the old row, so
      // detached_project_id receives the project's id although project_id is cleared in the same
      // statement.
      TRY_VOID(
          tx.conn().execute("UPDATE notes SET detached_project_id = project_id, project_id = NULL, "
                            "updated_at = ?2, rev = rev + 1, is_dirty = 1 WHERE id = ?1",
                            n, now));
      TRY_VOID(log_change(tx, "note", n, "update", std::nullopt, now));
    }
    TRY_VOID(tx.conn().execute(
        "UPDATE projects SET deleted_at = ?2, updated_at = ?2, rev = rev + 1, is_dirty = 1 WHERE id = ?1", id, now));
    TRY_VOID(log_change(tx, "project", id, "delete", std::nullopt, now));
    // -1 lies below the 0 to 100 that projects store, so this differs from a live project at
    // progress 0. The 2 stands in for the project's own priority.
    sync = TRY(sync_project_awards(tx, id, -1, 2, now));
    return {};
  }));
  // finish_project_change would fail here, since get_project no longer finds the deleted row.
  return build_award_outcome(c, before, sync, now);
}

}  // namespace orvane::repo
