// The records that cross the command interface: what the repository answers
// and what the commands hand to it. Plain values, no JSON: the command layer
// encodes them (camelCase keys, fields in the order written here).
//
// Times are int64_t milliseconds since the Unix epoch (UTC); day-level dates
// are the instant of local noon of that day. std::optional marks a field that
// may hold nothing (written as null).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::repo {

// ---------------------------------------------------------------- results

struct Category {
  std::string id;     // UUID v7
  std::string scope;  // "project" or "note"
  std::string name;
  std::string color;  // e.g. "#6c8cff"
  std::optional<std::string> icon;
  int64_t sort_order = 0;  // position among the categories of its scope
  int64_t created_at = 0;  // ms since epoch
  int64_t updated_at = 0;  // ms since epoch
  int64_t item_count = 0;  // live projects (scope project) or live notes (scope note)
};

struct Project {
  std::string id;
  std::optional<std::string> category_id;
  std::string name;
  std::optional<std::string> description;
  std::string status;                   // idea, planning, active, paused, released, dropped
  int64_t priority = 2;                 // 1 high, 2 medium, 3 low
  int64_t progress = 0;                 // percent, 0..100
  std::optional<std::string> repo_url;  // repository URL or local folder path
  std::optional<std::string> store_url;
  std::optional<int64_t> started_at;    // ms since epoch; local noon for a picked day
  std::optional<int64_t> due_at;        // ms since epoch; local noon for a picked day
  std::optional<int64_t> archived_at;   // ms since epoch; none while not archived
  std::optional<int64_t> completed_at;  // ms since epoch; none below 100 %
  int64_t created_at = 0;               // ms since epoch
  int64_t updated_at = 0;               // ms since epoch
  int64_t task_total = 0;               // live tasks
  int64_t task_done = 0;                // live tasks that are done
  int64_t note_count = 0;               // live notes attached
};

struct Task {
  std::string id;
  std::string project_id;
  std::string title;
  std::optional<int64_t> done_at;         // ms since epoch; none while open
  std::optional<int64_t> due_at;          // ms since epoch
  int64_t sort_order = 0;                 // position in the project's list
  std::string board_column;               // "todo", "doing" or "done"
  std::optional<std::string> recurrence;  // daily, weekly, biweekly, monthly; none when not recurring
  int64_t created_at = 0;                 // ms since epoch
  int64_t updated_at = 0;                 // ms since epoch
};

struct Note {
  std::string id;
  std::optional<std::string> category_id;
  std::optional<std::string> project_id;
  std::string title;  // possibly empty
  std::string body;   // Markdown, possibly empty
  bool is_pinned = false;
  bool is_journal = false;             // the daily journal note of its day
  std::optional<int64_t> note_date;    // ms since epoch of local noon of the note's day
  std::optional<int64_t> archived_at;  // ms since epoch
  int64_t rev = 0;                     // local revision; comes back as expectedRev
  int64_t created_at = 0;              // ms since epoch
  int64_t updated_at = 0;              // ms since epoch
};

struct NoteListItem {
  std::string id;
  std::optional<std::string> category_id;
  std::optional<std::string> project_id;
  std::string title;
  std::string snippet;  // first 200 characters of the body, CR/LF as spaces
  bool is_pinned = false;
  std::optional<int64_t> note_date;    // ms since epoch of local noon
  std::optional<int64_t> archived_at;  // ms since epoch
  int64_t updated_at = 0;              // ms since epoch
};

template <class T>
struct Page {
  std::vector<T> items;  // the requested window, in list order
  int64_t total = 0;     // all matching records, whatever offset and limit
};

// ---------------------------------------------------- rewards, ranks, seasons

struct RankStatus {
  int64_t season = 0;          // local year * 100 + season number (1-based)
  std::string season_label;    // "2026 · kỳ 1 (T1–T3)", or the year alone for 12 months
  int64_t season_months = 12;  // 3, 4, 6, 9 or 12
  std::optional<int64_t>
      season_end;  // ms since epoch of local midnight of the next season; none when that time is skipped/ambiguous
  int64_t days_left = 0;                  // whole days to season_end; 0 when season_end is none
  bool ending_soon = false;               // days_left < 16
  int64_t points = 0;                     // season points, >= 0
  int64_t index = 0;                      // 0..23
  std::string tier;                       // "Đồng" .. "Chúa Tể"
  int64_t tier_index = 0;                 // index / 3
  int64_t division = 1;                   // index % 3 + 1
  std::string label;                      // tier + " " + division
  int64_t points_into_rank = 0;           // 0 at the top rank
  std::optional<int64_t> step;            // none at the top rank
  std::optional<int64_t> points_to_next;  // none at the top rank
  std::optional<std::string> next_label;  // none at the top rank
  bool is_max = false;                    // index 23
};

// What one change did to points and rank. Commands answer "no outcome"
// (std::optional empty) when points stayed the same and no milestone moved.
struct AwardOutcome {
  int64_t points = 0;                        // season points after minus before
  std::vector<int64_t> milestones;           // percentages granted (20..100); empty for a task change
  std::vector<int64_t> revoked;              // percentages taken back
  RankStatus rank;                           // after the change
  std::optional<std::string> promoted_from;  // label before, when the index rose
  std::optional<std::string> demoted_from;   // label before, when the index fell
};

