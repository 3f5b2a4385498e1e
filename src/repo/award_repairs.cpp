// The repairs of the award tables that start-up and the data commands run: the
// backfills of awards earned before they were kept, the rescoring after a change
// of the formula, the current season brought in line with its projects and tasks,
// and the awards re-filed under a new season length.
#include "repo/award_repairs.h"

#include <climits>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "repo/awards.h"
#include "repo/common.h"
#include "repo/meta.h"

namespace orvane::repo {

namespace {

// A sync_meta flag counts as set only when it holds exactly '1', and as not
// set only when that is known: a read that fails is an error, so the repair
// that the flag guards grants nothing instead of running again.
Result<bool> flag_set(db::Connection& c, std::string_view key) {
  auto st = TRY(c.prepare("SELECT value = '1' FROM sync_meta WHERE key = ?1"));
  TRY_VOID(st.bind(1, key));
  if (!TRY(st.step())) return false;
  return st.int64(0) == 1;
}

Status set_flag(db::Connection& c, std::string_view key) {
  return c.execute("INSERT INTO sync_meta (key, value) VALUES (?1, '1') ON CONFLICT (key) DO UPDATE SET value = '1'",
                   key);
}

// A live task that is done, as its award is granted.
struct DoneTask {
  std::string id, project_id, title;
  int64_t done_at;
};

Result<std::vector<DoneTask>> live_done_tasks(db::Connection& c) {
  std::vector<DoneTask> tasks;
  auto st = TRY(
      c.prepare("SELECT id, project_id, title, done_at FROM tasks WHERE deleted_at IS NULL AND done_at IS NOT NULL"));
  while (TRY(st.step())) tasks.push_back({st.text(0), st.text(1), st.text(2), st.int64(3)});
  return tasks;
}

// How bring_current_season_in_line treats the awards of the current season.
struct InLine {
  // When set, only these project and task awards may be revoked (those that
  // were filed in the current season before the call); otherwise any award of
  // the season.
  const std::set<std::string>* revocable_projects = nullptr;
  const std::set<std::string>* revocable_tasks = nullptr;
  // Only the live projects that hold an award of the season after the
  // revocations are synced; otherwise every live project.
  bool holders_only = false;
};

// Inside a transaction: removes the current season's awards whose project or
// task no longer qualifies, then syncs the live projects (at `now`) and every
// live done task at its own done time, so old work earns only in the season
// it was done in.
Status bring_current_season_in_line(db::Transaction& tx, int64_t now, const InLine& how) {
  db::Connection& conn = tx.conn();
  const int64_t season = season_key_of(now, season_months(conn));
  // Reads each list whole before the writes that follow it.
  auto ids = [&](const char* sql, const std::set<std::string>* allowed) -> Result<std::vector<std::string>> {
    auto st = TRY(conn.prepare(sql));
    TRY_VOID(st.bind(1, season));
    std::vector<std::string> out;
    while (TRY(st.step()))
      if (std::string id = st.text(0); !allowed || allowed->contains(id)) out.push_back(std::move(id));
    return out;
  };
  // Awards of the season whose project or task no longer earns them, projects first.
  struct Stale {
    const char* select;
    const char* remove;
    const char* entity;
    const std::set<std::string>* allowed;
  };
  const Stale stale[] = {
      {"SELECT a.id FROM project_awards a LEFT JOIN projects p ON p.id = a.project_id "
       "WHERE a.season = ?1 AND (p.id IS NULL OR p.deleted_at IS NOT NULL OR p.progress < a.milestone)",
       "DELETE FROM project_awards WHERE id = ?1", "award", how.revocable_projects},
      {"SELECT a.id FROM task_awards a LEFT JOIN tasks t ON t.id = a.task_id "
       "WHERE a.season = ?1 AND (t.id IS NULL OR t.deleted_at IS NOT NULL OR t.done_at IS NULL)",
       "DELETE FROM task_awards WHERE id = ?1", "task_award", how.revocable_tasks},
  };
  for (const Stale& kind : stale) {
    const auto found = TRY(ids(kind.select, kind.allowed));
    for (const auto& id : found) {
      TRY_VOID(conn.execute(kind.remove, id));
      TRY_VOID(log_change(tx, kind.entity, id, "delete", std::nullopt, now));
    }
  }
  struct Live {
    std::string id;
    int64_t progress, priority;
  };
  std::vector<Live> projects;
  {
    auto st = TRY(conn.prepare(
        how.holders_only ? "SELECT id, progress, priority FROM projects p WHERE deleted_at IS NULL AND EXISTS "
                           "(SELECT 1 FROM project_awards a WHERE a.project_id = p.id AND a.season = ?1)"
                         : "SELECT id, progress, priority FROM projects WHERE deleted_at IS NULL"));
    if (how.holders_only) TRY_VOID(st.bind(1, season));
    while (TRY(st.step())) projects.push_back({st.text(0), st.int64(1), st.int64(2)});
  }
  for (const auto& p : projects) TRY(sync_project_awards(tx, p.id, p.progress, p.priority, now));
  const auto tasks = TRY(live_done_tasks(conn));
  // The awards held, read once: nearly every done task holds its own, and a
  // look-up each would make every import and restore cost the whole table.
  std::unordered_set<std::string> held;
  {
    auto st = TRY(conn.prepare("SELECT task_id, season FROM task_awards"));
    while (TRY(st.step())) held.insert(st.text(0) + '\n' + std::to_string(st.int64(1)));
  }
  const int64_t months = season_months(conn);
  for (const auto& t : tasks) {
    if (held.contains(t.id + '\n' + std::to_string(season_key_of(t.done_at, months)))) continue;
    TRY_VOID(sync_task_award(tx, t.id, t.project_id, t.title, true, t.done_at));
  }
  return {};
}

}  // namespace

Status backfill_project_awards(db::Connection& c) {
  struct Live {
    std::string id;
    int64_t progress, priority;
  };
  std::vector<Live> projects;
  {
    auto st = TRY(c.prepare("SELECT id, progress, priority FROM projects WHERE deleted_at IS NULL"));
    while (TRY(st.step())) projects.push_back({st.text(0), st.int64(1), st.int64(2)});
  }
  const bool done_before = TRY(flag_set(c, "awards_backfilled"));
  const int64_t now = now_ms();
  const int64_t season = season_key_of(now, season_months(c));
  return db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    // Whether the project holds an award of the season; a question that
    // fails counts as no, so such a project is left as it is.
    auto holds = [&](const std::string& id) {
      auto yes = tx.conn().query_int_cached(
          "SELECT EXISTS (SELECT 1 FROM project_awards WHERE project_id = ?1 AND season = ?2)", id, season);
      return yes && *yes == 1;
    };
    for (const auto& p : projects)
      if (!done_before || holds(p.id)) TRY(sync_project_awards(tx, p.id, p.progress, p.priority, now));
    return set_flag(tx.conn(), "awards_backfilled");
  });
}

