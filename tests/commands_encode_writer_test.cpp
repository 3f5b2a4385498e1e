// The direct writer against nlohmann's own dump: text escaping over a table of
// awkward strings, and whole records compared with the tree-built encoding
// the writer replaced (kept here only as the reference).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/encode.h"
#include "repo/records.h"

namespace orvane::commands {
namespace {

// ---------------------------------------------------- the tree-built reference
namespace reference {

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
// The templates must be declared before their first use because an unqualified call on a
// std::optional or std::vector is looked up where the template is defined, plus in the namespaces
// of its arguments. Those are std and the records' namespace, not this one, so a writer declared
// later would not be found for a nested list or optional.
template <class T>
oj to_oj(const std::optional<T>& v);
template <class T>
oj to_oj(const std::vector<T>& v);
template <class T>
oj to_oj(const Page<T>& p);

oj to_oj(bool v) { return v; }
oj to_oj(int64_t v) { return v; }
// The bytes are stored as they are, even when they are not valid UTF-8; replacement happens later,
// in dump.
oj to_oj(const std::string& v) { return v; }

template <class T>
oj to_oj(const std::optional<T>& v) {
  // nullptr becomes a JSON null, so the key stays in the enclosing object with a null value
  // instead of disappearing.
  if (!v) return nullptr;
  return to_oj(*v);
}

template <class T>
oj to_oj(const std::vector<T>& v) {
  // Starting from an explicit array matters for an empty vector: a default-constructed value is
  // null, and without any push_back it would be dumped as null instead of [].
  oj a = oj::array();
  for (const auto& e : v) a.push_back(to_oj(e));
  return a;
}

oj to_oj(const SettingsMap& m) {
  // An explicit object for the same reason as the explicit array: an empty map must give {} and
  // not null.
  oj o = oj::object();
  // ordered_json keeps insertion order, so the keys come out in the order the map iterates them.
  for (const auto& [k, v] : m) o[k] = v;
  return o;
}

// nlohmann turns a braced list into an object when each element is a pair that starts with a
// string. With ordered_json the pairs keep their order, so the order of these lines is the key
// order the direct writer must match. Optional fields go through to_oj to become null when empty;
// plain ones convert by themselves. The record writers below work the same way.
oj to_oj(const Category& c) {
  return {{"id", c.id},
          {"scope", c.scope},
          {"name", c.name},
          {"color", c.color},
          {"icon", to_oj(c.icon)},
          {"sortOrder", c.sort_order},
          {"createdAt", c.created_at},
          {"updatedAt", c.updated_at},
          {"itemCount", c.item_count}};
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

// Not a shortened Note: it carries a snippet in place of the body and has no isJournal, rev or
// createdAt key.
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

// total is copied from the page and is independent of how many items the page holds.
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

// The pairs are laid out in columns but are read across each row: points, milestones, revoked,
// rank, promotedFrom, demotedFrom. The same goes for AwardItem and SeasonSummary below.
oj to_oj(const AwardOutcome& a) {
  return {{"points", a.points},    {"milestones", to_oj(a.milestones)},      {"revoked", to_oj(a.revoked)},
          {"rank", to_oj(a.rank)}, {"promotedFrom", to_oj(a.promoted_from)}, {"demotedFrom", to_oj(a.demoted_from)}};
}

oj to_oj(const AwardItem& a) {
  return {{"id", a.id},         {"projectId", a.project_id}, {"projectName", a.project_name},
          {"kind", a.kind},     {"label", a.label},          {"milestone", to_oj(a.milestone)},
          {"points", a.points}, {"season", a.season},        {"awardedAt", a.awarded_at}};
}

oj to_oj(const SeasonSummary& s) {
  return {{"season", s.season},       {"seasonLabel", s.season_label}, {"points", s.points},
          {"awards", s.awards},       {"projects", s.projects},        {"label", s.label},
          {"isCurrent", s.is_current}};
}

oj to_oj(const SeasonProjectStat& s) {
  return {{"projectId", s.project_id},
          {"projectName", s.project_name},
          {"points", s.points},
          {"awards", s.awards},
          {"lastAwardedAt", s.last_awarded_at}};
}

oj to_oj(const SeasonDetail& d) { return {{"summary", to_oj(d.summary)}, {"projects", to_oj(d.projects)}}; }

oj to_oj(const Streak& s) { return {{"current", s.current}, {"longest", s.longest}, {"todayActive", s.today_active}}; }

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

// reward is optional in both wrappers, so a change without a reward still has the key, with null.
oj to_oj(const ProjectWithReward& p) { return {{"project", to_oj(p.project)}, {"reward", to_oj(p.reward)}}; }
oj to_oj(const TaskWithReward& t) { return {{"task", to_oj(t.task)}, {"reward", to_oj(t.reward)}}; }

oj to_oj(const CalendarItem& c) {
  return {{"kind", c.kind}, {"id", c.id}, {"title", c.title}, {"at", c.at}, {"done", c.done}};
}

oj to_oj(const TrashItem& t) {
  return {{"entity", t.entity}, {"id", t.id}, {"label", t.label}, {"deletedAt", t.deleted_at}};
}

// The commit message is plain text and the commit time is optional, so a record without a commit
// can hold an empty string beside a null time.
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

template <class T>
std::string encode(const T& value) {
  return to_oj(value).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace reference

// Takes the same dump options as the reference encoder. Plain json is enough here because a single
// string has no keys to order.
std::string nlohmann_dump(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The position of a string matters as well as its content: the record test uses it as the number
// k, whose parity decides which optional fields are filled. Inserting an entry in the middle
// therefore changes the variant that the later strings are tested with.
std::vector<std::string> awkward_strings() {
  // Strings holding a NUL are built with an explicit length, since a conversion from a bare
  // literal stops at the first NUL. Some literals are split so that a following a or b is not read
  // as part of the hex escape before it.
  std::vector<std::string> v = {
      "",
      "plain",
      "\"",
      "\\",
      "a\"b\\c",
      "\\\"\\\"",
      std::string(1, '\0'),
      std::string("a\0b", 3),
      "\x7f",
      "/",
      "Tiếng Việt có dấu: Đồng, Chúa Tể",
      "日本語 · 한국어 · العربية",
      "😀 emoji \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
      "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF",  // edges of each length
      "\xEF\xBF\xBD",                                                  // U+FFFD itself
      // Invalid UTF-8: lone continuation, bad lead bytes, overlongs,
      // surrogates, past U+10FFFF, sequences cut short mid-text and at the end.
      "\x80",
      "a\xff"
      "b",
      "\xc0\xaf",
      "\xc1\xbf",
      "\xe0\x80\xaf",
      "\xed\xa0\x80",
      "\xed\xbf\xbf x",
      "\xf4\x90\x80\x80",
      "\xf5\x80\x80\x80",
      "\xf8\x88\x80\x80\x80",
      "\xe1\x80",
      "\xe1\x80"
      "a",
      "\xe1\x80\xe1\x80\x80",
      "\xf0\x9f\x98",
      "\xf0\x9f\x98"
      "\"",
      "\xc3",
      "x\xc3\xc3\xa9y",
      "\xfe\xff\xfe",
      "\xe2\x82\n\x01",
  };
  // Each control character is tested alone and then all 32 in a row, with 0x7f after them, which
  // must come out unescaped directly behind a run of escapes.
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) {
    v.push_back(std::string(1, static_cast<char>(c)));
    all_controls.push_back(static_cast<char>(c));
  }
  v.push_back(all_controls + "\x7f");
  std::string every_byte;
  // In ascending order no high byte completes a sequence: 0x80 to 0xBF have no lead byte before
  // them, and each byte from 0xC0 on is followed by another such byte or by the end. The whole
  // upper half is thus invalid, right after 128 valid ASCII bytes.
  for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  v.push_back(every_byte);
  return v;
}

TEST(CommandsEncodeWriter, TextEscapingMatchesNlohmann) {
  for (const auto& s : awkward_strings()) {
    // A fresh buffer for each string, because append_json_string adds to what it is given.
    std::string got;
    append_json_string(got, s);
    // PrintToString shows unprintable bytes in escaped form, so a failing input can be identified
    // from the log.
    EXPECT_EQ(got, nlohmann_dump(s)) << "input bytes: " << testing::PrintToString(s);
    // Ties the public encode for strings to the appending function, so both entry points are held
    // to the same reference.
    EXPECT_EQ(encode(s), got);
  }
}

// Appending keeps what the buffer already holds.
TEST(CommandsEncodeWriter, AppendsAfterExistingText) {
  // The prefix is an unfinished array on purpose: the result must be the prefix plus one quoted
  // string, with nothing closed or separated on the caller's behalf. The invalid byte comes last,
  // so the closing quote must still follow its replacement.
  std::string out = "[1,";
  append_json_string(out, "\t\xff");
  EXPECT_EQ(out, "[1,\"\\t\xEF\xBF\xBD\"");
}

using namespace orvane::repo;

// One record of every kind with `s` in each text field; `k` varies the
// numbers, the booleans and which optional fields are empty.
template <class F>
void for_each_record(const std::string& s, int64_t k, F&& check) {
  // The parity sets text and number optionals the opposite way round, so a record that has both
  // shows null and a value together. With k = 3 the text is present and the numbers are null; with
  // k = 4 the text is null and the numbers are 4000. With k = 0 the number is present and zero,
  // which must print as 0 and not as null.
  const bool odd = k % 2 != 0;
  auto opt_s = odd ? std::optional<std::string>(s) : std::nullopt;
  auto opt_i = odd ? std::nullopt : std::optional<int64_t>(k * 1000);

  // Filled by position, like the other records here, so the order must follow the struct's
  // members. The label appends " 2", which puts more text right after s; when s ends in a sequence
  // cut short, the writer has to recover in the middle of a string.
  RankStatus rank{202601 + k, s, 3, opt_i, k, odd, k * 7, k, s, k, k + 1, s + " 2", k, opt_i, opt_i, opt_s, !odd};
  AwardOutcome outcome{-k, {20, 40}, odd ? std::vector<int64_t>{} : std::vector<int64_t>{80}, rank, opt_s, opt_s};
  Project project{s, opt_s, s, opt_s, s, k, k * 10, opt_s, opt_s, opt_i, opt_i, opt_i, opt_i, k, k + 1, k, k, k};
  // k starts at 0 and grows, so neither sum can overflow, and the timestamps stay at the two ends
  // of the int64_t range.
  Task task{s, s, s, opt_i, opt_i, k, s, opt_s, INT64_MIN + k, INT64_MAX - k};
  // The body joins s to itself with a line break, so a sequence cut short at the end of s meets a
  // character that needs an escape of its own.
  Note note{s, opt_s, opt_s, s, s + "\n" + s, odd, !odd, opt_i, opt_i, k, k, k};
  NoteListItem item{s, opt_s, opt_s, s, s, odd, opt_i, opt_i, k};
  SeasonSummary summary{202601, s, k, k, k, s, odd};

  // Each check gets the direct writer's text first and the reference's second. Unqualified encode
  // is the writer under test; reference::encode builds the tree.
  check(encode(Category{s, s, s, s, opt_s, k, k, k, k}), reference::encode(Category{s, s, s, s, opt_s, k, k, k, k}));
  check(encode(project), reference::encode(project));
  // Two equal elements exercise the comma between records, which the single-element lists further
  // down cannot do.
  check(encode(std::vector<Project>{project, project}), reference::encode(std::vector<Project>{project, project}));
  check(encode(Page<Project>{{project}, k}), reference::encode(Page<Project>{{project}, k}));
  check(encode(ProjectWithReward{project, outcome}), reference::encode(ProjectWithReward{project, outcome}));
  check(encode(task), reference::encode(task));
  check(encode(std::vector<Task>{task, task, task}), reference::encode(std::vector<Task>{task, task, task}));
  // The empty reward is covered here and the filled one by ProjectWithReward above.
  check(encode(TaskWithReward{task, std::nullopt}), reference::encode(TaskWithReward{task, std::nullopt}));
  check(encode(std::optional<AwardOutcome>(outcome)), reference::encode(std::optional<AwardOutcome>(outcome)));
  check(encode(note), reference::encode(note));
  check(encode(Page<NoteListItem>{{item, item}, k}), reference::encode(Page<NoteListItem>{{item, item}, k}));
  check(encode(rank), reference::encode(rank));
  check(encode(std::vector<AwardItem>{{s, s, s, s, s, opt_i, k, k, k}}),
        reference::encode(std::vector<AwardItem>{{s, s, s, s, s, opt_i, k, k, k}}));
  check(encode(std::vector<SeasonSummary>{summary}), reference::encode(std::vector<SeasonSummary>{summary}));
  check(encode(SeasonDetail{summary, {{s, s, k, k, k}}}), reference::encode(SeasonDetail{summary, {{s, s, k, k, k}}}));
  check(encode(Streak{k, k, odd}), reference::encode(Streak{k, k, odd}));
  check(encode(std::vector<Goal>{{s, s, k, k, k, k, odd, k, k}}),
        reference::encode(std::vector<Goal>{{s, s, k, k, k, k, odd, k, k}}));
  check(encode(std::vector<AchievementProgress>{{s, opt_i, k, k}}),
        reference::encode(std::vector<AchievementProgress>{{s, opt_i, k, k}}));
  check(encode(std::vector<CalendarItem>{{s, s, s, k, odd}}),
        reference::encode(std::vector<CalendarItem>{{s, s, s, k, odd}}));
  check(encode(std::vector<TrashItem>{{s, s, s, k}}), reference::encode(std::vector<TrashItem>{{s, s, s, k}}));
  check(encode(std::optional<GitStatus>(GitStatus{s, k, k, k, s, opt_i})),
        reference::encode(std::optional<GitStatus>(GitStatus{s, k, k, k, s, opt_i})));
  check(encode(DbInfo{s, k, k, k}), reference::encode(DbInfo{s, k, k, k}));
  check(encode(ImportResult{k, k, k}), reference::encode(ImportResult{k, k, k}));
  check(encode(SyncStatus{s, k, opt_i, opt_s}), reference::encode(SyncStatus{s, k, opt_i, opt_s}));
  // s is used as a key as well as a value, because keys need the same escaping and replacement as
  // other text. With an empty s the key is empty too.
  check(encode(SettingsMap{{s, s}, {"theme", s}}), reference::encode(SettingsMap{{s, s}, {"theme", s}}));
  check(encode(opt_s), reference::encode(opt_s));
  check(encode(std::vector<int64_t>{k, -k, INT64_MIN}), reference::encode(std::vector<int64_t>{k, -k, INT64_MIN}));
  check(encode(odd), reference::encode(odd));
}

// Compares each kind of record with the tree-built encoding for each awkward string, so escaping
// is tested inside records and not just on its own.
TEST(CommandsEncodeWriter, RecordsMatchTreeEncoding) {
  int64_t k = 0;
  int checked = 0;
  for (const auto& s : awkward_strings()) {
    // k advances once per string, not per record, so all records built from one string share the
    // same variant.
    for_each_record(s, k++, [&](const std::string& got, const std::string& want) {
      ++checked;
      EXPECT_EQ(got, want) << "input bytes: " << testing::PrintToString(s);
    });
  }
  // Guards against a run that passes because little or nothing was compared. The table has 34
  // listed strings, 32 single controls and 2 combined ones, 68 in all; with 28 checks for each,
  // that makes 1904 comparisons. Removing many strings or checks would bring the count below the
  // floor.
  EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace orvane::commands