struct AwardItem {
  std::string id;
  std::string project_id;
  std::string project_name;          // stored name, else the live project's, else empty
  std::string kind;                  // "milestone" or "task"
  std::string label;                 // empty for a milestone; the task title for a task award
  std::optional<int64_t> milestone;  // percentage; none for a task award
  int64_t points = 0;
  int64_t season = 0;      // season key
  int64_t awarded_at = 0;  // ms since epoch
};

struct SeasonSummary {
  int64_t season = 0;        // season key
  std::string season_label;  // formed with the current season length
  int64_t points = 0;
  int64_t awards = 0;    // number of awards
  int64_t projects = 0;  // distinct projects among them
  std::string label;     // rank label that `points` reaches
  bool is_current = false;
};

struct SeasonProjectStat {
  std::string project_id;
  std::string project_name;  // live name, else stored with its latest award, else empty
  int64_t points = 0;
  int64_t awards = 0;
  int64_t last_awarded_at = 0;  // ms since epoch
};

struct SeasonDetail {
  SeasonSummary summary;
  std::vector<SeasonProjectStat> projects;  // most points first, ties by latest award first
};

struct Streak {
  int64_t current = 0;  // consecutive local days ending today (or yesterday)
  int64_t longest = 0;
  bool today_active = false;
};

struct Goal {
  std::string id;
  std::string kind;            // "week" or "month"
  int64_t target_points = 0;   // 1..1,000,000
  int64_t current_points = 0;  // points awarded within the current period
  int64_t period_start = 0;    // ms since epoch: local Monday 00:00 or the 1st 00:00
  int64_t period_end = 0;      // ms since epoch: start of the next period
  bool achieved = false;       // current_points >= target_points
  int64_t created_at = 0;      // ms since epoch
  int64_t updated_at = 0;      // ms since epoch
};

struct AchievementProgress {
  std::string id;                      // e.g. "first_project"
  std::optional<int64_t> unlocked_at;  // ms since epoch; none while locked
  int64_t progress = 0;                // capped at target
  int64_t target = 0;
};

// ------------------------------------------------------------- other results

struct ProjectWithReward {
  Project project;
  std::optional<AwardOutcome> reward;
};

struct TaskWithReward {
  Task task;
  std::optional<AwardOutcome> reward;
};

struct CalendarItem {
  std::string kind;  // "project", "task" or "note"
  std::string id;
  std::string title;  // note: title, or first 60 characters of the body
  int64_t at = 0;     // ms since epoch: due date, or a note's day
  bool done = false;  // always false for a note
};

struct TrashItem {
  std::string entity;  // "project", "note" or "category"
  std::string id;
  std::string label;
  int64_t deleted_at = 0;  // ms since epoch
};

// What emptying the trash removes, by kind; the tasks count those of trashed
// projects too, which the trash list does not show.
struct TrashCounts {
  int64_t projects = 0, notes = 0, categories = 0, tasks = 0;
};

struct GitStatus {
  std::string branch;  // "HEAD" when the head cannot be read
  int64_t ahead = 0;
  int64_t behind = 0;
  int64_t dirty_files = 0;                // entries of the status list
  std::string last_commit_message;        // trimmed; empty when none
  std::optional<int64_t> last_commit_at;  // ms since epoch
};

struct DbInfo {
  std::string path;        // the database file
  int64_t size_bytes = 0;  // 0 when it cannot be read
  int64_t projects = 0;    // live projects
  int64_t notes = 0;       // live notes
};

struct ImportResult {
  int64_t projects = 0;
  int64_t tasks = 0;
  int64_t notes = 0;
};

struct SyncStatus {
  std::string device_id;
  int64_t pending_changes = 0;            // change-log rows not yet synchronised
  std::optional<int64_t> last_synced_at;  // ms since epoch
  std::optional<std::string> endpoint;
};

// ------------------------------------------------------------------- inputs
// Decoding checks kinds only; every content check belongs to the operation.

struct CategoryInput {
  std::string scope;  // "project" or "note"
  std::string name;
  std::optional<std::string> color;
  std::optional<std::string> icon;
  std::optional<int64_t> sort_order;
};

struct ProjectInput {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> category_id;
  std::optional<std::string> status;
  std::optional<int64_t> priority;  // 1 high, 2 medium, 3 low
  std::optional<int64_t> progress;  // percent
  std::optional<std::string> repo_url;
  std::optional<std::string> store_url;
  std::optional<int64_t> started_at;  // ms since epoch
  std::optional<int64_t> due_at;      // ms since epoch
};

struct ProjectFilter {
  std::optional<std::string> category_id;
  std::optional<std::string> status;
  std::optional<std::string> query;  // search text for name and description
  bool include_archived = false;
  bool incomplete_only = false;
  bool uncategorized_only = false;
};

struct TaskInput {
  std::string title;
  std::optional<int64_t> due_at;          // ms since epoch
  std::optional<std::string> recurrence;  // daily, weekly, biweekly, monthly, or empty
};

struct NoteInput {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> category_id;
  std::optional<std::string> project_id;
  std::optional<int64_t> note_date;  // ms since epoch of local noon
  std::optional<bool> is_pinned;
  std::optional<int64_t> expected_rev;  // revision the editor last loaded
};

struct NoteFilter {
  std::optional<std::string> category_id;
  std::optional<std::string> project_id;
  std::optional<std::string> query;  // full-text search
  std::optional<int64_t> from_date;  // ms since epoch; note day at or after
  std::optional<int64_t> to_date;    // ms since epoch; note day before
  bool pinned_only = false;
  bool include_archived = false;
  bool uncategorized_only = false;
};

}  // namespace orvane::repo
