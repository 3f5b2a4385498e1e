// Backlinks read through the link index must answer exactly what a scan of
// every body answers, on bodies made to trip it, and after every kind of write.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "core/str_cat.h"
#include "db/open.h"
#include "notes_fixture.h"
#include "repo/trash.h"

namespace orvane::testing {
namespace {

std::vector<std::string> ids_of(const Result<std::vector<repo::NoteListItem>>& got) {
  EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().display());
  std::vector<std::string> out;
  if (got)
    for (const auto& it : *got) out.push_back(it.id);
  return out;
}

// The rule itself, by a scan of every live body.
std::vector<std::string> scanned_backlinks(db::Connection& c, const std::string& id) {
  return ids_of(repo::note_backlinks_scan(c, id));
}

std::vector<std::string> indexed_backlinks(db::Connection& c, const std::string& id) {
  return ids_of(repo::note_backlinks(c, id));
}

// Titles that a pattern or an index could get wrong: brackets, LIKE's
// wildcards, letters outside ASCII in both cases, white space to trim, titles
// shorter than a trigram and longer than the index pattern.
const std::vector<std::string> kTitles = {
    "Plan",
    "plan",
    "x",
    "X",
    "[[x",
    "x]]",
    "a]]b",
    "[x]",
    "[",
    "]]",
    "50%_off",
    "50x_off",
    "%",
    "_",
    "Đề án",
    "đề án",
    "日本語",
    "ab",
    "  spaced out  ",
    "",
    "Ünïcödé Title",
    std::string(300, 'w') + "end",
    std::string(300, 'w') + "END",
    "q\"uote",
    "a\\b",
};

// A body of fragments: words, brackets, wildcards, mentions of titles and
// ids in either ASCII case, and half-mentions, side by side with no spaces,
// so that mentions land at the start, at the end and inside longer brackets.
std::string random_body(std::mt19937& rng, const std::vector<repo::Note>& notes) {
  static const std::vector<std::string> kBits = {"[[", "]]", "[", "]",  " ",    "word", "Đ",
                                                 "đ",  "%",  "_", "\n", "[[[[", "]]]]"};
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto flip_case = [&](std::string s) {
    for (char& ch : s)
      if (std::isalpha(static_cast<unsigned char>(ch)) && rng() % 2) ch ^= 0x20;
    return s;
  };
  std::string body;
  const size_t parts = pick(12);
  for (size_t i = 0; i < parts; ++i) {
    const auto& n = notes[pick(notes.size())];
    switch (pick(6)) {
      case 0:
        body += "[[" + flip_case(n.title) + "]]";
        break;
      case 1:
        body += "[[" + (rng() % 4 ? n.id : flip_case(n.id)) + "]]";
        break;
      case 2:
        body += flip_case(n.title);
        break;
      default:
        body += kBits[pick(kBits.size())];
    }
  }
  return body;
}

class BacklinksIndexTest : public NotesDb {
 protected:
  void expect_same_answers(const char* stage) {
    auto ids = q_rows(conn, "SELECT id FROM notes");
    for (const auto& id : ids) {
      auto want = scanned_backlinks(conn, id);
      EXPECT_EQ(indexed_backlinks(conn, id), want) << stage << ", note " << id;
    }
    EXPECT_TRUE(conn.exec("INSERT INTO notes_links (notes_links) VALUES ('integrity-check')").has_value()) << stage;
  }
  repo::Note write_body(const repo::Note& n, const std::string& body) {
    repo::NoteInput in;
    in.title = n.title;
    in.body = body;
    auto r = repo::update_note(conn, n.id, in);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    tick();
    return r.value_or(n);
  }
};

TEST_F(BacklinksIndexTest, AnswersAsTheScanOfEveryBodyThroughEveryWrite) {
  std::mt19937 rng(49);
  std::vector<repo::Note> notes;
  for (const auto& t : kTitles) notes.push_back(add(t, "seed"));
  for (int i = 0; i < 120; ++i) notes.push_back(add(str_cat("n", std::to_string(i)), random_body(rng, notes)));
  // Some notes mention many: more than 50 answers, newest first.
  for (int i = 0; i < 55; ++i) add("hub" + std::to_string(i), "[[PLAN]]");
  expect_same_answers("created");

  // New bodies, some without any "[[" (out of the index), some back in.
  for (size_t i = 0; i < notes.size(); i += 2)
    notes[i] = write_body(notes[i], i % 6 == 0 ? "no links here" : random_body(rng, notes));
  expect_same_answers("edited");

  // Writes that keep the body, the trash, restore and purge.
  for (size_t i = 1; i < notes.size(); i += 5) {
    ASSERT_TRUE(repo::set_note_archived(conn, notes[i].id, true));
    tick();
  }
  for (size_t i = 3; i < notes.size(); i += 4) {
    ASSERT_TRUE(repo::delete_note(conn, notes[i].id));
    tick();
  }
  expect_same_answers("archived and trashed");
  for (size_t i = 3; i < notes.size(); i += 8) {
    ASSERT_TRUE(repo::restore_from_trash(conn, "note", notes[i].id));
    tick();
  }
  for (size_t i = 7; i < notes.size(); i += 8) ASSERT_TRUE(repo::purge_trash_item(conn, "note", notes[i].id));
  expect_same_answers("restored and purged");
}

// A database of the previous version gets the index from its bodies as it opens.
TEST(BacklinksIndexMigration, IndexesTheBodiesAlreadyThere) {
  TempDir dir;
  const auto path = dir / "orvane.db";
  {
    auto c = at_version(path, 14);
    ASSERT_TRUE(
        c.exec("INSERT INTO notes (id, title, body, created_at, updated_at) VALUES "
               "('a', 'Alpha', 'plain', 1, 1), ('b', 'Beta', 'see [[ALPHA]] and [[c]]', 2, 2), "
               "('c', '[x]', '[[[[x]]]]', 3, 3), ('d', 'Delta', '[[beta]]', 4, 4)"));
  }
  auto c = db::open_database(path);
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_EQ(q_int(*c, "SELECT COUNT(*) FROM notes_links WHERE body LIKE '%[[%'"), 3);
  // c's body holds [[[x]]], its own title's mention (never listed), and b names c by its id.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"a", {"b"}}, {"b", {"d"}}, {"c", {"b"}}, {"d", {}}};
  for (const auto& [id, want] : cases) {
    EXPECT_EQ(indexed_backlinks(*c, id), want) << id;
    EXPECT_EQ(scanned_backlinks(*c, id), want) << id;
  }
}

}  // namespace
}  // namespace orvane::testing
