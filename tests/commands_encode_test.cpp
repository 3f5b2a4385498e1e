// The result writers, byte for byte: key order, nulls, escapes, integers.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/encode.h"
#include "repo/records.h"

namespace orvane::commands {
namespace {

using namespace orvane::repo;

// The end of the ladder: step, points_to_next and next_label are never assigned here, so the
// expected text shows null for each of them while isMax is true. The label in parentheses also
// affects how the expected string has to be quoted further down.
RankStatus top_rank() {
  RankStatus r;
  r.season = 202604;
  r.season_label = "2026 · kỳ 4 (T10–T12)";
  r.season_months = 3;
  r.season_end = std::nullopt;
  r.days_left = 0;
  r.ending_soon = true;
  r.points = 6100;
  r.index = 23;
  r.tier = "Chúa Tể";
  r.tier_index = 7;
  r.division = 3;
  r.label = "Chúa Tể 3";
  r.points_into_rank = 0;
  r.is_max = true;
  return r;
}

// A rank in the middle of the ladder, with all its optional fields filled. The numbers agree with
// each other: 10 points into a step of 60 leaves 50 to the next rank. is_max is not assigned, so
// the expected "isMax":false relies on the record's own default.
RankStatus dong2() {
  RankStatus r;
  r.season = 202601;
  r.season_label = "2026";
  r.season_months = 12;
  r.season_end = 1798736400000;
  r.days_left = 16;
  r.ending_soon = false;
  r.points = 60;
  r.index = 1;
  r.tier = "Đồng";
  r.tier_index = 0;
  r.division = 2;
  r.label = "Đồng 2";
  r.points_into_rank = 10;
  r.step = 60;
  r.points_to_next = 50;
  r.next_label = "Đồng 3";
  return r;
}

// Assigns just the plain fields. The optional fields stay empty and must come out as null, and the
// three counters are left alone, so the expected zeros rely on the record's defaults. The full
// project starts as a copy of this one.
Project bare_project() {
  Project p;
  p.id = "p1";
  p.name = "Orvane";
  p.status = "idea";
  p.priority = 2;
  p.progress = 0;
  p.created_at = 1;
  p.updated_at = 2;
  return p;
}

// Leaves due_at empty while done_at is set, so one record shows both forms of an optional number.
Task task() {
  Task t;
  t.id = "t1";
  t.project_id = "p1";
  t.title = "Viết";
  t.done_at = 5;
  t.sort_order = 3;
  t.board_column = "done";
  t.recurrence = "weekly";
  t.created_at = -1;
  // The largest int64_t. A writer that passed it through a double would print 9223372036854775808,
  // one too many, so this holds the writer to exact integers. The -1 above does the same for the
  // sign.
  t.updated_at = 9223372036854775807;
  return t;
}

// The arguments carry their exact types on purpose. A bare string literal is a const char*, which
// overload resolution would rather turn into a bool than into a std::string, so text is wrapped
// explicitly.
TEST(CommandsEncode, ScalarsAndLists) {
  EXPECT_EQ(encode(true), "true");
  // The smallest int64_t is written as a subtraction because 9223372036854775808 does not fit the
  // type as a literal. It has no positive counterpart either, so a writer that negates first and
  // then prints digits would overflow here.
  EXPECT_EQ(encode(int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(encode(std::string("C:\\x")), "\"C:\\\\x\"");
  // An empty optional is null whatever type it would hold; the AwardOutcome and GitStatus checks
  // below repeat this for records. An empty list, by contrast, is [] and never null.
  EXPECT_EQ(encode(std::optional<std::string>{}), "null");
  EXPECT_EQ(encode(std::vector<int64_t>{20, 40}), "[20,40]");
  EXPECT_EQ(encode(std::vector<int64_t>{}), "[]");
  EXPECT_EQ(encode(std::vector<Task>{}), "[]");
  EXPECT_EQ(encode(std::optional<AwardOutcome>{}), "null");
  EXPECT_EQ(encode(std::optional<GitStatus>{}), "null");
  // An empty value stays an empty string and does not turn into null or drop its key.
  EXPECT_EQ(encode(SettingsMap{{"a", ""}, {"theme", "dark"}}), "{\"a\":\"\",\"theme\":\"dark\"}");
  EXPECT_EQ(encode(SettingsMap{}), "{}");
}

TEST(CommandsEncode, TextEscapes) {
  // Quote, backslash and control characters escaped; other characters as they are.
  EXPECT_EQ(encode(std::string("\"\\\t\n\r\b\f\x01\x1f\x7f/ệ😀")), "\"\\\"\\\\\\t\\n\\r\\b\\f\\u0001\\u001f\x7f/ệ😀\"");
  // Invalid UTF-8 becomes U+FFFD instead of failing.
  EXPECT_EQ(encode(std::string("a\xff"
                               "b")),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

// One record of each kind, compared byte for byte.
TEST(CommandsEncode, Records) {
  // Both strings are complete before any comparison starts; what names the record in the failure
  // message.
  struct Case {
    const char* what;
    std::string got;
    std::string want;
  };
  // These records are filled by position, so the values follow the declaration order of the
  // struct's members. Reordering members there shifts values here, and neighbours of the same type
  // would still compile.
  Category cat{"c1", "note", "Ý tưởng", "#6c8cff", std::nullopt, 0, 10, 11, 4};
  Project full = bare_project();
  full.category_id = "c1";
  full.description = "d";
  full.repo_url = "/src/orvane";
  full.store_url = "https://x";
  full.started_at = 100;
  full.due_at = 200;
  full.archived_at = 300;
  full.completed_at = 400;
  full.task_total = 5;
  full.task_done = 2;
  full.note_count = 1;
  // The quote inside the title checks that text is escaped within a record too, not just when
  // encoded alone. The two booleans differ, so swapped isPinned and isJournal values would show.
  Note note{"n1", std::nullopt, "p1", "T\"i", "", true, false, 43200000, std::nullopt, 3, 1, 2};
  NoteListItem item{"n1", "c1", std::nullopt, "", "a b", false, std::nullopt, 7, 8};
  AwardOutcome outcome{5, {}, {}, dong2(), "Đồng 1", std::nullopt};
  // The top rank's expected text uses the delimiter j because its season label ends in a
  // parenthesis followed by a quote, which would close a plain R"( literal early. Wrapper records
  // splice in encode(task()), encode(bare_project()) or encode(top_rank()), so those cases check
  // the wrapper's own keys, and the inner text is pinned by its own case. An empty page with total
  // 3 shows that total is written as given and not counted from the items.
  std::vector<Case> cases = {
      {"Category", encode(cat),
       R"({"id":"c1","scope":"note","name":"Ý tưởng","color":"#6c8cff","icon":null,"sortOrder":0,"createdAt":10,"updatedAt":11,"itemCount":4})"},
      {"Project, bare", encode(bare_project()),
       R"({"id":"p1","categoryId":null,"name":"Orvane","description":null,"status":"idea","priority":2,"progress":0,"repoUrl":null,"storeUrl":null,"startedAt":null,"dueAt":null,"archivedAt":null,"completedAt":null,"createdAt":1,"updatedAt":2,"taskTotal":0,"taskDone":0,"noteCount":0})"},
      {"Project, full", encode(full),
       R"({"id":"p1","categoryId":"c1","name":"Orvane","description":"d","status":"idea","priority":2,"progress":0,"repoUrl":"/src/orvane","storeUrl":"https://x","startedAt":100,"dueAt":200,"archivedAt":300,"completedAt":400,"createdAt":1,"updatedAt":2,"taskTotal":5,"taskDone":2,"noteCount":1})"},
      {"Task", encode(task()),
       R"({"id":"t1","projectId":"p1","title":"Viết","doneAt":5,"dueAt":null,"sortOrder":3,"boardColumn":"done","recurrence":"weekly","createdAt":-1,"updatedAt":9223372036854775807})"},
      {"Note", encode(note),
       R"({"id":"n1","categoryId":null,"projectId":"p1","title":"T\"i","body":"","isPinned":true,"isJournal":false,"noteDate":43200000,"archivedAt":null,"rev":3,"createdAt":1,"updatedAt":2})"},
      {"Page of NoteListItem", encode(Page<NoteListItem>{{item}, 12}),
       R"({"items":[{"id":"n1","categoryId":"c1","projectId":null,"title":"","snippet":"a b","isPinned":false,"noteDate":null,"archivedAt":7,"updatedAt":8}],"total":12})"},
      {"Page, empty", encode(Page<Project>{{}, 3}), R"({"items":[],"total":3})"},
      {"RankStatus, top", encode(top_rank()),
       R"j({"season":202604,"seasonLabel":"2026 · kỳ 4 (T10–T12)","seasonMonths":3,"seasonEnd":null,"daysLeft":0,"endingSoon":true,"points":6100,"index":23,"tier":"Chúa Tể","tierIndex":7,"division":3,"label":"Chúa Tể 3","pointsIntoRank":0,"step":null,"pointsToNext":null,"nextLabel":null,"isMax":true})j"},
      {"TaskWithReward", encode(TaskWithReward{task(), outcome}),
       std::string(R"({"task":)") + encode(task()) +
           R"(,"reward":{"points":5,"milestones":[],"revoked":[],"rank":{"season":202601,"seasonLabel":"2026","seasonMonths":12,"seasonEnd":1798736400000,"daysLeft":16,"endingSoon":false,"points":60,"index":1,"tier":"Đồng","tierIndex":0,"division":2,"label":"Đồng 2","pointsIntoRank":10,"step":60,"pointsToNext":50,"nextLabel":"Đồng 3","isMax":false},"promotedFrom":"Đồng 1","demotedFrom":null}})"},
      {"ProjectWithReward, no reward", encode(ProjectWithReward{bare_project(), std::nullopt}),
       std::string(R"({"project":)") + encode(bare_project()) + R"(,"reward":null})"},
      {"AwardOutcome with milestones", encode(AwardOutcome{-65, {}, {80, 100}, top_rank(), std::nullopt, "x"}),
       std::string(R"({"points":-65,"milestones":[],"revoked":[80,100],"rank":)") + encode(top_rank()) +
           R"(,"promotedFrom":null,"demotedFrom":"x"})"},
      {"AwardItem", encode(AwardItem{"a1", "p1", "", "task", "Viết", std::nullopt, 5, 202601, 99}),
       R"({"id":"a1","projectId":"p1","projectName":"","kind":"task","label":"Viết","milestone":null,"points":5,"season":202601,"awardedAt":99})"},
      {"SeasonDetail", encode(SeasonDetail{{202601, "2026", 35, 1, 1, "Đồng 1", true}, {{"p1", "Orvane", 35, 1, 77}}}),
       R"({"summary":{"season":202601,"seasonLabel":"2026","points":35,"awards":1,"projects":1,"label":"Đồng 1","isCurrent":true},"projects":[{"projectId":"p1","projectName":"Orvane","points":35,"awards":1,"lastAwardedAt":77}]})"},
      {"Streak", encode(Streak{3, 7, true}), R"({"current":3,"longest":7,"todayActive":true})"},
      {"Goal", encode(Goal{"g1", "week", 100, 40, 10, 20, false, 1, 2}),
       R"({"id":"g1","kind":"week","targetPoints":100,"currentPoints":40,"periodStart":10,"periodEnd":20,"achieved":false,"createdAt":1,"updatedAt":2})"},
      {"AchievementProgress", encode(std::vector<AchievementProgress>{{"first_project", std::nullopt, 0, 1}}),
       R"([{"id":"first_project","unlockedAt":null,"progress":0,"target":1}])"},
      {"CalendarItem", encode(CalendarItem{"note", "n1", "Nhật ký", 43200000, false}),
       R"({"kind":"note","id":"n1","title":"Nhật ký","at":43200000,"done":false})"},
      {"TrashItem", encode(TrashItem{"category", "c1", "note · Ý tưởng", 5}),
       R"({"entity":"category","id":"c1","label":"note · Ý tưởng","deletedAt":5})"},
      {"GitStatus", encode(std::optional<GitStatus>(GitStatus{"HEAD", 0, 0, 2, "", std::nullopt})),
       R"({"branch":"HEAD","ahead":0,"behind":0,"dirtyFiles":2,"lastCommitMessage":"","lastCommitAt":null})"},
      {"DbInfo", encode(DbInfo{"/d/orvane.db", 4096, 2, 3}),
       R"({"path":"/d/orvane.db","sizeBytes":4096,"projects":2,"notes":3})"},
      {"ImportResult", encode(ImportResult{1, 12, 0}), R"({"projects":1,"tasks":12,"notes":0})"},
      {"SyncStatus", encode(SyncStatus{"dev", 4, std::nullopt, "https://sync"}),
       R"({"deviceId":"dev","pendingChanges":4,"lastSyncedAt":null,"endpoint":"https://sync"})"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each record that differs.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace orvane::commands
