// The repository fixture with note helpers, for the notes tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "repo/note_search.h"
#include "repo/notes.h"
#include "repo_fixture.h"

namespace orvane::testing {

// Note writers on top of the repository fixture; `now` moves on with each write.
class NotesDb : public RepoDb {
 protected:
  // Creates a note at the pinned clock (advanced by 1 ms afterwards so that
  // writes get distinct times unless a test pins them on purpose).
  repo::Note add(const std::string& title, const std::string& body = "", bool pinned = false,
                 std::optional<int64_t> note_date = std::nullopt) {
    repo::NoteInput in;
    in.title = title;
    in.body = body;
    in.is_pinned = pinned;
    in.note_date = note_date;
    auto n = repo::create_note(conn, in);
    EXPECT_TRUE(n.has_value()) << (n ? "" : n.error().display());
    tick();
    return n.value_or(repo::Note{});
  }
  void tick(int64_t ms = 1) {
    now += ms;
    clock::set_fixed(now);
  }
  // Titles of a search page (first 200), in order.
  std::vector<std::string> search(const std::string& query, bool include_archived = false) {
    repo::NoteFilter f;
    f.query = query;
    f.include_archived = include_archived;
    auto p = repo::page_notes(conn, f, 0, 200);
    EXPECT_TRUE(p.has_value()) << query << ": " << (p ? "" : p.error().display());
    std::vector<std::string> out;
    if (p)
      for (const auto& it : p->items) out.push_back(it.title);
    return out;
  }

  int64_t now = kStart;
};

enum class Snippets { No, Yes };

// One page of `page_notes` against the plain query's: the same total, the same ids in the same
// order (and with Snippets::Yes the same snippets).
inline void expect_page_equals_reference(db::Connection& conn, const repo::NoteFilter& f, int64_t offset, int64_t limit,
                                         Snippets snippets, const std::string& context) {
  auto fast = repo::page_notes(conn, f, offset, limit);
  auto ref = repo::page_notes_reference(conn, f, offset, limit);
  ASSERT_TRUE(fast.has_value()) << fast.error().display();
  ASSERT_TRUE(ref.has_value()) << ref.error().display();
  EXPECT_EQ(fast->total, ref->total) << context;
  std::vector<std::string> a, b;
  for (auto& it : fast->items) a.push_back(snippets == Snippets::Yes ? it.id + " " + it.snippet : it.id);
  for (auto& it : ref->items) b.push_back(snippets == Snippets::Yes ? it.id + " " + it.snippet : it.id);
  EXPECT_EQ(a, b) << context << " offset " << offset << " limit " << limit;
}

// Compares the fast page with the plain query over every query, filter
// variant and window given.
inline void expect_pages_equal_reference(db::Connection& conn, const std::vector<std::string>& queries) {
  for (const auto& query : queries) {
    for (int variant = 0; variant < 3; ++variant) {
      for (auto [offset, limit] : {std::pair<int64_t, int64_t>{0, 60}, {0, 1}, {7, 30}, {0, 200}}) {
        repo::NoteFilter f;
        f.query = query;
        f.include_archived = variant == 1;
        f.pinned_only = variant == 2;
        expect_page_equals_reference(conn, f, offset, limit, Snippets::No,
                                     "\"" + query + "\" variant " + std::to_string(variant));
      }
    }
  }
}

}  // namespace orvane::testing
