#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <random>
#include <string>
#include <tuple>

#include "core/local_time.h"
#include "core/str_cat.h"
#include "notes_fixture.h"
#include "repo/categories.h"

namespace orvane::testing {
namespace {

using repo::NoteInput;

class NotesWriteTest : public NotesDb {
 protected:
  std::string note_category() {
    auto c = conn.query_opt_text("SELECT id FROM categories WHERE scope = 'note' ORDER BY sort_order LIMIT 1");
    EXPECT_TRUE(c.has_value() && c->has_value());
    return c.value_or(std::nullopt).value_or("");
  }
  std::string project_category() {
    auto c = conn.query_opt_text("SELECT id FROM categories WHERE scope = 'project' ORDER BY sort_order LIMIT 1");
    return c.value_or(std::nullopt).value_or("");
  }
  // An input with every field set, in project 'p1', made here.
  NoteInput full_input(const std::string& title, int64_t note_date) {
    exec(
        "INSERT INTO projects (id, name, status, priority, progress, created_at, updated_at) "
        "VALUES ('p1', 'P', 'active', 2, 0, 1, 1)");
    NoteInput in;
    in.title = title;
    in.body = "body";
    in.category_id = note_category();
    in.project_id = "p1";
    in.is_pinned = true;
    in.note_date = note_date;
    return in;
  }
  int64_t log_rows(const std::string& id) {
    return count("SELECT COUNT(*) FROM change_log WHERE entity = 'note' AND entity_id = '" + id + "'");
  }
};

TEST_F(NotesWriteTest, CreateRules) {
  struct Case {
    std::optional<std::string> title, body, category;
    std::string error;  // display text; empty = success
  } cases[] = {
      {"   ", std::nullopt, std::nullopt, "Dữ liệu không hợp lệ: Ghi chú cần có tiêu đề hoặc nội dung"},
      {std::nullopt, " \n\t", std::nullopt, "Dữ liệu không hợp lệ: Ghi chú cần có tiêu đề hoặc nội dung"},
      {"", "x", std::nullopt, ""},
      {"t", std::nullopt, "  ", ""},
      {"t", std::nullopt, "nope", "Dữ liệu không hợp lệ: Category nope không tồn tại, đã bị xóa hoặc sai scope note"},
      {"t", std::nullopt, project_category(),
       "Dữ liệu không hợp lệ: Category " + project_category() + " không tồn tại, đã bị xóa hoặc sai scope note"},
  };
  for (const auto& c : cases) {
    NoteInput in;
    in.title = c.title;
    in.body = c.body;
    in.category_id = c.category;
    auto n = repo::create_note(conn, in);
    if (c.error.empty()) {
      ASSERT_TRUE(n.has_value()) << n.error().display();
      EXPECT_FALSE(n->category_id.has_value());
    } else {
      ASSERT_FALSE(n.has_value());
      EXPECT_EQ(n.error().display(), c.error);
    }
  }
  NoteInput bad_project;
  bad_project.title = "t";
  bad_project.project_id = "gone";
  auto r = repo::create_note(conn, bad_project);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "Dữ liệu không hợp lệ: Project gone không tồn tại hoặc đã bị xóa");
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 2);

  NoteInput in;
  in.title = "  Tiêu đề \u3000";
  in.body = "  body kept\n\n";
  in.category_id = note_category();
  auto n = repo::create_note(conn, in);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->title, "Tiêu đề");
  EXPECT_EQ(n->body, "  body kept\n\n");
  EXPECT_EQ(n->note_date, kStartNoon);  // the day, as local noon
  EXPECT_EQ(n->created_at, now);
  EXPECT_EQ(n->updated_at, now);
  EXPECT_EQ(n->rev, 1);
  EXPECT_FALSE(n->is_pinned);
  EXPECT_FALSE(n->is_journal);
  EXPECT_EQ(log_rows(n->id), 1);
  in.note_date = 777;
  EXPECT_EQ(repo::create_note(conn, in)->note_date, 14'400'000);  // 1970-01-01 12:00 +08
}

