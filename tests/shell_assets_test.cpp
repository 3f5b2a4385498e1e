// The embedded page: lookup with its fallback to the page, decompression of
// the real table, and the policy that goes with it.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "shell/app_config.h"
#include "shell/assets.h"

namespace orvane::shell {
namespace {

// Lookup compares the whole path, so a different case or a missing leading slash is a miss, and a
// miss gives the page instead of nothing.
TEST(ShellAssets, LookupByExactPathFallsBackToThePage) {
  static const unsigned char none[] = {0};
  // The page stands in the middle, so a fallback that simply took the first or last entry would
  // fail the cases below.
  const std::array<EmbeddedAsset, 3> files{{
      {"/assets/index-abc.js", "text/javascript", none, 1, 1},
      {"/index.html", "text/html", none, 1, 1},
      {"/rank-badges/vang-2.png", "image/png", none, 1, 1},
  }};
  AssetTable table{files, "sha256-x"};
  struct Case {
    std::string_view path, expected;
  };
  for (auto [path, expected] : std::array<Case, 9>{{
           {"/rank-badges/vang-2.png", "/rank-badges/vang-2.png"},
           {"/assets/index-abc.js", "/assets/index-abc.js"},
           {"/index.html", "/index.html"},
           {"", "/index.html"},
           {"/", "/index.html"},
           {"/nothing.png", "/index.html"},
           {"/rank-badges/vang-4.png", "/index.html"},
           {"/RANK-BADGES/vang-2.png", "/index.html"},  // exact, case and all
           {"rank-badges/vang-2.png", "/index.html"},   // a leading slash is part of the path
       }}) {
    const EmbeddedAsset* hit = find_asset(table, path);
    // This must stop the test on null, because the next line reads through the pointer.
    ASSERT_NE(hit, nullptr) << path;
    EXPECT_EQ(hit->path, expected) << path;
  }
  // Only the script entry is kept, so there is no page to fall back to and the lookup has to give
  // null.
  AssetTable no_page{std::span(files).first(1), ""};
  EXPECT_EQ(find_asset(no_page, "/missing"), nullptr);
}

// One pass unpacks each file and counts the groups by path; the totals are checked after the loop,
// then single files are looked up by name.
TEST(ShellAssets, RealTableHoldsThePageTheBadgesAndDecompresses) {
  const AssetTable& table = embedded_assets();
  // The first screen's script and style, the working frame's and the print view's (script and
  // style each), the Markdown chunk they share, the Markdown worker, the note body's editor,
  // index.html, the icon, 24 badges and one text file per language but Vietnamese; and the nine
  // dialogs fetched when first opened (script and style each), with the pieces they share: the
  // rank line (script and style), the settings section and the weather.
  EXPECT_EQ(table.files.size(), 67u);
  int scripts = 0, styles = 0, workspace = 0, workers = 0;
  // A set, so two files of one language count once and cannot hide a language that has none.
  std::set<std::string> text_files;
  for (const auto& file : table.files) {
    auto bytes = asset_bytes(file);
    ASSERT_TRUE(bytes) << file.path;
    EXPECT_EQ(bytes->size(), file.raw_size);
    // The middle of the name is left open, so only the two ends are compared.
    if (file.path.starts_with("/assets/index-") && file.path.ends_with(".js")) ++scripts;
    if (file.path.starts_with("/assets/index-") && file.path.ends_with(".css")) ++styles;
    // No check of the ending here: the script and the style both count, which is why 2 is expected
    // below.
    if (file.path.starts_with("/assets/Workspace-")) ++workspace;
    // A worker script served with another type would not start.
    if (file.path.starts_with("/assets/markdownWorker-") && file.path.ends_with(".js")) {
      ++workers;
      EXPECT_EQ(file.mime, "text/javascript") << file.path;
    }
    for (const char* lang : {"en", "ja", "ko", "zh", "fr", "de", "ru", "th", "ms", "id"}) {
      if (file.path.starts_with(std::string("/assets/") + lang + "-") && file.path.ends_with(".js")) {
        text_files.insert(lang);
        // Finding one known key with its quotes and colon shows that the unpacked file really is a
        // table of texts.
        EXPECT_NE(bytes->find("\"common.close\":"), std::string::npos) << file.path;
      }
    }
    if (file.mime == "image/png") {
      // A PNG file starts with the byte 0x89 and then the letters PNG, hence the offset of 1.
      EXPECT_EQ(bytes->substr(1, 3), "PNG") << file.path;
    }
  }
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(styles, 1);
  EXPECT_EQ(workspace, 2);
  EXPECT_EQ(workers, 1);
  EXPECT_EQ(text_files.size(), 10u);
  for (const char* slug : {"dong", "bac", "vang", "bach-kim", "kim-cuong", "cao-thu", "chien-than", "chua-te"}) {
    // Eight slugs with three divisions each give the 24 badges counted above.
    for (int division = 1; division <= 3; ++division) {
      std::string path = std::string("/rank-badges/") + slug + "-" + std::to_string(division) + ".png";
      // Comparing the path matters: a missing badge would not give null but the page, as
      // "/index.html".
      EXPECT_EQ(find_asset(table, path)->path, path);
    }
  }
  EXPECT_EQ(find_asset(table, "/favicon.png")->path, "/favicon.png");

  // "/" reaches the page through the fallback, so this also checks that the real table has one.
  auto page = asset_bytes(*find_asset(table, "/"));
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<title>Orvane — kelmora.com</title>"), std::string::npos);
  EXPECT_NE(page->find("<div id=\"app\"></div>"), std::string::npos);
  // Only a tag without attributes is searched for; a script tag that carries any would not match.
  EXPECT_EQ(page->find("<script>"), std::string::npos);
  EXPECT_TRUE(table.script_hash.starts_with("sha256-"));
  // The prefix is 7 characters long. 32 bytes make ten groups of three (40 characters) and two
  // bytes over, which take 4 more with the padding: 44.
  EXPECT_EQ(table.script_hash.size(), 7u + 44u);  // base64 of 32 bytes
}

TEST(ShellAssets, DamagedStreamIsAnError) {
  static const unsigned char junk[] = {0xff, 0x00, 0x13, 0x37};
  // Four stored bytes that claim to unpack to 10.
  EmbeddedAsset bad{"/x", "text/plain", junk, sizeof junk, 10};
  auto bytes = asset_bytes(bad);
  // The error may be read only once it is known that there is no value.
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind(), AppError::Kind::Other);
}

TEST(ShellConfig, ContentSecurityPolicyText) {
  // The text is compared whole, so the order of directives and each space count. The hash goes in
  // single quotes after 'self' in script-src.
  EXPECT_EQ(content_security_policy("sha256-AbC="),
            "default-src 'self'; connect-src 'self' https://geocoding-api.open-meteo.com https://api.open-meteo.com; "
            "img-src 'self' data: blob: https: asset: orvane://localhost; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'sha256-AbC='");
}

TEST(ShellConfig, CapabilityByWindowLabel) {
  struct Case {
    std::string_view label;
    bool allowed;
  };
  // The array size is written by hand. Too few rows would be filled up with an empty label and
  // false, which passes unnoticed, so change the number together with the rows.
  for (auto [label, allowed] : std::array<Case, 10>{{
           {"main", true},
           {"print-1734000000000", true},
           {"window-1734000000000", true},
           {"print-", true},  // the pattern's star also matches nothing
           {"window-", true},
           {"Main", false},
           {"mainx", false},
           {"printer-1", false},
           {"", false},
           {"other", false},
       }})
    EXPECT_EQ(window_has_capability(label), allowed) << label;
}

// Matching starts at the first character and respects case, so a leading space or "HTTPS" is
// refused.
TEST(ShellConfig, OpenerUrlPatterns) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  for (auto [url, allowed] : std::array<Case, 11>{{
           {"https://kelmora.com/x?y=1", true},
           {"http://localhost:3000", true},
           {"mailto:dev@example.com", true},
           {"tel:+84123456", true},
           {"file:///etc/passwd", false},
           {"ftp://example.com", false},
           {"javascript:alert(1)", false},
           {"HTTPS://kelmora.com", false},
           {" https://kelmora.com", false},
           {"httpx://a", false},
           {"", false},
       }})
    EXPECT_EQ(url_allowed(url), allowed) << url;
}