Status backfill_task_awards(db::Connection& c) {
  if (TRY(flag_set(c, "task_awards_backfilled"))) return {};
  const auto tasks = TRY(live_done_tasks(c));
  return db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    for (const auto& t : tasks) TRY_VOID(sync_task_award(tx, t.id, t.project_id, t.title, true, t.done_at));
    return set_flag(tx.conn(), "task_awards_backfilled");
  });
}

Result<int64_t> rescore_awards(db::Connection& c) {
  struct Row {
    std::string id;
    int64_t points;
  };
  std::vector<Row> projects, tasks;
  {
    auto st = TRY(c.prepare("SELECT id, milestone, priority, points FROM project_awards"));
    while (TRY(st.step())) {
      const int64_t want = milestone_points(st.int64(2), st.int64(1));
      if (st.int64(3) != want) projects.push_back({st.text(0), want});
    }
  }
  {
    auto st = TRY(c.prepare("SELECT id, points FROM task_awards"));
    while (TRY(st.step()))
      if (st.int64(1) != kTaskAwardPoints) tasks.push_back({st.text(0), kTaskAwardPoints});
  }
  const int64_t now = now_ms();
  if (projects.empty() && tasks.empty()) return int64_t{0};
  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    for (const auto& r : projects) {
      TRY_VOID(tx.conn().execute("UPDATE project_awards SET points = ?2, rev = rev + 1, is_dirty = 1 WHERE id = ?1",
                                 r.id, r.points));
      TRY_VOID(log_change(tx, "award", r.id, "update", std::nullopt, now));
    }
    for (const auto& r : tasks) {
      TRY_VOID(tx.conn().execute("UPDATE task_awards SET points = ?2, rev = rev + 1, is_dirty = 1 WHERE id = ?1", r.id,
                                 r.points));
      TRY_VOID(log_change(tx, "task_award", r.id, "update", std::nullopt, now));
    }
    return {};
  }));
  return static_cast<int64_t>(projects.size() + tasks.size());
}