TEST_F(NotesWriteTest, RevisionConflictSequence) {
  auto n = add("t", "b");
  NoteInput edit;
  edit.title = "t2";
  edit.body = "b2";
  edit.expected_rev = n.rev;
  auto first = repo::update_note(conn, n.id, edit);
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first->rev, n.rev + 1);
  // The same request again carries a stale rev.
  tick();
  auto again = repo::update_note(conn, n.id, edit);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().display(),
            "Dữ liệu không hợp lệ: Ghi chú đã thay đổi ở cửa sổ khác hoặc đã bị xóa; hãy tải lại trước khi lưu");
  auto stored = repo::get_note(conn, n.id);
  EXPECT_EQ(stored->rev, n.rev + 1);
  EXPECT_EQ(stored->title, "t2");
  EXPECT_EQ(log_rows(n.id), 2);  // insert + one update, nothing from the refused one
  // Without expectedRev the check uses the rev just read.
  edit.expected_rev.reset();
  edit.body = "b3";
  auto free_edit = repo::update_note(conn, n.id, edit);
  ASSERT_TRUE(free_edit.has_value());
  EXPECT_EQ(free_edit->rev, n.rev + 2);
  // A note in the trash: not found, before any other check.
  ASSERT_TRUE(repo::delete_note(conn, n.id).has_value());
  edit.category_id = "nope";
  auto gone = repo::update_note(conn, n.id, edit);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().display(), "Không tìm thấy dữ liệu (note " + n.id + ")");
}

// The editor's copy of a note whose category was deleted meanwhile: the stale
// revision is the answer, not the missing category, so the editor reloads
// instead of failing on the reference with every save.
TEST_F(NotesWriteTest, StaleRevisionIsToldBeforeReferenceChecks) {
  const std::string conflict =
      "Dữ liệu không hợp lệ: Ghi chú đã thay đổi ở cửa sổ khác hoặc đã bị xóa; hãy tải lại trước khi lưu";
  const std::string category = note_category();
  NoteInput in;
  in.title = "t";
  in.category_id = category;
  auto n = repo::create_note(conn, in);
  ASSERT_TRUE(n.has_value());
  ASSERT_TRUE(repo::delete_category(conn, category).has_value());  // takes the category off the note, rev + 1
  struct Case {
    const char* what;
    std::optional<std::string> category, project;
    int64_t rev_offset;  // expectedRev relative to the stored rev
    std::string error;
  } cases[] = {
      {"stale rev, deleted category", category, std::nullopt, -1, conflict},
      {"stale rev, missing project", std::nullopt, "gone", -1, conflict},
      {"rev ahead of the stored one", std::nullopt, std::nullopt, 1, conflict},
      {"current rev, deleted category", category, std::nullopt, 0,
       "Dữ liệu không hợp lệ: Category " + category + " không tồn tại, đã bị xóa hoặc sai scope note"},
  };
  for (const auto& c : cases) {
    auto stored = repo::get_note(conn, n->id);
    ASSERT_TRUE(stored.has_value());
    NoteInput edit;
    edit.title = "mine";
    edit.category_id = c.category;
    edit.project_id = c.project;
    edit.expected_rev = stored->rev + c.rev_offset;
    auto r = repo::update_note(conn, n->id, edit);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().display(), c.error) << c.what;
    EXPECT_EQ(repo::get_note(conn, n->id)->rev, stored->rev) << c.what;
  }
  EXPECT_EQ(log_rows(n->id), 2);  // insert + the category's detach
}

TEST_F(NotesWriteTest, UpdateReplacesEditableState) {
  auto n = repo::create_note(conn, full_input("full", 123));
  ASSERT_TRUE(n.has_value());
  exec("UPDATE notes SET detached_category_id = 'c', detached_project_id = 'p'");
  NoteInput only_title;
  only_title.title = " new ";
  auto u = repo::update_note(conn, n->id, only_title);
  ASSERT_TRUE(u.has_value()) << u.error().display();
  EXPECT_EQ(u->title, "new");
  EXPECT_EQ(u->body, "");
  EXPECT_FALSE(u->category_id.has_value());
  EXPECT_FALSE(u->project_id.has_value());
  EXPECT_FALSE(u->note_date.has_value());
  EXPECT_TRUE(u->is_pinned);  // kept when not sent
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE detached_category_id IS NULL AND detached_project_id IS NULL"), 1);

  // A journal note keeps its date whatever is sent.
  auto j = repo::daily_note(conn);
  ASSERT_TRUE(j.has_value());
  NoteInput dated;
  dated.title = "journal";
  dated.note_date = 5;
  auto ju = repo::update_note(conn, j->id, dated);
  ASSERT_TRUE(ju.has_value());
  EXPECT_EQ(ju->note_date, j->note_date);
}

