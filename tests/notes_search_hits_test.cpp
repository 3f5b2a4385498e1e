// The search's two ways of filtering its hits (few hits looked up one by one,
// many checked against one scan of the notes) and the hits it keeps on the
// connection between calls: both answer as the plain query does, under every
// filter of the list, each key takes the plan its number of hits calls for,
// and kept hits never outlive a change of the data.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/files.h"
#include "db/open.h"
#include "notes_fixture.h"
#include "notes_seed.h"
#include "repo/trash.h"

namespace orvane::testing {
namespace {

using repo::NoteFilter;
using repo::SearchPlan;

// Forces a plan for the life of the object.
struct ForcedPlan {
  explicit ForcedPlan(SearchPlan p) { repo::force_search_plan(p); }
  ~ForcedPlan() { repo::force_search_plan(SearchPlan::Chosen); }
};

const char* plan_name(SearchPlan p) {
  return p == SearchPlan::Lookup ? "lookup" : p == SearchPlan::Scan ? "scan" : "chosen";
}

NoteFilter search_filter(const std::string& query, bool include_archived = false, bool pinned_only = false) {
  NoteFilter f;
  f.query = query;
  f.include_archived = include_archived;
  f.pinned_only = pinned_only;
  return f;
}

// The same with a date range, which every planted note is in: a condition
// the search checks in SQL.
NoteFilter dated(NoteFilter f) {
  f.from_date = 500;
  f.to_date = 2000;
  return f;
}

// Titles of the page in order, after its total.
std::vector<std::string> titles_of(const repo::Page<repo::NoteListItem>& p) {
  std::vector<std::string> out = {std::to_string(p.total)};
  for (const auto& it : p.items) out.push_back(it.title);
  return out;
}

// A few hits among many notes: a word planted in notes of every state, among
// 400 that do not hold it, so that a search for it looks its hits up.
class NarrowHits : public NotesDb {
 protected:
  void SetUp() override {
    NotesDb::SetUp();
    exec(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 400) "
        "INSERT INTO notes (id, title, body, created_at, updated_at, note_date) "
        "SELECT printf('f%04d', i), 'filler', 'lorem ipsum dolor', i, i, i FROM k");
    // One-word titles and two-word bodies: the same length everywhere, so
    // every note holding the word once ties on rank with the others.
    struct Planted {
      const char* title;
      const char* body;
      bool pinned, archived, trashed;
      int64_t updated_at;
    } planted[] = {
        {"strong", "quýt quýt", false, false, false, 10},  // the word twice: the best rank
        {"old", "quýt lorem", false, false, false, 100},
        {"new", "quýt lorem", false, false, false, 200},
        {"pin", "quýt lorem", true, false, false, 150},
        {"arch", "quýt lorem", false, true, false, 300},
        {"archpin", "quýt lorem", true, true, false, 50},
        {"trash", "quýt lorem", false, false, true, 400},
        {"trashpin", "quýt lorem", true, false, true, 500},
        {"twina", "quýt lorem", false, false, false, 250},  // twins: rowid decides, newest first
        {"twinb", "quýt lorem", false, false, false, 250},
    };
    for (const auto& p : planted) {
      auto n = add(p.title, p.body, p.pinned);
      if (p.archived) {
        ASSERT_TRUE(repo::set_note_archived(conn, n.id, true).has_value());
      }
      if (p.trashed) {
        ASSERT_TRUE(repo::delete_note(conn, n.id).has_value());
      }
      ASSERT_TRUE(conn.execute("UPDATE notes SET updated_at = ?1, note_date = 1000 WHERE id = ?2", p.updated_at, n.id)
                      .has_value());
    }
  }