TEST(ShellConfig, NewWindowsShowOnlyTheAppsOwnPage) {
  struct Case {
    std::string_view url, expected;
  };
  for (auto [url, expected] : std::array<Case, 11>{{
           {"/", "orvane://localhost/"},
           {"/?mode=print-notes", "orvane://localhost/?mode=print-notes"},
           {"index.html", "orvane://localhost/index.html"},
           {"/index.html?mode=print-notes#x", "orvane://localhost/index.html?mode=print-notes"},
           {"orvane://localhost/?mode=print-notes", "orvane://localhost/?mode=print-notes"},
           {"https://evil.example/", ""},
           {"orvane://other/", ""},
           {"/attachment/x.png", ""},
           {"//evil.example/", ""},
           {"file:///etc/passwd", ""},
           {"/assets/index-abc.js", ""},
       }})
    EXPECT_EQ(own_page_url(url), expected) << url;

  for (std::string_view label : {"window-1734000000000", "print-1", "window-a_b-C"})
    EXPECT_TRUE(new_window_label_valid(label)) << label;
  // Stricter than the capability check above: "print-" passes there but not here, where something
  // must follow the dash. The last label has only allowed characters and fails for its length.
  for (std::string_view label : {"main", "window-", "print-", "other-1", "window-1 2", "window-1/..",
                                 "window-0123456789012345678901234567890123456789012345678901234567"})
    EXPECT_FALSE(new_window_label_valid(label)) << label;
}

}  // namespace
}  // namespace orvane::shell