// Local noon of the day of any instant, in a zone without clock changes, one
// with them and one whose midnight is skipped: 12:00:00 of the same local date,
// and a noon is its own.
TEST(NoteDayTest, NoonOfTheLocalDay) {
  const char* given = std::getenv("ORVANE_SEED");
  const uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (ORVANE_SEED repeats it)");
  std::mt19937_64 gen(seed);
  // 1950 to 2050, and the instants around each zone's clock changes of 2026
  std::uniform_int_distribution<int64_t> any(-631'152'000'000, 2'524'608'000'000);
  for (const char* zone : {"Asia/Ho_Chi_Minh", "Europe/Berlin", "America/Santiago"}) {
    ScopedTz tz(zone);
    for (int i = 0; i < 2000; ++i) {
      const int64_t ms = any(gen);
      const int64_t noon = local_time::noon_of_day(ms);
      const auto at = local_time::wall_of(ms), at_noon = local_time::wall_of(noon);
      ASSERT_TRUE(at && at_noon);
      ASSERT_EQ(std::tie(at_noon->year, at_noon->month, at_noon->day), std::tie(at->year, at->month, at->day))
          << zone << " " << ms;
      ASSERT_EQ(std::tie(at_noon->hour, at_noon->minute, at_noon->second), std::make_tuple(12, 0, 0))
          << zone << " " << ms;
      ASSERT_EQ(local_time::noon_of_day(noon), noon) << zone << " " << ms;
    }
  }
  // 6 September 2026 in Santiago starts at 01:00: its first instant and the
  // last of the day before fall on their own days.
  ScopedTz tz("America/Santiago");
  EXPECT_EQ(local_time::noon_of_day(1'788'667'200'000), 1'788'706'800'000);
  EXPECT_EQ(local_time::noon_of_day(1'788'667'199'999), 1'788'624'000'000);
}

// Each field sent as stored writes nothing, the day as any instant of it and a
// row stored at another hour of its day included; each field changed alone is
// one edit, stored with its day at noon.
TEST_F(NotesWriteTest, SaveOfStoredValuesWritesNothing) {
  ScopedTz tz("Europe/Berlin");
  const int64_t noon = 1'780'048'800'000;  // 12:00 CEST on 29 May 2026
  const NoteInput stored = full_input("Title", noon);
  const auto made = repo::create_note(conn, stored);
  ASSERT_TRUE(made.has_value());
  ASSERT_EQ(made->note_date, noon);
  // a row written before days were kept at noon: 15:00 of that day
  exec("UPDATE notes SET note_date = " + std::to_string(noon + 3 * 3'600'000) + " WHERE id = '" + made->id + "'");
  struct Case {
    const char* what;
    void (*change)(NoteInput&);
    bool edit;
  };
  const Case cases[] = {
      {"all as stored", [](NoteInput&) {}, false},
      {"the title with spaces around it", [](NoteInput& in) { in.title = "  Title\t"; }, false},
      {"the day as its first instant", [](NoteInput& in) { in.note_date = 1'780'005'600'000; }, false},
      {"the day as its last instant", [](NoteInput& in) { in.note_date = 1'780'091'999'999; }, false},
      {"the pin not sent", [](NoteInput& in) { in.is_pinned.reset(); }, false},
      {"the title", [](NoteInput& in) { in.title = "Title 2"; }, true},
      {"the body", [](NoteInput& in) { in.body = "body "; }, true},
      {"the category", [](NoteInput& in) { in.category_id.reset(); }, true},
      {"the project", [](NoteInput& in) { in.project_id.reset(); }, true},
      {"the pin", [](NoteInput& in) { in.is_pinned = false; }, true},
      {"the day, to the next", [](NoteInput& in) { in.note_date = 1'780'092'000'000; }, true},
      {"the day, to none", [](NoteInput& in) { in.note_date.reset(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = repo::get_note(conn, made->id);
    ASSERT_TRUE(before.has_value());
    const int64_t logs = log_rows(made->id);
    tick(60'000);
    NoteInput in = stored;
    in.expected_rev = before->rev;
    c.change(in);
    const auto after = repo::update_note(conn, made->id, in);
    ASSERT_TRUE(after.has_value()) << after.error().display();
    if (!c.edit) {
      EXPECT_EQ(after->rev, before->rev);
      EXPECT_EQ(after->updated_at, before->updated_at);
      EXPECT_EQ(after->note_date, before->note_date);
      EXPECT_EQ(log_rows(made->id), logs);
      continue;
    }
    EXPECT_EQ(after->rev, before->rev + 1);
    EXPECT_EQ(after->updated_at, now);
    EXPECT_EQ(log_rows(made->id), logs + 1);
    if (in.note_date) {
      EXPECT_EQ(after->note_date, local_time::noon_of_day(*in.note_date));
    }
    // back to the stored values, now at noon, for the next case
    tick();
    NoteInput back = stored;
    back.expected_rev = after->rev;
    ASSERT_TRUE(repo::update_note(conn, made->id, back).has_value());
    EXPECT_EQ(repo::get_note(conn, made->id)->note_date, noon);
  }
}

TEST_F(NotesWriteTest, PinArchiveDelete) {
  auto n = add("t");
  tick();
  auto p = repo::set_note_pinned(conn, n.id, false);  // same value still writes
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->rev, 2);
  EXPECT_EQ(p->updated_at, now);
  auto a = repo::set_note_archived(conn, n.id, true);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->archived_at, now);
  tick(10);
  a = repo::set_note_archived(conn, n.id, true);
  EXPECT_EQ(a->archived_at, now);  // moves to now
  a = repo::set_note_archived(conn, n.id, false);
  EXPECT_FALSE(a->archived_at.has_value());
  a = repo::set_note_archived(conn, n.id, false);
  EXPECT_EQ(a->rev, 6);
  EXPECT_EQ(log_rows(n.id), 6);
  ASSERT_TRUE(repo::delete_note(conn, n.id).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE entity_id = '" + n.id + "' AND op = 'delete'"), 1);
  for (auto r : {repo::get_note(conn, n.id), repo::set_note_pinned(conn, n.id, true),
                 repo::set_note_archived(conn, n.id, true)}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "Không tìm thấy dữ liệu (note " + n.id + ")");
  }
  EXPECT_FALSE(repo::delete_note(conn, n.id).has_value());
  // Still findable by its words after a pin (the index is rebuilt per update).
  auto m = add("searchable word");
  ASSERT_TRUE(repo::set_note_pinned(conn, m.id, true).has_value());
  EXPECT_EQ(search("searchable"), std::vector<std::string>{"searchable word"});
}

// ------------------------------------------------------------------ journal

TEST(JournalDayTest, ClockChanges) {
  struct Case {
    const char* zone;
    int64_t now;               // epoch ms
    int64_t start, noon, end;  // expected day
  } cases[] = {
      // Berlin, spring forward at 02:00: a 23-hour day, noon in CEST.
      {"Europe/Berlin", 1774771200000 /* 2026-03-29 10:00 CEST */, 1774738800000, 1774778400000, 1774821600000},
      // Berlin, fall back at 03:00: a 25-hour day, noon in CET.
      {"Europe/Berlin", 1792915200000 /* 2026-10-25 09:00 CET */, 1792879200000, 1792926000000, 1792969200000},
      // An ordinary day.
      {"Europe/Berlin", 1780000000000, 1779919200000, 1779962400000, 1780005600000},
      // Santiago skips 00:00 on 6 September 2026: the day starts at 01:00 -03.
      {"America/Santiago", 1788699600000 /* 2026-09-06 10:00 -03 */, 1788667200000, 1788706800000, 1788750000000},
      // Havana skips 00:00 on 10 March 2019: the afternoon still belongs to the 10th.
      {"America/Havana", 1552244400000 /* 2019-03-10 15:00 CDT */, 1552194000000, 1552233600000, 1552276800000},
      {"Asia/Ho_Chi_Minh", 1780000000000, 1779987600000, 1780030800000, 1780074000000},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.zone);
    const auto day = repo::journal_day(c.now);
    EXPECT_EQ(day.start, c.start) << c.zone << " " << c.now;
    EXPECT_EQ(day.noon, c.noon) << c.zone << " " << c.now;
    EXPECT_EQ(day.end, c.end) << c.zone << " " << c.now;
  }
}

class JournalTest : public NotesDb {};

TEST_F(JournalTest, DailyNoteLifecycle) {
  ScopedTz tz("Europe/Berlin");
  now = 1774771200000;  // 2026-03-29 10:00 CEST, the day the clocks go forward
  clock::set_fixed(now);
  auto j = repo::daily_note(conn);
  ASSERT_TRUE(j.has_value()) << j.error().display();
  EXPECT_EQ(j->note_date, 1774778400000);  // local noon (12:00 CEST that day)
  EXPECT_TRUE(j->is_journal);
  EXPECT_EQ(j->title, "");
  EXPECT_EQ(j->body, "");
  EXPECT_EQ(j->rev, 1);
  EXPECT_EQ(j->created_at, now);
  EXPECT_EQ(j->updated_at, now);
  EXPECT_FALSE(j->category_id || j->project_id || j->is_pinned);
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE entity = 'note' AND op = 'insert'"), 1);

  tick(3'600'000);
  auto same = repo::daily_note(conn);
  EXPECT_EQ(same->id, j->id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), 1);

  // Archived: still today's note.
  ASSERT_TRUE(repo::set_note_archived(conn, j->id, true).has_value());
  auto archived = repo::daily_note(conn);
  EXPECT_EQ(archived->id, j->id);
  EXPECT_TRUE(archived->archived_at.has_value());

  // In the trash: a second one is made.
  ASSERT_TRUE(repo::delete_note(conn, j->id).has_value());
  auto second = repo::daily_note(conn);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->id, j->id);

  // The next day (fall-back day in October works the same way) gets its own.
  now = 1792915200000;  // 2026-10-25 09:00 CET
  clock::set_fixed(now);
  auto october = repo::daily_note(conn);
  ASSERT_TRUE(october.has_value());
  EXPECT_NE(october->id, second->id);
  EXPECT_EQ(october->note_date, 1792926000000);  // 12:00 CET
}

