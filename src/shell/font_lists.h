// The interface's font lists (the `--font-*` custom properties of its style
// sheet, one list a language) and the same lists without the families this
// machine lacks.
//
// WebKit walks a `font-family` list in order and asks the font library for
// every named family before it reaches one that is installed; each missing
// name costs a match and an alias check in the web process. The lists name
// the families of other systems first, so on Linux most of a list is asked
// for and skipped. Giving the page the lists without the missing names
// leaves what is drawn as it was: WebKit would have skipped those names.
//
// Generic keywords (`sans-serif`, `system-ui`, `-webkit-*`, ...) are kept
// as they are and never asked for. A list left with nothing is kept whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::shell {

struct FontFamilyName {
  std::string name;     // unquoted, unescaped
  bool quoted = false;  // written as a CSS string
  bool operator==(const FontFamilyName&) const = default;
};

struct FontListProperty {
  std::string property;  // e.g. "--font-ko"
  std::string value;     // the declared value, blanks around it trimmed
  bool operator==(const FontListProperty&) const = default;
};

// Every custom property whose name starts with `--font-` declared in
// `style_sheet`, in order, the first declaration of each name.
std::vector<FontListProperty> font_list_properties(std::string_view style_sheet);

// The families of a `font-family` value, split at the commas outside
// strings. An unquoted name of several words is one name with single
// blanks between them.
std::vector<FontFamilyName> parse_font_families(std::string_view value);

// A CSS generic family keyword written unquoted, which WebKit resolves
// itself (also every `-webkit-` name).
bool is_generic_font_family(const FontFamilyName& family);

// Answers whether the font library gives WebKit a font for a family name.
using FamilyInstalled = std::function<bool(std::string_view name)>;

// `value` without the named families `installed` denies, in the same
// order, generic keywords kept; names are written quoted. `value` itself
// when nothing would be left.
std::string trimmed_font_list(std::string_view value, const FamilyInstalled& installed);

// A user style sheet that sets each property to its trimmed list on the
// root element (`!important`, so it wins over the page's own `:root`); only
// the properties whose list changes. Empty when none does.
std::string trimmed_font_lists_style_sheet(const std::vector<FontListProperty>& properties,
                                           const FamilyInstalled& installed);

}  // namespace corvale::shell
