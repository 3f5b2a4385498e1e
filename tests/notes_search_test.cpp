/*
 * These tests follow a note search from the typed text to the page that comes back. The first ones
 * need no database: they check the full-text expression built from the words, and the clauses and
 * bound values built from a filter. The rest insert notes through the fixture, then check which
 * notes match, their order, the window of rows and the snippet. For generated data too large to
 * list by hand, the page is compared with a reference query, which must agree on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "notes_fixture.h"
#include "notes_seed.h"

namespace orvane::testing {
namespace {

using repo::NoteFilter;

// Each word becomes a quoted prefix term, so OR and NEAR are searched as words and not read as
// operators. Characters such as a quote or a colon inside a word turn into a space but stay within
// one phrase: title:x gives the single term "title x"*, while + and - are kept. Text with no word
// left gives no expression at all, not an empty one.
TEST(NoteSearchTextTest, ExpressionFromWords) {
  // The explicit length 5 keeps what follows U+0000, where a plain literal would end. The literal
  // with \x01 is split because the next letter, b, is also a hex digit and would be read as part
  // of the escape.
  struct Case {
    std::optional<std::string> query;
    std::optional<std::string> expr;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"   \t\n", std::nullopt},
      {"***", std::nullopt},
      {"\"(:^)*\"", std::nullopt},
      {"du an", "\"du\"* \"an\"*"},
      {"  Dự   án\u3000mới ", "\"Dự\"* \"án\"* \"mới\"*"},
      {"say\"hi", "\"say hi\"*"},
      {"a OR", "\"a\"* \"OR\"*"},
      {"NEAR(", "\"NEAR\"*"},
      {"title:x", "\"title x\"*"},
      {"c++ a-b", "\"c++\"* \"a-b\"*"},
      {"x\u00A0y", "\"x\"* \"y\"*"},
      // Control characters separate words like spaces; U+0000 among them.
      {std::string("ab\0cd", 5), "\"ab\"* \"cd\"*"},
      {"a\x01"
       "b\x7f"
       "c",
       "\"a\"* \"b\"* \"c\"*"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repo::normalize_search_text(c.query), c.expr) << c.query.value_or("<none>");
  }
}

// A pasted paragraph searches its first 32 distinct words; up to 32 words
// the expression is every word, repeats included.
TEST(NoteSearchTextTest, ManyWordsAreBounded) {
  // Joins with single spaces and leaves none at the end, so the same helper also builds the
  // expected expression when given a quoted term.
  auto repeat = [](const std::string& w, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + w;
    return s;
  };
  // The range is half-open, and each word is followed by a space, the last one too; that trailing
  // space must not add a term.
  auto numbered = [](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += "w" + std::to_string(i) + " ";
    return s;
  };
  // The expression expected for numbered() over the same half-open range: terms_of(0, 2) is "w0"*
  // "w1"*.
  auto terms_of = [](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += std::string(i > from ? " " : "") + "\"w" + std::to_string(i) + "\"*";
    return s;
  };
  // The bound starts at the 33rd word: 32 repeats stay 32 terms, 33 collapse to one. In the last
  // case w5 comes first and its later repeat is skipped, so the 32 terms are w5, then w0 to w4
  // (5), then w6 to w31 (26).
  struct Case {
    std::string query, expr;
  } cases[] = {
      {repeat("an", 32), repeat("\"an\"*", 32)},
      {numbered(0, 32), terms_of(0, 32)},
      {repeat("an", 33), "\"an\"*"},
      {repeat("lorem ipsum", 200), "\"lorem\"* \"ipsum\"*"},
      {numbered(0, 40), terms_of(0, 32)},
      {"w5 " + numbered(0, 40), "\"w5\"* " + terms_of(0, 5) + " " + terms_of(6, 32)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repo::normalize_search_text(c.query).value_or("<none>"), c.expr) << c.query.substr(0, 40);
  }
  // Splitting into terms applies no bound of its own; the limit belongs to normalize_search_text
  // alone.
  EXPECT_EQ(repo::fts_prefix_terms(repeat("an", 400)).size(), 400u);
}

// Placeholders are numbered in the order their values are bound, and a clause without a value uses
// up no number: between the query at ?1 and the project at ?2 stands the archived clause, which
// has none. Clauses and values must therefore be added in step.
TEST(NoteFilterSqlTest, ClausesAndNumbering) {
  NoteFilter f;
  f.query = "x";
  f.project_id = " p1 ";
  f.from_date = 5;
  auto q = repo::note_filter_sql(f);
  EXPECT_TRUE(q.search);
  EXPECT_EQ(q.from, "FROM notes n JOIN notes_fts ON notes_fts.rowid = n.rowid");
  std::vector<std::string> want = {"n.deleted_at IS NULL", "notes_fts MATCH ?1", "n.archived_at IS NULL",
                                   "n.project_id = ?2", "n.note_date >= ?3"};
  EXPECT_EQ(q.clauses, want);
  // Must hold before the next line indexes the vector. Values count from 0 and placeholders from
  // 1, so ?2 is values[1]; it arrives trimmed.
  ASSERT_EQ(q.values.size(), 3u);
  EXPECT_EQ(std::get<std::string>(q.values[1]), "p1");

  // Here no field leaves a value to bind: uncategorized_only overrides the category, a blank
  // project counts as none, and include_archived works by dropping a clause.
  NoteFilter g;
  g.uncategorized_only = true;
  g.category_id = "c1";
  g.project_id = "  ";
  g.pinned_only = true;
  g.include_archived = true;
  auto r = repo::note_filter_sql(g);
  EXPECT_FALSE(r.search);
  EXPECT_EQ(r.from, "FROM notes n");
  std::vector<std::string> want2 = {"n.deleted_at IS NULL", "n.category_id IS NULL", "n.is_pinned = 1"};
  EXPECT_EQ(r.clauses, want2);
  EXPECT_TRUE(r.values.empty());
}

class NotesSearchTest : public NotesDb {};

// Matching ignores case and tone marks, and every term must be found in the note, in any order.
// Text that holds no word, such as *** or control characters, lists all five notes just as the
// empty query does.
TEST_F(NotesSearchTest, SearchCases) {
  add("Dự án mới", "kế hoạch cho tuần sau");
  add("Đề án", "tài liệu");
  add("project notes", "alpha beta");
  add("bug list", "c++ compiler a-b crash");
  add("Plan", "say hi to the OR team and all");
  // Two of the phrases show how the index splits text: a"b becomes the phrase "a b"* and finds
  // a-b, since the hyphen separates tokens there. And title:plan is no column filter but the
  // phrase "title plan"*, so the note titled Plan is not found.
  struct Case {
    std::string query;
    std::vector<std::string> titles;  // sorted
  } cases[] = {
      {"du an", {"Dự án mới"}},
      {"DỰ ÁN", {"Dự án mới"}},
      {"de an", {}},  // đ is a letter of its own
      {"đề", {"Đề án"}},
      {"pro", {"project notes"}},
      {"alpha pro", {"project notes"}},
      {"alpha zzz", {}},
      {"ke hoach", {"Dự án mới"}},
      {"a OR", {"Plan"}},
      {"NEAR(", {}},
      {"title:x", {}},
      {"title:plan", {}},
      {"\"", {"Dự án mới", "Plan", "bug list", "project notes", "Đề án"}},
      {"(((", {"Dự án mới", "Plan", "bug list", "project notes", "Đề án"}},
      {"***", {"Dự án mới", "Plan", "bug list", "project notes", "Đề án"}},
      {"", {"Dự án mới", "Plan", "bug list", "project notes", "Đề án"}},
      {"c++", {"Dự án mới", "bug list"}},  // the phrase "c"*: cho, compiler, crash
      {"a\"b", {"bug list"}},
      {"++", {}},                  // a phrase with no token matches nothing alone
      {"++ crash", {"bug list"}},  // and adds no condition beside others
      {std::string("cr\0", 3), {"bug list"}},
      {"\x01\x02", {"Dự án mới", "Plan", "bug list", "project notes", "Đề án"}},
  };
  for (const auto& c : cases) {
    auto got = search(c.query);
    // Only the set of matches matters here, so both sides are sorted; the order of results has
    // tests of its own below.
    std::sort(got.begin(), got.end());
    auto want = c.titles;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "query: " << c.query;
    // notes_list and the reference page agree.
    NoteFilter f;
    f.query = c.query;
    auto listed = repo::list_notes(conn, f);
    ASSERT_TRUE(listed.has_value()) << c.query << ": " << listed.error().display();
    EXPECT_EQ(listed->size(), want.size()) << c.query;
  }
}

// The pin outweighs rank: weak leads although its nine-word body holds apple only twice. Among the
// unpinned, strong with three of three words comes before medium with one of two.
TEST_F(NotesSearchTest, PinnedHeadTheSearchThenRank) {
  add("weak", "apple banana cherry date elder fig grape honeydew apple", true);
  add("strong", "apple apple apple");
  add("medium", "apple pear");
  auto got = search("apple");
  std::vector<std::string> want = {"weak", "strong", "medium"};
  EXPECT_EQ(got, want);
}

// Checks the order without a search: pinned first whatever its date, then the newest note_date,
// and notes without a date last.
TEST_F(NotesSearchTest, OrdinaryOrderAndTies) {
  auto dated_old = add("dated old", "", false, kStart - 10'000);
  auto undated = add("undated", "x");
  exec("UPDATE notes SET note_date = NULL WHERE title = 'undated'");
  auto dated_new = add("dated new", "", false, kStart + 10'000);
  add("pinned", "", true, kStart - 99'000);
  // Two notes alike in pin, date and updated_at: newest inserted first.
  clock::set_fixed(kStart + 500);
  add("twin a", "", false, kStart);
  clock::set_fixed(kStart + 500);
  add("twin b", "", false, kStart);
  // Gives the twins one updated_at whatever the clock said when they were added, so that insertion
  // order is all that is left to tell them apart.
  exec("UPDATE notes SET updated_at = 1 WHERE title LIKE 'twin%'");
  // Six notes were added; archiving this one takes it off the default page, hence the total of 5.
  exec("UPDATE notes SET archived_at = 1 WHERE title = 'dated old'");
  auto p = repo::page_notes(conn, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(p.has_value());
  std::vector<std::string> titles;
  for (auto& it : p->items) titles.push_back(it.title);
  std::vector<std::string> want = {"pinned", "dated new", "twin b", "twin a", "undated"};
  EXPECT_EQ(titles, want);
  EXPECT_EQ(p->total, 5);
  // Archived shown on request; trash never.
  NoteFilter f;
  f.include_archived = true;
  // The archived note comes back as this one goes to the trash: 6 - 1 is 5 again, which would be 6
  // if asking for archived notes also let in the trash.
  ASSERT_TRUE(repo::delete_note(conn, dated_new.id).has_value());
  auto q = repo::page_notes(conn, f, 0, 60);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->total, 5);
  (void)dated_old;
  (void)undated;
}

TEST_F(NotesSearchTest, FilterFields) {
  exec(
      "INSERT INTO projects (id, name, status, priority, progress, created_at, updated_at) "
      "VALUES ('p1', 'P', 'active', 2, 0, 1, 1)");
  auto cat = conn.query_opt_text("SELECT id FROM categories WHERE scope = 'note' ORDER BY sort_order LIMIT 1");
  // Two levels to check: the query succeeded, and it found a row. The double dereference below
  // relies on both.
  ASSERT_TRUE(cat.has_value() && cat->has_value());
  repo::NoteInput in;
  in.title = "in cat";
  in.category_id = **cat;
  in.project_id = "p1";
  // noon of 1 and 2 January 1970 in Ho Chi Minh City (UTC+8 then)
  in.note_date = 14'400'000;
  ASSERT_TRUE(repo::create_note(conn, in).has_value());
  add("free", "", false, 100'800'000);
  struct Case {
    NoteFilter f;
    int64_t total;
  };
  // Builds a filter from the defaults, so each case states just the fields it is about.
  auto with = [](auto fn) {
    NoteFilter f;
    fn(f);
    return f;
  };
  // Two notes exist, one with category and project and one with neither, so a total of 2 means the
  // filter excluded nothing: a blank category counts as no category filter.
  std::vector<Case> cases = {
      {with([&](NoteFilter& f) { f.category_id = **cat; }), 1},
      {with([&](NoteFilter& f) { f.category_id = "  "; }), 2},
      {with([&](NoteFilter& f) {
         f.uncategorized_only = true;
         f.category_id = **cat;
       }),
       1},
      {with([&](NoteFilter& f) { f.project_id = "p1"; }), 1},
      {with([&](NoteFilter& f) {
         // The upper bound is exclusive: a range from a moment to the same moment is empty, and
         // moving to_date one millisecond later, as in the next case, takes the note in.
         f.from_date = 14'400'000;
         f.to_date = 14'400'000;
       }),
       0},
      {with([&](NoteFilter& f) {
         f.from_date = 14'400'000;
         f.to_date = 14'400'001;
       }),
       1},
      {with([&](NoteFilter& f) { f.from_date = 14'400'001; }), 1},
      {with([&](NoteFilter& f) { f.pinned_only = true; }), 0},
      {with([&](NoteFilter& f) {
         f.query = "in";
         f.project_id = "p1";
       }),
       1},
      {with([&](NoteFilter& f) {
         // The text matches the note "free", which has no category; the conditions are combined
         // with AND, so nothing is left.
         f.query = "free";
         f.category_id = **cat;
       }),
       0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    auto p = repo::page_notes(conn, cases[i].f, 0, 60);
    ASSERT_TRUE(p.has_value()) << i << ": " << p.error().display();
    EXPECT_EQ(p->total, cases[i].total) << "case " << i;
    // The window of 60 is larger than the data, so the page must hold as many rows as the total
    // claims.
    EXPECT_EQ(static_cast<int64_t>(p->items.size()), cases[i].total) << "case " << i;
  }
}

// The window is clamped, not refused: no limit means 60, anything under 1 becomes 1, anything over
// 200 becomes 200, and a negative offset becomes 0. An offset past the end gives an empty page
// that still reports the full total.
TEST_F(NotesSearchTest, PagingLimitsAndSnippet) {
  // Note i has i as its date and its updated_at, so page 600 comes first and offset 590 starts at
  // page 10. All rows hold "word" once in texts of equal length and tie on rank, which is why one
  // table of cases serves both the search and the plain list.
  exec(
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 600) "
      "INSERT INTO notes (id, title, body, created_at, updated_at, note_date) "
      "SELECT printf('n%04d', i), 'page ' || i, 'word', i, i, i FROM k");
  struct Case {
    std::optional<int64_t> offset, limit;
    size_t items;
    std::string first;
  } cases[] = {
      {std::nullopt, std::nullopt, 60, "page 600"},
      {0, 0, 1, "page 600"},
      {0, -5, 1, "page 600"},
      {0, 500, 200, "page 600"},
      {-10, 2, 2, "page 600"},
      {590, 60, 10, "page 10"},
      {600, 60, 0, ""},
      {5000, 60, 0, ""},
  };
  for (const auto& query : {std::string(), std::string("word")}) {
    for (const auto& c : cases) {
      NoteFilter f;
      f.query = query;
      auto p = repo::page_notes(conn, f, c.offset, c.limit);
      ASSERT_TRUE(p.has_value());
      EXPECT_EQ(p->total, 600);
      ASSERT_EQ(p->items.size(), c.items) << query << " " << c.offset.value_or(-1) << "/" << c.limit.value_or(-1);
      if (c.items) {
        EXPECT_EQ(p->items[0].title, c.first) << query;
      }
    }
  }
  NoteFilter f;
  auto all = repo::list_notes(conn, f);
  ASSERT_TRUE(all.has_value());
  // The list has no window but does have a cap: 500 of the 600 notes.
  EXPECT_EQ(all->size(), 500u);

  // Carriage return and line feed each turn into a space, so the snippet has two between the
  // letters.
  std::string body = "a\r\nb";
  std::string long_body;
  for (int i = 0; i < 300; ++i) long_body += "ư";
  add("snip", body);
  add("long", long_body);
  f.query = "snip";
  auto p = repo::page_notes(conn, f, 0, 1);
  ASSERT_TRUE(p.has_value() && p->items.size() == 1);
  EXPECT_EQ(p->items[0].snippet, "a  b");
  f.query = "long";
  p = repo::page_notes(conn, f, 0, 1);
  ASSERT_TRUE(p.has_value() && p->items.size() == 1);
  EXPECT_EQ(p->items[0].snippet, long_body.substr(0, 400));  // 200 characters of two bytes
}

// The one-pass search must answer what the plain two-query form answers:
// same total, same rows, same order, for every query shape and window.
TEST_F(NotesSearchTest, FastPageEqualsReference) {
  // The words overlap on purpose as prefixes (app, apple, application) and once their marks are
  // dropped (an, án, ăn), so a short query hits many of them in different ways. The array must
  // keep the 20 entries that pick(20) draws from.
  const char* words[] = {"dự",      "án",  "du",   "an",  "đề",   "apple", "app",   "application", "beta", "bếp",
                         "project", "pro", "plan", "c++", "note", "nốt",   "alpha", "ăn",          "anh",  "ánh"};
  // A fixed seed repeats the same sequence on every run, so a mismatch can be reproduced.
  std::mt19937 rng(42);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  exec("BEGIN");
  for (int i = 0; i < 400; ++i) {
    std::string title, body;
    // The word count is drawn once, in the loop's initializer: 1 to 3 for the title, and 3 to 27
    // for the body below.
    for (int w = 0, n = 1 + pick(3); w < n; ++w) title += std::string(w ? " " : "") + words[pick(20)];
    for (int w = 0, n = 3 + pick(25); w < n; ++w) body += std::string(w ? " " : "") + words[pick(20)];
    auto st = conn.prepare(
        "INSERT INTO notes (id, category_id, title, body, is_pinned, created_at, updated_at, deleted_at, "
        "archived_at, note_date) VALUES (?1, NULL, ?2, ?3, ?4, 1, ?5, ?6, ?7, ?8)");
    ASSERT_TRUE(st.has_value());
    // About one note in ten is trashed, one in eight archived and one in three undated. With only
    // four values of updated_at and five dates, ties are frequent and the last sort keys get
    // exercised.
    std::optional<int64_t> deleted, archived, date;
    if (pick(10) == 0) deleted = 5;
    if (pick(8) == 0) archived = 6;
    if (pick(3)) date = 1000 + pick(5);
    ASSERT_TRUE(st->bind_all(new_id(), title, body, pick(12) == 0, 100 + pick(4), deleted, archived, date));
    ASSERT_TRUE(st->run().has_value());
  }
  // Identical notes: same rank and updated_at, told apart by rowid only.
  for (int i = 0; i < 5; ++i)
    exec("INSERT INTO notes (id, title, body, created_at, updated_at) VALUES ('twin" + std::to_string(i) +
         "', 'twin', 'apple pie', 1, 50)");
  exec("COMMIT");
  const char* queries[] = {"a",   "an",       "du an", "dự án", "app",      "apple beta", "pro plan",
                           "c++", "đ",        "twin",  "apple", "x",        "note nốt",   "b",
                           "ă",   "apple ++", "a b c", "an an", "p pl pla", "",           "***"};
  for (const char* query : queries) {
    // Variant 0 is the bare query, 1 adds archived notes, 2 keeps pinned ones only, and 3 takes
    // archived notes too but within dates 1001 to 1003, as the upper bound is exclusive.
    for (int variant = 0; variant < 4; ++variant) {
      bool archived = variant % 2 == 1;
      for (auto [offset, limit] : {std::pair<int64_t, int64_t>{0, 60}, {0, 1}, {3, 7}, {40, 200}, {0, 200}}) {
        NoteFilter f;
        f.query = query;
        f.include_archived = archived;
        if (variant == 2) f.pinned_only = true;
        if (variant == 3) {
          f.from_date = 1001;
          f.to_date = 1004;
        }
        expect_page_equals_reference(conn, f, offset, limit, Snippets::Yes,
                                     std::string(query) + " variant " + std::to_string(variant));
      }
    }
  }
}

// The score depends on each row's length, which the index stores as a
// variable-length integer: one byte up to 127 tokens, two from 128, three
// from 16,384. Rows around each step, in the title and in the body, with the
// searched word a varying number of times, must rank as the plain query ranks them.
TEST_F(NotesSearchTest, RowsOfEveryLengthRankAsReference) {
  // Puts the hit at every multiple of n / hits + 1: for 60 words and 5 hits the step is 13, giving
  // positions 0, 13, 26, 39 and 52. Very short texts may get fewer than asked, but the first word
  // is a hit whenever hits is not 0. Testing hits first also keeps the division from running with
  // 0.
  auto words = [](size_t n, size_t hits, const char* hit) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      if (i) s += ' ';
      // The hits spread over the text, the rest filler of two kinds.
      s += (hits && i % (n / hits + 1) == 0) ? hit : (i % 3 ? "zeta" : "ypsilon");
    }
    return s;
  };
  const size_t lengths[] = {1, 3, 60, 126, 127, 128, 129, 200, 255, 256, 1000, 16383, 16384, 16385, 20000};
  exec("BEGIN");
  // Runs on through all three loops, 4 x 15 x 3 = 180 rows, and gives each row its id as well as
  // its mix: which titles hold the word, which word the body uses, and the updated_at.
  int n = 0;
  for (size_t title_len : {size_t{1}, size_t{127}, size_t{128}, size_t{129}}) {
    for (size_t body_len : lengths) {
      for (size_t hits : {size_t{1}, size_t{2}, size_t{5}}) {
        std::string title = words(title_len, n % 2 ? 1 : 0, "apple");
        // The prefix apple does not match application, while app matches both, so the two queries
        // below find different sets of rows. The minimum keeps a one-word body from being asked
        // for five hits.
        std::string body = words(body_len, std::min(hits, body_len), n % 3 ? "apple" : "application");
        ASSERT_TRUE(
            conn.execute("INSERT INTO notes (id, title, body, created_at, updated_at, note_date) "
                         "VALUES (?1, ?2, ?3, 1, ?4, 1)",
                         "len" + std::to_string(n), title, body, 100 + n % 7));
        ++n;
      }
    }
  }
  exec("COMMIT");
  expect_pages_equal_reference(conn, {"apple", "app", "a", "apple zeta", "zeta app", "ypsilon", "z y"});
  // The shortest row holding the word most often leads.
  auto top = repo::page_notes(
      conn,
      [] {
        NoteFilter f;
        f.query = "apple";
        return f;
      }(),
      0, 1);
  ASSERT_TRUE(top.has_value() && top->items.size() == 1);
  // Only a row with a one-word title and an odd n is titled exactly this; longer titles carry
  // filler after the word.
  EXPECT_EQ(top->items[0].title, "apple");
}

// The benchmark's notes: both languages, 50-3,000 characters, pinned,
// archived and trashed ones, searched keystroke by keystroke.
TEST_F(NotesSearchTest, BenchmarkNotesAsReference) {
  ASSERT_TRUE(bench::seed_realistic_notes(conn, 1500, 7, kStart));
  // The terms are independent of word order, so "chú ghi" asks for the same kind of match as "ghi
  // ch" with the words turned round.
  expect_pages_equal_reference(
      conn, {"g", "gh", "ghi", "ghi c", "ghi ch", "du an", "dự án", "a", "the pl", "x", "chú ghi", "pro"});
}

// The paragraph pasted into the search finds what its distinct words find.
TEST_F(NotesSearchTest, PastedParagraphSearchesItsFirstWords) {
  add("alpha", "lorem ipsum dolor");
  add("beta", "lorem dolor");
  add("gamma", "ipsum");
  std::string pasted;
  // 400 words are over the bound of 32, so the repeats fall away and two terms remain, lorem and
  // ipsum. Only alpha holds both.
  for (int i = 0; i < 400; ++i) pasted += i % 2 ? "ipsum " : "lorem ";
  EXPECT_EQ(search(pasted), search("lorem ipsum"));
  // Pins the actual answer, since the comparison above would also pass if both searches found
  // nothing.
  EXPECT_EQ(search(pasted), std::vector<std::string>{"alpha"});
  expect_pages_equal_reference(conn, {pasted});
}

// With one rowid at 10^12, anything sized by the highest rowid would need a trillion entries, so
// neither the search nor the plain list may assume that rowids lie close together.
TEST_F(NotesSearchTest, SparseRowidsStillListed) {
  add("small", "shared word");
  exec(
      "INSERT INTO notes (rowid, id, title, body, created_at, updated_at, note_date) "
      "VALUES (1000000000000, 'far', 'far', 'shared word', 1, 1, 1)");
  for (const char* query : {"shared", ""}) {
    NoteFilter f;
    f.query = query;
    auto p = repo::page_notes(conn, f, 0, 60);
    ASSERT_TRUE(p.has_value()) << p.error().display();
    EXPECT_EQ(p->total, 2) << query;
    ASSERT_EQ(p->items.size(), 2u) << query;
  }
}

// Rows a copied-in database may hold below rowid 0 are listed too, with their pin.
TEST_F(NotesSearchTest, NegativeRowidsStillListed) {
  add("small", "shared word");
  // SQLite rowids are signed 64-bit integers, so a row can sit at -5. Code that starts at 0 or
  // uses the rowid as an unsigned index would miss it or its pin.
  exec(
      "INSERT INTO notes (rowid, id, title, body, is_pinned, created_at, updated_at, note_date) "
      "VALUES (-5, 'below', 'below', 'shared word', 1, 1, 1, 1)");
  for (const char* query : {"shared", ""}) {
    NoteFilter f;
    f.query = query;
    auto p = repo::page_notes(conn, f, 0, 60);
    ASSERT_TRUE(p.has_value()) << p.error().display();
    EXPECT_EQ(p->total, 2) << query;
    ASSERT_EQ(p->items.size(), 2u) << query;
    EXPECT_EQ(p->items[0].id, "below") << query;  // pinned first
  }
}

}  // namespace
}  // namespace orvane::testing