namespace {
// Refuses reads of notes.is_journal: only the day's lookup reads it before the insert.
int deny_journal_reads(void*, int action, const char* table, const char* column, const char*, const char*) {
  if (action == SQLITE_READ && table && column && std::string(table) == "notes" && std::string(column) == "is_journal")
    return SQLITE_DENY;
  return SQLITE_OK;
}
}  // namespace

TEST_F(JournalTest, FailedLookupCreatesNothing) {
  auto j = repo::daily_note(conn);
  ASSERT_TRUE(j.has_value());
  sqlite3_set_authorizer(conn.raw(), deny_journal_reads, nullptr);
  auto r = repo::daily_note(conn);
  sqlite3_set_authorizer(conn.raw(), nullptr, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display().rfind("Lỗi cơ sở dữ liệu: ", 0), 0u) << r.error().display();
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE is_journal = 1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), 1);
  EXPECT_EQ(repo::daily_note(conn)->id, j->id);
}

// A day whose midnight is skipped is still one day with one note, dated its
// local noon, from the first instant after the gap to the next midnight.
TEST_F(JournalTest, SkippedMidnightKeepsItsDay) {
  ScopedTz tz("America/Santiago");
  now = 1788692400000;  // 2026-09-06 08:00 -03
  clock::set_fixed(now);
  auto early = repo::daily_note(conn);
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(early->note_date, 1788706800000);                 // 12:00 -03
  for (int64_t step : {2 * 3'600'000LL, 13 * 3'600'000LL}) {  // 10:00, then 23:00
    tick(step);
    auto same = repo::daily_note(conn);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->id, early->id) << now;
  }
  tick(4 * 3'600'000LL);  // 7 September 03:00: a new day
  auto next = repo::daily_note(conn);
  ASSERT_TRUE(next.has_value());
  EXPECT_NE(next->id, early->id);
  EXPECT_EQ(next->note_date, 1788706800000 + 86'400'000);
}

