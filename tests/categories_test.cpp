// Categories: scope and name checks, sort order of a new category, updates, the detaching delete.
#include <gtest/gtest.h>

#include "core/str_cat.h"
#include "projects_fixture.h"
#include "repo/categories.h"
#include "repo/projects.h"

namespace orvane {
namespace {

using repo::CategoryInput;

// Works on the fixture's open connection and its fixed clock, so stored times can be compared
// exactly.
class Categories : public testing::RepoDb {
 protected:
  void SetUp() override {
    RepoDb::SetUp();
    // Start from an empty table whatever the open sequence seeded.
    exec("DELETE FROM categories");
  }
  Result<repo::Category> create(CategoryInput in) { return repo::create_category(conn, in); }
  // Returns the names in the order of the listing, so comparisons check the sorting as well as the
  // content. The scope must be a valid one.
  std::vector<std::string> names(const std::string& scope) {
    std::vector<std::string> out;
    auto list = repo::list_categories(conn, scope);  // keep the result alive across the loop
    for (const auto& c : list.value()) out.push_back(c.name);
    return out;
  }
};

// The scope is compared as it stands, without trimming or case folding, in both listing and
// creation. The name "x" is valid, so only the scope can be the cause of the error.
TEST_F(Categories, ScopeIsCheckedExactly) {
  for (const char* bad : {"Project", " note", "", "task"}) {
    auto l = repo::list_categories(conn, bad);
    ASSERT_FALSE(l.has_value());
    EXPECT_EQ(l.error().display(), std::string("Dữ liệu không hợp lệ: scope không hợp lệ: ") + bad);
    auto c = create({bad, "x"});
    ASSERT_FALSE(c.has_value());
    // text() is the bare message, while display() puts the heading for the kind of error in front
    // of it.
    EXPECT_EQ(c.error().text(), std::string("scope không hợp lệ: ") + bad);
  }
  // A valid scope without categories is an empty list, not an error.
  EXPECT_TRUE(repo::list_categories(conn, "note")->empty());
}

TEST_F(Categories, NameClashFollowsNocaseWithinTheScope) {
  // The name is trimmed before it is checked and stored, so this row becomes "Game". The messages
  // below quote the trimmed new name, not the stored one.
  ASSERT_TRUE(create({"project", "  Game "}).has_value());
  ASSERT_TRUE(create({"note", "Ý tưởng"}).has_value());
  struct Case {
    const char* scope;
    const char* name;
    // Empty when the creation is expected to succeed.
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"project", "game", "Dữ liệu không hợp lệ: Đã có category tên \"game\""},
      {"project", " GAME ", "Dữ liệu không hợp lệ: Đã có category tên \"GAME\""},
      {"note", "Game", std::nullopt},     // other scope
      {"note", "ý tưởng", std::nullopt},  // NOCASE folds ASCII only
      {"project", "   ", "Dữ liệu không hợp lệ: Tên category không được để trống"},
  };
  for (const auto& c : cases) {
    auto r = create({c.scope, c.name});
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().display(), *c.error);
    } else {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
    }
  }
  // The refused attempts left nothing behind in the project scope.
  EXPECT_EQ(names("project"), (std::vector<std::string>{"Game"}));
  // A soft-deleted namesake does not count.
  auto g = repo::list_categories(conn, "project")->front();
  ASSERT_TRUE(repo::delete_category(conn, g.id).has_value());
  EXPECT_TRUE(create({"project", "GAME"}).has_value());
}

// Without a given value, a new category gets the highest sort order of its scope plus one, or 0 in
// an empty scope. The note scope holds 0 and -3 before its last step, and the answer 1 rules out
// counting rows (2) or continuing from the latest one (-2).
TEST_F(Categories, SortOrderOfANewCategoryPerScope) {
  struct Step {
    const char* scope;
    std::optional<int64_t> given;
    int64_t stored;
  };
  const Step steps[] = {
      {"project", std::nullopt, 0},  // empty scope
      {"project", std::nullopt, 1},
      {"note", std::nullopt, 0},  // scopes count apart
      {"project", 5, 5},
      {"project", std::nullopt, 6},
      {"note", -3, -3},
      {"note", std::nullopt, 1},
  };
  int i = 0;
  std::string last_project;
  for (const auto& s : steps) {
    // The running number makes each name unique, so no step can fail on a name clash. It has
    // already moved on when a mismatch is printed, so the message counts steps from one.
    auto r = create({s.scope, str_cat("c", std::to_string(i++)), std::nullopt, std::nullopt, s.given});
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->sort_order, s.stored) << i;
    if (std::string(s.scope) == "project") last_project = r->id;
  }
  // The highest one deleted still counts.
  ASSERT_TRUE(repo::delete_category(conn, last_project).has_value());
  // The deleted category held 6, which gives 7. Looking at live rows alone, the highest would be 5
  // and the answer 6.
  EXPECT_EQ(create({"project", "after"})->sort_order, 7);
}

TEST_F(Categories, ListOrderAndDefaults) {
  ASSERT_TRUE(create({"project", "beta", std::nullopt, std::nullopt, 1}).has_value());
  ASSERT_TRUE(create({"project", "Alpha", std::nullopt, std::nullopt, 1}).has_value());
  ASSERT_TRUE(create({"project", "zeta", std::nullopt, std::nullopt, 0}).has_value());
  // The sort order decides first, which puts "zeta" at the front although it was added last; the
  // two that share 1 then follow by name.
  EXPECT_EQ(names("project"), (std::vector<std::string>{"zeta", "Alpha", "beta"}));

  // A colour of spaces counts as not given and becomes the default, while the icon is trimmed.
  auto c = create({"note", "n", "  ", " star ", std::nullopt});
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->color, "#6c8cff");
  EXPECT_EQ(c->icon, "star");
  EXPECT_EQ(c->item_count, 0);
  EXPECT_EQ(c->created_at, kStart);
  // The colour is trimmed but not checked for its form, so any text is stored.
  EXPECT_EQ(create({"note", "m", " not a colour "})->color, "not a colour");
  // The five successful creations in this test each wrote one log row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE entity = 'category' AND op = 'insert'"), 5);
}

