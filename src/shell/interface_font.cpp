/*
 * Turns the toolkit's font name into a one-rule style sheet that sets --font-head to quoted family
 * names. resolve_font_head_style gathers two inputs from fontconfig, the installed named families
 * and the family drawn for the toolkit's font, and font_head_style formats them without touching
 * fontconfig. A name that cannot be quoted or is not found drops out of the list, and an empty
 * list gives an empty string instead of a rule.
 */
#include "shell/interface_font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pango.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string_view>

namespace orvane::shell {

namespace {

// The families the page names before system-ui, in its order.
constexpr std::array<const char*, 2> kNamedFamilies{"Segoe UI Variable Text", "Segoe UI"};

// A family name as a CSS string; control characters cannot be part of one.
std::string css_string(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    // Empty tells the caller to skip the name; a usable name comes back with at least its two
    // quotes. An inner quote or backslash is escaped so that it cannot end the CSS string early.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

bool same_family(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Names fontconfig answers with a family of its choice.
bool generic_family(std::string_view name) {
  static constexpr std::array<std::string_view, 7> generic{"sans",      "sans-serif", "serif",  "monospace",
                                                           "system-ui", "cursive",    "fantasy"};
  return std::ranges::any_of(generic, [&](std::string_view g) { return same_family(name, g); });
}

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

bool installed(const std::string& family) {
  Pattern pattern(FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family.c_str(), nullptr));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  // FcFontList makes no substitution, so a missing family gives an empty set, where FcFontMatch
  // would offer another font.
  FcFontSet* fonts = pattern && objects ? FcFontList(nullptr, pattern.get(), objects) : nullptr;
  bool any = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  if (objects) FcObjectSetDestroy(objects);
  return any;
}

// The family fontconfig draws `family` with; "" when that is a stand-in for
// a named family it lacks (the web view would pass over it too).
std::string drawn_family(const std::string& family) {
  Pattern pattern(FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family.c_str(), nullptr));
  if (!pattern) return {};
  // FcFontMatch expects a pattern that has been through both substitutions.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  FcChar8* found = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &found) != FcResultMatch || !found) return {};
  std::string name(reinterpret_cast<const char*>(found));
  // "sans" answered with "DejaVu Sans" keeps that answer because the request is generic;
  // "Cantarell" answered with "DejaVu Sans" gives an empty string.
  return generic_family(family) || same_family(name, family) ? name : std::string();
}

}  // namespace

std::string font_head_style(const std::vector<std::string>& present, const std::string& system_family) {
  std::string head;
  auto add = [&](const std::string& family) {
    std::string quoted = css_string(family);
    if (quoted.empty()) return;
    if (!head.empty()) head += ", ";
    head += quoted;
  };
  for (const auto& family : present) add(family);
  if (!system_family.empty()) add(system_family);
  if (head.empty()) return {};
  return ":root { --font-head: " + head + "; }";
}

std::string resolve_font_head_style(const std::string& gtk_font_name) {
  if (!FcInit()) return {};
  std::vector<std::string> present;
  for (const char* family : kNamedFamilies)
    if (installed(family)) present.push_back(family);
  std::string system_family;
  if (PangoFontDescription* desc = pango_font_description_from_string(gtk_font_name.c_str())) {
    // A font name without a family, such as "11", leaves the system part empty. The family string
    // belongs to desc, so desc is freed after the lookup.
    if (const char* family = pango_font_description_get_family(desc); family && *family)
      system_family = drawn_family(family);
    pango_font_description_free(desc);
  }
  return font_head_style(present, system_family);
}

}  // namespace orvane::shell
