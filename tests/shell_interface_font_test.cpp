/*
 * Checks the style rule that puts font families at the head of the page's list. The first test
 * passes the families in directly and compares the exact text; the second goes through fontconfig
 * and so depends on the fonts installed, which is why it looks only at parts of the result.
 */
#include <gtest/gtest.h>

#include "shell/interface_font.h"

namespace orvane::shell {
namespace {

TEST(InterfaceFont, HeadNamesWhatIsThereInThePagesOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> present;
    std::string system_family;
    std::string style;
  };
  // Named families come first and the system font last. A name with a control character is dropped
  // alone, and if no name is left the whole rule is empty.
  const Case cases[] = {
      {"nothing found: the page keeps its list", {}, "", ""},
      {"only the system font", {}, "Noto Sans", ":root { --font-head: \"Noto Sans\"; }"},
      {"both named families and the system font",
       {"Segoe UI Variable Text", "Segoe UI"},
       "Cantarell",
       ":root { --font-head: \"Segoe UI Variable Text\", \"Segoe UI\", \"Cantarell\"; }"},
      {"a named family without a system font", {"Segoe UI"}, "", ":root { --font-head: \"Segoe UI\"; }"},
      {"quotes and backslashes are escaped", {}, "My \"Odd\\ Font", ":root { --font-head: \"My \\\"Odd\\\\ Font\"; }"},
      {"a name with a line break is left out", {"Segoe UI"}, "Bad\nName", ":root { --font-head: \"Segoe UI\"; }"},
      {"a name that cannot be written leaves nothing", {}, "}\x01", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(font_head_style(c.present, c.system_family), c.style) << c.name;
}

// On this machine's fontconfig: the toolkit's default "Sans" stands for an
// installed family, a family nobody has stands for none.
TEST(InterfaceFont, ResolvesTheToolkitFontThroughFontconfig) {
  // The number after the name is the size, as in a toolkit font description.
  const std::string sans = resolve_font_head_style("Sans 10");
  EXPECT_TRUE(sans.starts_with(":root { --font-head: \"")) << sans;
  EXPECT_EQ(sans.find("\"Sans\""), std::string::npos) << "an alias is not a family: " << sans;
  // fontconfig offers a substitute for an unknown family, so the requested name itself must not
  // appear.
  const std::string missing = resolve_font_head_style("No Such Family Anywhere 11");
  EXPECT_EQ(missing.find("No Such"), std::string::npos) << missing;
}

}  // namespace
}  // namespace orvane::shell
