// Whether fontconfig gives WebKitGTK a font for a CSS family name, decided
// as WebKit's font manager decides it, for trimming the interface's font
// lists (shell/font_lists.h) before the page loads.
//
// WebKit takes fontconfig's match for a family only when the matched font's
// family is the name asked for or one of the names fontconfig's
// configuration binds strongly to it (metric aliases such as Arial to
// Liberation Sans); it also tries the family's alternate name (Arial and
// Helvetica, Courier and Courier New, Times and Times New Roman). Here a
// name counts as installed when an installed family is the name itself or
// one of those strong substitutes, of the name or of its alternate. One
// FcFontList reads the installed families; a name not among them costs one
// FcConfigSubstitute and no match.
#pragma once

#include <set>
#include <string>
#include <string_view>

typedef struct _FcConfig FcConfig;

namespace corvale::shell {

class InstalledFontFamilies {
 public:
  // Lists the families of `config` (nullptr: fontconfig's current
  // configuration, loaded here when nothing has loaded it yet). The
  // configuration must outlive this object.
  explicit InstalledFontFamilies(FcConfig* config = nullptr);

  bool has(std::string_view family) const;
  size_t size() const { return families_.size(); }

 private:
  bool has_or_strong_alias(const std::string& family) const;

  FcConfig* config_;
  std::set<std::string, std::less<>> families_;  // lower case
};

// The user style sheet of trimmed_font_lists_style_sheet for the font
// lists of `style_sheet` (shell/font_lists.h), against the families of
// `config` (nullptr: the current configuration); each name asked once.
std::string installed_font_lists_style_sheet(std::string_view style_sheet,
                                             FcConfig* config = nullptr);

}  // namespace corvale::shell
