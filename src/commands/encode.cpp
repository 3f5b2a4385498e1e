// The writers of the result records. nlohmann's ordered_json keeps the keys
// in the order they are added, which is the records' field order.
#include "commands/encode.h"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "repo/records.h"

namespace orvane::commands {
namespace {

using oj = nlohmann::ordered_json;
using namespace orvane::repo;

// Declared up front so the templates below find every writer.
oj to_oj(bool v);
oj to_oj(int64_t v);
oj to_oj(const std::string& v);
oj to_oj(const SettingsMap& m);
oj to_oj(const Category&);
oj to_oj(const Project&);
oj to_oj(const Task&);
oj to_oj(const Note&);
oj to_oj(const NoteListItem&);
oj to_oj(const RankStatus&);
oj to_oj(const AwardOutcome&);
oj to_oj(const AwardItem&);
oj to_oj(const SeasonSummary&);
oj to_oj(const SeasonProjectStat&);
oj to_oj(const SeasonDetail&);
oj to_oj(const Streak&);
oj to_oj(const Goal&);
oj to_oj(const AchievementProgress&);
oj to_oj(const ProjectWithReward&);
oj to_oj(const TaskWithReward&);
oj to_oj(const CalendarItem&);
oj to_oj(const TrashItem&);
oj to_oj(const GitStatus&);
oj to_oj(const DbInfo&);
oj to_oj(const ImportResult&);
oj to_oj(const SyncStatus&);
template <class T>
oj to_oj(const std::optional<T>& v);
template <class T>
oj to_oj(const std::vector<T>& v);
template <class T>
oj to_oj(const Page<T>& p);

oj to_oj(bool v) { return v; }
oj to_oj(int64_t v) { return v; }
oj to_oj(const std::string& v) { return v; }

template <class T>
oj to_oj(const std::optional<T>& v) {
  if (!v) return nullptr;
  return to_oj(*v);
}

template <class T>
oj to_oj(const std::vector<T>& v) {
  oj a = oj::array();
  for (const auto& e : v) a.push_back(to_oj(e));
  return a;
}

oj to_oj(const SettingsMap& m) {
  oj o = oj::object();
  for (const auto& [k, v] : m) o[k] = v;
  return o;
}

oj to_oj(const Category& c) {
  return {{"id", c.id},           {"scope", c.scope},         {"name", c.name},
          {"color", c.color},     {"icon", to_oj(c.icon)},    {"sortOrder", c.sort_order},
          {"createdAt", c.created_at}, {"updatedAt", c.updated_at}, {"itemCount", c.item_count}};
}

oj to_oj(const Project& p) {
  return {{"id", p.id},
          {"categoryId", to_oj(p.category_id)},
          {"name", p.name},
          {"description", to_oj(p.description)},
          {"status", p.status},
          {"priority", p.priority},
          {"progress", p.progress},
          {"repoUrl", to_oj(p.repo_url)},
          {"storeUrl", to_oj(p.store_url)},
          {"startedAt", to_oj(p.started_at)},
          {"dueAt", to_oj(p.due_at)},
          {"archivedAt", to_oj(p.archived_at)},
          {"completedAt", to_oj(p.completed_at)},
          {"createdAt", p.created_at},
          {"updatedAt", p.updated_at},
          {"taskTotal", p.task_total},
          {"taskDone", p.task_done},
          {"noteCount", p.note_count}};
}

oj to_oj(const Task& t) {
  return {{"id", t.id},
          {"projectId", t.project_id},
          {"title", t.title},
          {"doneAt", to_oj(t.done_at)},
          {"dueAt", to_oj(t.due_at)},
          {"sortOrder", t.sort_order},
          {"boardColumn", t.board_column},
          {"recurrence", to_oj(t.recurrence)},
          {"createdAt", t.created_at},
          {"updatedAt", t.updated_at}};
}

oj to_oj(const Note& n) {
  return {{"id", n.id},
          {"categoryId", to_oj(n.category_id)},
          {"projectId", to_oj(n.project_id)},
          {"title", n.title},
          {"body", n.body},
          {"isPinned", n.is_pinned},
          {"isJournal", n.is_journal},
          {"noteDate", to_oj(n.note_date)},
          {"archivedAt", to_oj(n.archived_at)},
          {"rev", n.rev},
          {"createdAt", n.created_at},
          {"updatedAt", n.updated_at}};
}

oj to_oj(const NoteListItem& n) {
  return {{"id", n.id},
          {"categoryId", to_oj(n.category_id)},
          {"projectId", to_oj(n.project_id)},
          {"title", n.title},
          {"snippet", n.snippet},
          {"isPinned", n.is_pinned},
          {"noteDate", to_oj(n.note_date)},
          {"archivedAt", to_oj(n.archived_at)},
          {"updatedAt", n.updated_at}};
}

template <class T>
oj to_oj(const Page<T>& p) {
  return {{"items", to_oj(p.items)}, {"total", p.total}};
}

oj to_oj(const RankStatus& r) {
  return {{"season", r.season},
          {"seasonLabel", r.season_label},
          {"seasonMonths", r.season_months},
          {"seasonEnd", to_oj(r.season_end)},
          {"daysLeft", r.days_left},
          {"endingSoon", r.ending_soon},
          {"points", r.points},
          {"index", r.index},
          {"tier", r.tier},
          {"tierIndex", r.tier_index},
          {"division", r.division},
          {"label", r.label},
          {"pointsIntoRank", r.points_into_rank},
          {"step", to_oj(r.step)},
          {"pointsToNext", to_oj(r.points_to_next)},
          {"nextLabel", to_oj(r.next_label)},
          {"isMax", r.is_max}};
}

oj to_oj(const AwardOutcome& a) {
  return {{"points", a.points},
          {"milestones", to_oj(a.milestones)},
          {"revoked", to_oj(a.revoked)},
          {"rank", to_oj(a.rank)},
          {"promotedFrom", to_oj(a.promoted_from)},
          {"demotedFrom", to_oj(a.demoted_from)}};
}

oj to_oj(const AwardItem& a) {
  return {{"id", a.id},          {"projectId", a.project_id}, {"projectName", a.project_name},
          {"kind", a.kind},      {"label", a.label},          {"milestone", to_oj(a.milestone)},
          {"points", a.points},  {"season", a.season},        {"awardedAt", a.awarded_at}};
}

oj to_oj(const SeasonSummary& s) {
  return {{"season", s.season}, {"seasonLabel", s.season_label}, {"points", s.points}, {"awards", s.awards},
          {"projects", s.projects}, {"label", s.label}, {"isCurrent", s.is_current}};
}

oj to_oj(const SeasonProjectStat& s) {
  return {{"projectId", s.project_id}, {"projectName", s.project_name}, {"points", s.points},
          {"awards", s.awards}, {"lastAwardedAt", s.last_awarded_at}};
}

oj to_oj(const SeasonDetail& d) { return {{"summary", to_oj(d.summary)}, {"projects", to_oj(d.projects)}}; }

oj to_oj(const Streak& s) {
  return {{"current", s.current}, {"longest", s.longest}, {"todayActive", s.today_active}};
}

oj to_oj(const Goal& g) {
  return {{"id", g.id},
          {"kind", g.kind},
          {"targetPoints", g.target_points},
          {"currentPoints", g.current_points},
          {"periodStart", g.period_start},
          {"periodEnd", g.period_end},
          {"achieved", g.achieved},
          {"createdAt", g.created_at},
          {"updatedAt", g.updated_at}};
}

oj to_oj(const AchievementProgress& a) {
  return {{"id", a.id}, {"unlockedAt", to_oj(a.unlocked_at)}, {"progress", a.progress}, {"target", a.target}};
}

oj to_oj(const ProjectWithReward& p) { return {{"project", to_oj(p.project)}, {"reward", to_oj(p.reward)}}; }
oj to_oj(const TaskWithReward& t) { return {{"task", to_oj(t.task)}, {"reward", to_oj(t.reward)}}; }

oj to_oj(const CalendarItem& c) {
  return {{"kind", c.kind}, {"id", c.id}, {"title", c.title}, {"at", c.at}, {"done", c.done}};
}

oj to_oj(const TrashItem& t) {
  return {{"entity", t.entity}, {"id", t.id}, {"label", t.label}, {"deletedAt", t.deleted_at}};
}

oj to_oj(const GitStatus& g) {
  return {{"branch", g.branch},
          {"ahead", g.ahead},
          {"behind", g.behind},
          {"dirtyFiles", g.dirty_files},
          {"lastCommitMessage", g.last_commit_message},
          {"lastCommitAt", to_oj(g.last_commit_at)}};
}

oj to_oj(const DbInfo& d) {
  return {{"path", d.path}, {"sizeBytes", d.size_bytes}, {"projects", d.projects}, {"notes", d.notes}};
}

oj to_oj(const ImportResult& r) { return {{"projects", r.projects}, {"tasks", r.tasks}, {"notes", r.notes}}; }

oj to_oj(const SyncStatus& s) {
  return {{"deviceId", s.device_id},
          {"pendingChanges", s.pending_changes},
          {"lastSyncedAt", to_oj(s.last_synced_at)},
          {"endpoint", to_oj(s.endpoint)}};
}

}  // namespace

template <class T>
std::string encode(const T& value) {
  return to_oj(value).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

#define ORVANE_ENCODE(...) template std::string encode<__VA_ARGS__>(const __VA_ARGS__&);
ORVANE_ENCODE(bool)
ORVANE_ENCODE(int64_t)
ORVANE_ENCODE(std::string)
ORVANE_ENCODE(std::optional<std::string>)
ORVANE_ENCODE(std::vector<int64_t>)
ORVANE_ENCODE(SettingsMap)
ORVANE_ENCODE(Category)
ORVANE_ENCODE(std::vector<Category>)
ORVANE_ENCODE(Project)
ORVANE_ENCODE(std::vector<Project>)
ORVANE_ENCODE(Page<Project>)
ORVANE_ENCODE(ProjectWithReward)
ORVANE_ENCODE(std::optional<GitStatus>)
ORVANE_ENCODE(GitStatus)
ORVANE_ENCODE(Task)
ORVANE_ENCODE(std::vector<Task>)
ORVANE_ENCODE(TaskWithReward)
ORVANE_ENCODE(AwardOutcome)
ORVANE_ENCODE(std::optional<AwardOutcome>)
ORVANE_ENCODE(Note)
ORVANE_ENCODE(NoteListItem)
ORVANE_ENCODE(std::vector<NoteListItem>)
ORVANE_ENCODE(Page<NoteListItem>)
ORVANE_ENCODE(TrashItem)
ORVANE_ENCODE(std::vector<TrashItem>)
ORVANE_ENCODE(SyncStatus)
ORVANE_ENCODE(RankStatus)
ORVANE_ENCODE(Streak)
ORVANE_ENCODE(AwardItem)
ORVANE_ENCODE(std::vector<AwardItem>)
ORVANE_ENCODE(SeasonSummary)
ORVANE_ENCODE(std::vector<SeasonSummary>)
ORVANE_ENCODE(SeasonDetail)
ORVANE_ENCODE(Goal)
ORVANE_ENCODE(std::vector<Goal>)
ORVANE_ENCODE(AchievementProgress)
ORVANE_ENCODE(std::vector<AchievementProgress>)
ORVANE_ENCODE(CalendarItem)
ORVANE_ENCODE(std::vector<CalendarItem>)
ORVANE_ENCODE(DbInfo)
ORVANE_ENCODE(ImportResult)
#undef ORVANE_ENCODE

}  // namespace orvane::commands
