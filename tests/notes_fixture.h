// The repository fixture with note helpers, for the notes tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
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

}  // namespace orvane::testing