// A write that touches the full-text index, as the first write of a newly
// opened connection, while another connection holds the write lock: it waits
// through the busy timeout like any write instead of failing at once.
TEST_F(NotesWriteTest, FirstIndexWriteWaitsForAnotherWriter) {
  add("before", "written by the first connection");
  conn.close();
  auto reopened = db::open_database(dir / "orvane.db");
  ASSERT_TRUE(reopened) << reopened.error().display();
  conn = std::move(*reopened);

  auto other = raw_open(dir / "orvane.db");
  ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; INSERT INTO settings VALUES ('held', '1', 1);"));
  // The wait itself: the first call of the busy handler lets the other writer commit, so the
  // write can only succeed by having waited; a write that fails at once never calls it.
  struct Waits {
    db::Connection* other;
    int calls = 0;
    bool committed = false;
  } waits{&other};
  sqlite3_busy_handler(
      conn.raw(),
      [](void* p, int) -> int {
        auto* w = static_cast<Waits*>(p);
        if (w->calls++ == 0) w->committed = w->other->exec("COMMIT").has_value();
        return w->calls < 100;
      },
      &waits);
  repo::NoteInput in;
  in.title = "after";
  in.body = "a body for the index";
  auto created = repo::create_note(conn, in);
  ASSERT_TRUE(created) << created.error().display();
  EXPECT_GE(waits.calls, 1);
  EXPECT_TRUE(waits.committed);
  EXPECT_EQ(search("index"), (std::vector<std::string>{"after"}));
}

