/*
 * Answers which families in a style sheet's font lists fontconfig can supply, and feeds those
 * answers to the builder of the trimmed style sheet. The installed family names are read once,
 * when InstalledFontFamilies is constructed; each later question runs fontconfig's substitution on
 * the name and looks the resulting names up in that set. Both sides are lowered with ascii_lower,
 * so ASCII case never decides an answer.
 */
#include "shell/gtk/installed_fonts.h"

#include <fontconfig/fontconfig.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "shell/font_lists.h"

namespace corvale::shell {

namespace {

const FcChar8* fc_text(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

// WebKit's own family aliases, tried when a family has no font.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kAlternates = {{
    {"arial", "Helvetica"},
    {"courier", "Courier New"},
    {"times", "Times New Roman"},
}};

// Works in both directions: "Arial" gives "Helvetica" and "helvetica" gives "Arial"; a family
// outside the table gives an empty string. The first column must stay lower case, for the
// comparison and for the capital made below.
std::string alternate_of(std::string_view family) {
  const std::string key = ascii_lower(family);
  for (auto [a, b] : kAlternates) {
    if (key == a) return std::string(b);
    if (key == ascii_lower(b)) {
      std::string name(a);
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
      return name;
    }
  }
  return {};
}

}  // namespace

// The empty pattern matches every font. If the listing fails, the set stays empty and has()
// answers false for every family.
InstalledFontFamilies::InstalledFontFamilies(FcConfig* config) : config_(config) {
  FcPattern* any = FcPatternCreate();
  FcObjectSet* only_family = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (FcFontSet* fonts = FcFontList(config_, any, only_family)) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* name = nullptr;
      // One font may carry several family names, so all are taken.
      for (int k = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &name) == FcResultMatch;
           ++k)
        families_.insert(ascii_lower(reinterpret_cast<const char*>(name)));
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(only_family);
  FcPatternDestroy(any);
}

bool InstalledFontFamilies::has_or_strong_alias(const std::string& family) const {
  if (families_.contains(ascii_lower(family))) return true;
  FcPattern* pattern = FcPatternCreate();
  bool found = false;
  if (FcPatternAddString(pattern, FC_FAMILY, fc_text(family)) &&
      FcConfigSubstitute(config_, pattern, FcMatchPattern)) {
    // The names up to the last one bound strongly are those WebKit accepts
    // a match of; with none bound strongly it accepts any of them.
    std::vector<std::pair<std::string, bool>> names;
    FcValue value;
    FcValueBinding binding;
    for (int k = 0;
         FcPatternGetWithBinding(pattern, FC_FAMILY, k, &value, &binding) == FcResultMatch; ++k) {
      if (value.type == FcTypeString)
        names.emplace_back(reinterpret_cast<const char*>(value.u.s), binding != FcValueBindingWeak);
    }
    // With A strong, B weak, C strong and D weak, accepted becomes 3 and D is ignored.
    size_t accepted = names.size();
    for (size_t k = names.size(); k > 0; --k) {
      if (names[k - 1].second) {
        accepted = k;
        break;
      }
    }
    for (size_t k = 0; k < accepted && !found; ++k)
      found = families_.contains(ascii_lower(names[k].first));
  }
  FcPatternDestroy(pattern);
  return found;
}

bool InstalledFontFamilies::has(std::string_view family) const {
  if (family.empty()) return false;
  if (has_or_strong_alias(std::string(family))) return true;
  // The alternate is tried once and not swapped again, so the pairs cannot loop.
  std::string alternate = alternate_of(family);
  return !alternate.empty() && has_or_strong_alias(alternate);
}

std::string installed_font_lists_style_sheet(std::string_view style_sheet, FcConfig* config) {
  std::vector<FontListProperty> lists = font_list_properties(style_sheet);
  // Returning here spares listing the fonts when there is nothing to trim.
  if (lists.empty()) return {};
  InstalledFontFamilies installed(config);
  // The lists share most of their names.
  std::map<std::string, bool, std::less<>> answers;
  return trimmed_font_lists_style_sheet(lists, [&](std::string_view name) {
    auto it = answers.find(name);
    // One question can cost two substitutions, so each spelling is asked only once.
    if (it == answers.end()) it = answers.emplace(std::string(name), installed.has(name)).first;
    return it->second;
  });
}

}  // namespace corvale::shell