Status cleanup_season_awards(db::Connection& c) {
  const int64_t now = now_ms();
  TRY_VOID(
      db::with_transaction(c, [&](db::Transaction& tx) { return bring_current_season_in_line(tx, now, InLine{}); }));
  TRY(rescore_awards(c));
  return {};
}

// ------------------------------------------------------------ season length

Result<RankStatus> set_season_months(db::Connection& c, int64_t months) {
  const int64_t len = normalize_season_months(months);
  const int64_t now = now_ms();
  const int64_t season_before = season_key_of(now, season_months(c));

  struct Planned {
    std::string id;
    int64_t old_season, new_season;
  };
  struct Plan {
    std::vector<std::string> duplicates;
    std::vector<Planned> keep;
    // Kept awards filed in the current season before the change: the only
    // ones the change may revoke, so earlier seasons keep their points.
    std::set<std::string> current_before;
  };
  // Walks the awards oldest first: the first of those that share a key under
  // the new length stays, the later ones are duplicates.
  auto plan = [&](const char* sql, bool with_milestone) -> Result<Plan> {
    Plan out;
    std::set<std::tuple<std::string, int64_t, int64_t>> kept;
    auto st = TRY(c.prepare(sql));
    while (TRY(st.step())) {
      const std::string id = st.text(0);
      const std::string owner = st.text(1);
      const int64_t milestone = with_milestone ? st.int64(2) : 0;
      const int64_t old_season = st.int64(with_milestone ? 3 : 2);
      const int64_t awarded_at = st.int64(with_milestone ? 4 : 3);
      const int64_t new_season = season_key_of(awarded_at, len);
      if (kept.emplace(owner, milestone, new_season).second) {
        out.keep.push_back({id, old_season, new_season});
        if (old_season == season_before) out.current_before.insert(id);
      } else {
        out.duplicates.push_back(id);
      }
    }
    return out;
  };
  const Plan projects = TRY(plan(
      "SELECT id, project_id, milestone, season, awarded_at FROM project_awards ORDER BY awarded_at, rowid", true));
  const Plan tasks =
      TRY(plan("SELECT id, task_id, season, awarded_at FROM task_awards ORDER BY awarded_at, rowid", false));

  // Moves that keep the unique keys satisfied at every step: duplicates go
  // first, the moving rows are parked on distinct values below every real key,
  // then take their new seasons.
  auto refile = [&](db::Transaction& tx, const Plan& p, const char* table, std::string_view entity,
                    int64_t parking) -> Status {
    db::Connection& conn = tx.conn();
    for (const auto& id : p.duplicates) {
      TRY_VOID(conn.execute(std::string("DELETE FROM ") + table + " WHERE id = ?1", id));
      TRY_VOID(log_change(tx, entity, id, "delete", std::nullopt, now));
    }
    for (std::size_t k = 0; k < p.keep.size(); ++k) {
      const auto& m = p.keep[k];
      if (m.old_season == m.new_season) continue;
      TRY_VOID(conn.execute(std::string("UPDATE ") + table + " SET season = ?2 WHERE id = ?1", m.id,
                            parking + static_cast<int64_t>(k)));
    }
    for (const auto& m : p.keep) {
      if (m.old_season == m.new_season) continue;
      TRY_VOID(
          conn.execute(std::string("UPDATE ") + table + " SET season = ?2, rev = rev + 1, is_dirty = 1 WHERE id = ?1",
                       m.id, m.new_season));
      TRY_VOID(log_change(tx, entity, m.id, "update", std::nullopt, now));
    }
    return {};
  };

  TRY_VOID(db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    db::Connection& conn = tx.conn();
    TRY_VOID(
        conn.execute("INSERT INTO settings (key, value, updated_at) VALUES ('seasonMonths', ?1, ?2) "
                     "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                     std::to_string(len), now));
    TRY_VOID(refile(tx, projects, "project_awards", "award", INT64_MIN));
    TRY_VOID(refile(tx, tasks, "task_awards", "task_award", -(int64_t{1} << 62)));
    TRY_VOID(bring_current_season_in_line(
        tx, now, InLine{&projects.current_before, &tasks.current_before, /*holders_only=*/true}));
    return {};
  }));
  return current_rank_status(c);
}

}  // namespace orvane::repo