// ------------------------------------------------------------------ backlinks

class BacklinksTest : public NotesDb {};

TEST_F(BacklinksTest, MentionsByTitleAndId) {
  auto target = add("Plan");
  auto pct = add("50%_off");
  auto de = add("Đề án");
  auto blank = add("", "x");
  struct Mention {
    std::string body;
    std::vector<std::string> targets;  // titles of notes it mentions
  };
  std::vector<Mention> bodies = {
      {"see [[plan]] now", {"Plan"}}, {"see [[ Plan]]", {}},           {"id [[" + target.id + "]]", {"Plan"}},
      {"[[50%_off]]", {"50%_off"}},   {"[[50x_off]] [[50%aoff]]", {}}, {"[[đề án]]", {}},
      {"[[Đề án]]", {"Đề án"}},       {"[[" + blank.id + "]]", {""}},  {"[[]]", {}},
  };
  std::vector<repo::Note> sources;
  for (size_t i = 0; i < bodies.size(); ++i) sources.push_back(add("src" + std::to_string(i), bodies[i].body));
  for (const auto* t : {&target, &pct, &de, &blank}) {
    auto got = repo::note_backlinks(conn, t->id);
    ASSERT_TRUE(got.has_value()) << got.error().display();
    std::vector<std::string> ids, want;
    for (auto& it : *got) ids.push_back(it.id);
    // Newest first.
    for (size_t i = bodies.size(); i-- > 0;)
      for (auto& title : bodies[i].targets)
        if (title == t->title) want.push_back(sources[i].id);
    EXPECT_EQ(ids, want) << "target " << t->title;
  }
  // Never itself, never the trash, archived included; a trashed target is accepted.
  auto self = add("Self", "[[self]]");
  EXPECT_TRUE(repo::note_backlinks(conn, self.id)->empty());
  ASSERT_TRUE(repo::set_note_archived(conn, sources[0].id, true).has_value());
  ASSERT_TRUE(repo::delete_note(conn, sources[2].id).has_value());
  ASSERT_TRUE(repo::delete_note(conn, target.id).has_value());
  auto after = repo::note_backlinks(conn, target.id);
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ((*after)[0].id, sources[0].id);
  auto missing = repo::note_backlinks(conn, "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "Lỗi cơ sở dữ liệu: Query returned no rows");
}

// Titles that a LIKE pattern could not take (too long for SQLite's pattern
// limit, or all brackets against a body of brackets) are matched like any other.
TEST_F(BacklinksTest, LongAndBracketTitles) {
  const std::string long_title(50'000, 'w');
  auto long_target = add(long_title);
  auto mentions = add("m", "before [[" + std::string(50'000, 'W') + "]] after");
  add("near miss", "[[" + long_title.substr(1) + "]]");
  auto got = repo::note_backlinks(conn, long_target.id);
  ASSERT_TRUE(got.has_value()) << got.error().display();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].id, mentions.id);

  auto brackets = add(std::string(30'000, '['));
  add("wall", std::string(1'000'000, '['));
  auto closed = add("closed", "[[" + std::string(30'000, '[') + "]]");
  got = repo::note_backlinks(conn, brackets.id);
  ASSERT_TRUE(got.has_value()) << got.error().display();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].id, closed.id);
}

TEST_F(BacklinksTest, AtMostFiftyNewestFirst) {
  auto target = add("Hub");
  for (int i = 0; i < 55; ++i) add(str_cat("m", std::to_string(i)), "[[hub]]");
  auto got = repo::note_backlinks(conn, target.id);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 50u);
  EXPECT_EQ(got->front().title, "m54");
  EXPECT_EQ(got->back().title, "m5");
}

}  // namespace
}  // namespace orvane::testing