  // The page by the search and by the plain query, which must agree.
  std::vector<std::string> page(const NoteFilter& f, int64_t offset = 0, int64_t limit = 60) {
    auto fast = repo::page_notes(conn, f, offset, limit);
    auto ref = repo::page_notes_reference(conn, f, offset, limit);
    EXPECT_TRUE(fast && ref) << (fast ? ref.error().display() : fast.error().display());
    if (!fast || !ref) return {};
    EXPECT_EQ(titles_of(*fast), titles_of(*ref)) << f.query.value_or("") << " " << offset << "/" << limit;
    return titles_of(*fast);
  }
};

TEST_F(NarrowHits, EveryStateAndTieAsThePlainQuery) {
  using V = std::vector<std::string>;
  struct Case {
    NoteFilter f;
    int64_t offset, limit;
    V want;  // total, then the titles
  } cases[] = {
      {search_filter("quyt"), 0, 60, {"6", "pin", "strong", "twinb", "twina", "new", "old"}},
      {search_filter("quyt", true), 0, 60, {"8", "pin", "archpin", "strong", "arch", "twinb", "twina", "new", "old"}},
      {search_filter("quyt", true), 0, 1, {"8", "pin"}},
      {search_filter("quyt", true), 1, 3, {"8", "archpin", "strong", "arch"}},
      {search_filter("quyt"), 3, 2, {"6", "twina", "new"}},
      {search_filter("quyt", true, true), 0, 60, {"2", "pin", "archpin"}},
      {search_filter("quyt", false, true), 0, 60, {"1", "pin"}},
      {dated(search_filter("quyt")), 0, 60, {"6", "pin", "strong", "twinb", "twina", "new", "old"}},
      {dated(search_filter("quyt", true)), 1, 3, {"8", "archpin", "strong", "arch"}},
      {dated(search_filter("quyt", true, true)), 0, 60, {"2", "pin", "archpin"}},
      {search_filter("QUÝT lor"), 0, 60, {"5", "pin", "twinb", "twina", "new", "old"}},
      {search_filter("quyt zzz"), 0, 60, {"0"}},
  };
  for (SearchPlan plan : {SearchPlan::Chosen, SearchPlan::Scan}) {
    ForcedPlan forced(plan);
    for (const auto& c : cases) {
      EXPECT_EQ(page(c.f, c.offset, c.limit), c.want) << c.f.query.value_or("") << " plan " << static_cast<int>(plan);
      if (plan == SearchPlan::Chosen && c.want[0] != "0") {
        EXPECT_EQ(repo::last_search_plan(), SearchPlan::Lookup) << "a narrow search looks its hits up";
      }
    }
  }
}

// Both plans over the benchmark's notes, broad and narrow texts alike.
class NotesSearchPlans : public NotesDb {};

TEST_F(NotesSearchPlans, EachPlanAsThePlainQuery) {
  ASSERT_TRUE(bench::seed_realistic_notes(conn, 1500, 7, kStart));
  exec("UPDATE notes SET body = body || ' quýt' WHERE rowid % 150 = 7");
  for (SearchPlan plan : {SearchPlan::Lookup, SearchPlan::Scan}) {
    ForcedPlan forced(plan);
    SCOPED_TRACE(plan == SearchPlan::Lookup ? "lookup" : "scan");
    expect_pages_equal_reference(conn, {"g", "ghi c", "du an", "dự án", "a", "the pl", "x", "quyt", "quyt gh", "đ"});
  }
}

// The Notes tab's page and the top bar's count of one keystroke: the count
// takes the hits the page found.
TEST_F(NarrowHits, CountTakesThePagesHits) {
  EXPECT_EQ(page(search_filter("quyt")),
            (std::vector<std::string>{"6", "pin", "strong", "twinb", "twina", "new", "old"}));
  auto count = repo::page_notes(conn, search_filter("quyt", true), 0, 1);
  ASSERT_TRUE(count.has_value());
  EXPECT_TRUE(repo::last_search_reused_hits());
  EXPECT_EQ(titles_of(*count), (std::vector<std::string>{"8", "pin"}));
  // Another text reads the index again, and so does the first one after it.
  ASSERT_TRUE(repo::page_notes(conn, search_filter("lorem"), 0, 1).has_value());
  EXPECT_FALSE(repo::last_search_reused_hits());
  ASSERT_TRUE(repo::page_notes(conn, search_filter("quyt"), 0, 1).has_value());
  EXPECT_FALSE(repo::last_search_reused_hits());
}

// Every kind of change between two searches of the same text shows in the
// second, whichever plan filters the hits.
class NarrowHitsByPlan : public NarrowHits, public ::testing::WithParamInterface<SearchPlan> {};

TEST_P(NarrowHitsByPlan, KeptHitsFollowEveryChange) {
  ForcedPlan forced(GetParam());
  auto id_of = [&](const std::string& title) {
    return q_text(conn, "SELECT id FROM notes WHERE title = '" + title + "'");
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    bool shows = true;  // the page differs afterwards
  };
  const Case cases[] = {
      {"a note gets the word",
       [&] {
         repo::NoteInput in;
         in.title = "added";
         in.body = "quýt quýt quýt";
         ASSERT_TRUE(repo::create_note(conn, in).has_value());
       }},
      {"a hit loses the word",
       [&] {
         repo::NoteInput in;
         in.title = "strong";
         in.body = "lorem";
         ASSERT_TRUE(repo::update_note(conn, id_of("strong"), in).has_value());
       }},
      {"a hit holds it more often", [&] { exec("UPDATE notes SET body = 'quýt quýt quýt quýt' WHERE title = 'old'"); }},
      {"pinned", [&] { ASSERT_TRUE(repo::set_note_pinned(conn, id_of("new"), true).has_value()); }},
      {"archived", [&] { ASSERT_TRUE(repo::set_note_archived(conn, id_of("twina"), true).has_value()); }},
      {"trashed", [&] { ASSERT_TRUE(repo::delete_note(conn, id_of("twinb")).has_value()); }},
      // Out of the index: only the statistics of the score change.
      {"purged", [&] { ASSERT_TRUE(repo::purge_trash_item(conn, "note", id_of("trash")).has_value()); }, false},
      {"written by another connection",
       [&] {
         auto other = raw_open(dir / "orvane.db");
         ASSERT_TRUE(other.exec("UPDATE notes SET body = 'lorem ipsum' WHERE title = 'pin'").has_value());
       }},
      {"written and rolled back in the caller's transaction",
       [&] {
         auto tx = db::Transaction::begin(conn);
         ASSERT_TRUE(tx.has_value());
         // The cases above left old, new and added to find.
         exec("UPDATE notes SET body = 'quýt lorem lorem lorem' WHERE title = 'added'");
         exec("INSERT INTO notes (id, title, body, created_at, updated_at) VALUES ('x1', 'inside', 'quýt', 1, 1)");
         EXPECT_EQ(page(search_filter("quyt")).at(0), "4");
         EXPECT_EQ(page(search_filter("quyt")).at(0), "4");
         ASSERT_TRUE(tx->rollback().has_value());
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto before = page(search_filter("quyt"));
    ASSERT_FALSE(before.empty());
    c.change();
    auto after = page(search_filter("quyt"));
    EXPECT_FALSE(repo::last_search_reused_hits());
    if (c.shows) {
      EXPECT_NE(after, before);
    } else {
      EXPECT_EQ(after, before);
    }
    // And the next call takes the new hits.
    EXPECT_EQ(page(search_filter("quyt")), after);
    EXPECT_TRUE(repo::last_search_reused_hits());
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, NarrowHitsByPlan, ::testing::Values(SearchPlan::Chosen, SearchPlan::Scan),
                         [](const auto& info) { return info.param == SearchPlan::Scan ? "Scan" : "Chosen"; });

// The kept hits belong to the connection: another connection's search of the
// same text leaves them be, they move with the connection, and a connection
// opened anew on the same file finds its own.
TEST_F(NarrowHits, KeptHitsBelongToTheConnection) {
  const auto first = page(search_filter("quyt"));
  auto other = db::open_database(dir / "other.db");
  ASSERT_TRUE(other) << other.error().display();
  ASSERT_TRUE(
      other->exec("INSERT INTO notes (id, title, body, created_at, updated_at) VALUES ('o1', 'other', 'quýt', 1, 1)")
          .has_value());
  for (int round = 0; round < 2; ++round) {
    auto theirs = repo::page_notes(*other, search_filter("quyt"), 0, 60);
    ASSERT_TRUE(theirs) << theirs.error().display();
    EXPECT_EQ(titles_of(*theirs), (std::vector<std::string>{"1", "other"}));
    EXPECT_EQ(repo::last_search_reused_hits(), round == 1);
    EXPECT_EQ(page(search_filter("quyt")), first);
    EXPECT_TRUE(repo::last_search_reused_hits());
  }
  db::Connection moved = std::move(conn);
  conn = std::move(moved);
  EXPECT_EQ(page(search_filter("quyt")), first);
  EXPECT_TRUE(repo::last_search_reused_hits());
  conn.close();
  auto reopened = db::open_database(dir / "orvane.db");
  ASSERT_TRUE(reopened) << reopened.error().display();
  conn = std::move(*reopened);
  EXPECT_EQ(page(search_filter("quyt")), first);
  EXPECT_FALSE(repo::last_search_reused_hits());
}

// A restored backup replaces the notes under the same connection.
TEST_F(NarrowHits, KeptHitsDoNotOutliveARestore) {
  const auto backup = dir / "backup.db";
  {
    auto other = db::open_database(backup);
    ASSERT_TRUE(other) << other.error().display();
    ASSERT_TRUE(other
                    ->exec("INSERT INTO notes (id, title, body, created_at, updated_at) VALUES "
                           "('b1', 'restored', 'quýt', 1, 1)")
                    .has_value());
  }
  EXPECT_EQ(page(search_filter("quyt")).at(0), "6");
  ASSERT_TRUE(db::restore_from_file(conn, backup).has_value());
  EXPECT_EQ(page(search_filter("quyt")), (std::vector<std::string>{"1", "restored"}));
  EXPECT_FALSE(repo::last_search_reused_hits());
}

// 400 notes in the index, their states spread by number so that every filter
// keeps some hits of each key and drops others. A look-up costs as much as
// twenty rows of the scan, so at 400 rows a key of 19 hits looks them up and
// one of 20 scans.
class SearchFilters : public NotesDb {
 protected:
  static constexpr int kNotes = 400;

  void SetUp() override {
    NotesDb::SetUp();
    exec("DELETE FROM notes");
    exec(
        "INSERT INTO categories (id, scope, name, created_at, updated_at) VALUES "
        "('ca', 'note', 'A', 1, 1), ('cb', 'note', 'B', 1, 1)");
    exec(
        "INSERT INTO projects (id, name, status, priority, progress, created_at, updated_at) "
        "VALUES ('p1', 'P', 'active', 2, 0, 1, 1)");
    exec("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(kNotes - 1) +
         ") "
         "INSERT INTO notes (id, title, body, category_id, project_id, note_date, is_pinned, archived_at, "
         "deleted_at, created_at, updated_at) "
         "SELECT printf('n%03d', i), 'n' || i, "
         "  'lorem' || CASE WHEN i % 3 THEN ' lorem' ELSE '' END "
         "    || CASE WHEN i < 19 THEN ' quýt' WHEN i < 39 THEN ' mận' ELSE '' END || ' ipsum', "
         "  CASE i % 3 WHEN 0 THEN 'ca' WHEN 1 THEN 'cb' END, "
         "  CASE WHEN i % 2 = 0 THEN 'p1' END, "
         "  CASE WHEN i % 11 = 0 THEN NULL ELSE 1000 + i % 5 END, "
         "  i % 4 = 0, CASE WHEN i % 5 = 1 THEN 6 END, CASE WHEN i % 7 = 3 THEN 5 END, "
         "  1, 100 + (i * 37) % 50 FROM k");
    ASSERT_EQ(count("SELECT COUNT(*) FROM notes"), kNotes);
  }

  // The page by page_notes and by the plain query, which must agree; the plan
  // page_notes took goes to `plan`.
  void expect_as_plain(const NoteFilter& f, int64_t offset, int64_t limit, SearchPlan& plan,
                       const std::string& context) {
    auto fast = repo::page_notes(conn, f, offset, limit);
    plan = repo::last_search_plan();
    auto ref = repo::page_notes_reference(conn, f, offset, limit);
    ASSERT_TRUE(fast.has_value()) << context << ": " << fast.error().display();
    ASSERT_TRUE(ref.has_value()) << context << ": " << ref.error().display();
    EXPECT_EQ(fast->total, ref->total) << context;
    std::vector<std::string> a, b;
    for (const auto& it : fast->items) a.push_back(it.id);
    for (const auto& it : ref->items) b.push_back(it.id);
    EXPECT_EQ(a, b) << context << " offset " << offset << " limit " << limit;
  }

  int64_t plain_total(const NoteFilter& f) {
    auto ref = repo::page_notes_reference(conn, f, 0, 1);
    EXPECT_TRUE(ref.has_value()) << ref.error().display();
    return ref ? ref->total : -1;
  }
};

struct Key {
  const char* text;
  int64_t hits;  // rows of the index holding it, trashed ones too
  SearchPlan plan;
};

struct Filter {
  const char* name;
  std::function<void(NoteFilter&)> set;
};

TEST_F(SearchFilters, EveryFilterOnBothPlansAsThePlainQuery) {
  const Key keys[] = {
      {"quyt", 19, SearchPlan::Lookup},  // just under the threshold
      {"QUÝT ips", 19, SearchPlan::Lookup},
      {"man", 20, SearchPlan::Scan},  // just over it
      {"lorem", kNotes, SearchPlan::Scan},
  };
  const Filter filters[] = {
      {"none (trash excluded)", [](NoteFilter&) {}},
      {"category", [](NoteFilter& f) { f.category_id = "ca"; }},
      {"the other category", [](NoteFilter& f) { f.category_id = " cb "; }},
      {"uncategorized only", [](NoteFilter& f) { f.uncategorized_only = true; }},
      {"uncategorized only over a category",
       [](NoteFilter& f) {
         f.uncategorized_only = true;
         f.category_id = "ca";
       }},
      {"project", [](NoteFilter& f) { f.project_id = "p1"; }},
      {"date range",
       [](NoteFilter& f) {
         f.from_date = 1001;
         f.to_date = 1003;
       }},
      {"from a date", [](NoteFilter& f) { f.from_date = 1003; }},
      {"pinned only", [](NoteFilter& f) { f.pinned_only = true; }},
      {"with archived", [](NoteFilter& f) { f.include_archived = true; }},
      {"with archived, pinned only",
       [](NoteFilter& f) {
         f.include_archived = true;
         f.pinned_only = true;
       }},
      {"category, with archived",
       [](NoteFilter& f) {
         f.category_id = "cb";
         f.include_archived = true;
       }},
      {"uncategorized only, pinned only",
       [](NoteFilter& f) {
         f.uncategorized_only = true;
         f.pinned_only = true;
       }},
      {"project, with archived, pinned only",
       [](NoteFilter& f) {
         f.project_id = "p1";
         f.include_archived = true;
         f.pinned_only = true;
       }},
  };
  for (const Key& key : keys) {
    ASSERT_EQ(count("SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH '" +
                    *repo::normalize_search_text(std::string(key.text)) + "'"),
              key.hits)
        << key.text;
    NoteFilter plain;
    plain.query = key.text;
    const int64_t unfiltered = plain_total(plain);
    // The trash holds hits of every key, which the answers leave out.
    EXPECT_LT(unfiltered, key.hits) << key.text;
    for (const Filter& filter : filters) {
      NoteFilter f;
      f.query = key.text;
      filter.set(f);
      const std::string context = std::string("\"") + key.text + "\" with " + filter.name;
      // Each filter changes the answer, so a plan that dropped it would show.
      if (&filter != &filters[0]) {
        EXPECT_NE(plain_total(f), unfiltered) << context;
      }
      for (SearchPlan forced : {SearchPlan::Chosen, SearchPlan::Lookup, SearchPlan::Scan}) {
        ForcedPlan scope(forced);
        for (auto [offset, limit] : {std::pair<int64_t, int64_t>{0, 60}, {2, 5}}) {
          SearchPlan took = SearchPlan::Chosen;
          expect_as_plain(f, offset, limit, took, context + " by " + plan_name(forced));
          EXPECT_EQ(took, forced == SearchPlan::Chosen ? key.plan : forced) << context << " by " << plan_name(forced);
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvane::testing