// An update always takes the name and icon from the input, so leaving the icon out clears it,
// whereas a colour or sort order left out keeps the stored value. A caller that wants to keep the
// icon must send it again.
TEST_F(Categories, UpdateKeepsScopeColourAndOrderButNotIcon) {
  auto c = *create({"project", "Game", "#111111", "icon", 4});
  ASSERT_TRUE(create({"project", "Other"}).has_value());
  clock::set_fixed(kStart + 9);
  // The scope "xyz" would be refused on creation, but here it is ignored. The new name matches the
  // row's own name without regard to case, so the clash check has to leave out the row being
  // updated.
  auto u = repo::update_category(conn, c.id, {"xyz", " game "});
  ASSERT_TRUE(u.has_value()) << u.error().display();
  EXPECT_EQ(u->name, "game");  // a change of case alone is allowed
  EXPECT_EQ(u->scope, "project");
  EXPECT_EQ(u->color, "#111111");
  EXPECT_EQ(u->icon, std::nullopt);
  EXPECT_EQ(u->sort_order, 4);
  EXPECT_EQ(u->updated_at, kStart + 9);
  // A new row starts at revision 1, and the one successful update raises it to 2.
  EXPECT_EQ(count("SELECT rev FROM categories WHERE id = '" + c.id + "'"), 2);
  // The clash is checked among the stored scope, not the input's.
  auto clash = repo::update_category(conn, c.id, {"note", "OTHER"});
  ASSERT_FALSE(clash.has_value());
  EXPECT_EQ(clash.error().text(), "Đã có category tên \"OTHER\"");
  auto missing = repo::update_category(conn, "nope", {"project", "x"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "Không tìm thấy dữ liệu (category nope)");
}

TEST_F(Categories, DeleteDetachesLiveRowsOfItsScope) {
  auto cat = *create({"project", "Game"});
  auto ncat = *create({"note", "Notes"});
  // Creates a project in the category under test and returns its id.
  auto mk = [&](const std::string& name) {
    return repo::create_project(conn, {.name = name, .category_id = cat.id})->project.id;
  };
  auto a = mk("a"), b = mk("b"), arch = mk("arch"), gone = mk("gone");
  ASSERT_TRUE(repo::set_project_archived(conn, arch, true).has_value());
  // The deletion is written directly to the row, so this project still points to the category when
  // the category is deleted.
  exec("UPDATE projects SET deleted_at = 5 WHERE id = '" + gone + "'");
  exec("INSERT INTO notes (id, category_id, title, body, created_at, updated_at) VALUES ('n', '" + ncat.id +
       "', '', '', 1, 1)");
  // The count covers live projects, the archived one included: a, b and arch, but not gone.
  EXPECT_EQ(repo::get_category(conn, cat.id)->item_count, 3);
  EXPECT_EQ(repo::get_category(conn, ncat.id)->item_count, 1);

  // A time that differs from the creation time, so rows stamped with it can only have been changed
  // by the delete.
  const int64_t del = kStart + 77;
  clock::set_fixed(del);
  // The highest log number so far. Counting above it leaves out the entries written while the data
  // was set up.
  const int64_t seq = count("SELECT MAX(seq) FROM change_log");
  ASSERT_TRUE(repo::delete_category(conn, cat.id).has_value());
  const std::string d = std::to_string(del);
  // Each live project loses its category but keeps the old id in detached_category_id, so the
  // former link can still be read from the row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE category_id IS NULL AND detached_category_id = '" + cat.id +
                  "' AND updated_at = " + d),
            3);
  // A project that was already deleted is not detached and keeps its category, and the note under
  // the other category is not touched.
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE id = '" + gone + "' AND category_id = '" + cat.id + "'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE id = 'n' AND category_id = '" + ncat.id + "'"), 1);
  // The category row stays in the table, marked as deleted at the same time as the projects were
  // changed and with its revision raised.
  EXPECT_EQ(count("SELECT COUNT(*) FROM categories WHERE id = '" + cat.id + "' AND deleted_at = " + d +
                  " AND updated_at = " + d + " AND rev = 2"),
            1);
  // Detaching is logged once per project, in addition to the single entry for the category itself.
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE seq > " + std::to_string(seq) +
                  " AND entity = 'project' AND op = 'update' AND created_at = " + d),
            3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE seq > " + std::to_string(seq) +
                  " AND entity = 'category' AND op = 'delete'"),
            1);
  EXPECT_TRUE(names("project").empty());
  auto uncategorized = repo::list_projects(conn, repo::ProjectFilter{.uncategorized_only = true});
  // Three projects were detached, but the default filter leaves out the archived one, so a and b
  // remain.
  EXPECT_EQ(uncategorized->size(), 2u);
  // A deleted category is treated like one that does not exist, so a second delete is an error and
  // not a silent success.
  auto again = repo::delete_category(conn, cat.id);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text(), "category " + cat.id);
  (void)a;
  (void)b;
}

}  // namespace
}  // namespace orvane
