// Every filter of the notes list on a search, by both plans that filter the
// hits: a narrow key (few hits, looked up one by one, or answered by the facts
// kept of them) and a broad one (checked against one scan of the notes) must
// answer as the plain query does, and each key takes the plan its number of
// hits calls for, on either side of the threshold.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "notes_fixture.h"

namespace orvane::testing {
namespace {

using repo::NoteFilter;
using repo::SearchPlan;

const char* plan_name(SearchPlan p) {
  return p == SearchPlan::Lookup ? "lookup" : p == SearchPlan::Scan ? "scan" : "chosen";
}

struct ForcedPlan {
  explicit ForcedPlan(SearchPlan p) { repo::force_search_plan(p); }
  ~ForcedPlan() { repo::force_search_plan(SearchPlan::Chosen); }
};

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
