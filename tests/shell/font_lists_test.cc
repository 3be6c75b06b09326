// The interface's font lists read from its style sheet and trimmed to the
// families the font library answers for (fontconfig's answers faked).
#include "shell/font_lists.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/embedded_assets.h"

namespace corvale::shell {
namespace {

// Installed: two families; "Arial" stands for a name the font library
// aliases strongly to an installed one.
bool fake_installed(std::string_view name) {
  // std::less<> lets contains() take a string_view without building a std::string first.
  static const std::set<std::string, std::less<>> kInstalled = {"Noto Sans CJK KR", "DejaVu Sans",
                                                                "Arial"};
  return kInstalled.contains(name);
}

TEST(FontLists, TrimsToInstalledFamiliesKeepingOrderAndGenerics) {
  struct Case {
    const char* what;
    const char* value;
    const char* trimmed;
  };
  const Case cases[] = {
      {"installed kept, missing dropped", "'SF Pro Text', 'Noto Sans CJK KR', sans-serif",
       R"("Noto Sans CJK KR", sans-serif)"},
      {"order kept", "'DejaVu Sans', Missing, 'Noto Sans CJK KR'",
       R"("DejaVu Sans", "Noto Sans CJK KR")"},
      {"aliased family kept", "Helvetica, Arial, serif", R"("Arial", serif)"},
      {"generic keywords kept unasked",
       "-apple-system, system-ui, ui-monospace, monospace, SERIF, -webkit-body, emoji",
       "system-ui, ui-monospace, monospace, SERIF, -webkit-body, emoji"},
      {"a quoted generic name is a family, kept quoted", "Missing, 'sans-serif'",
       R"("sans-serif")"},
      {"unquoted names of several words", "Noto  Sans\n  CJK KR, Gone Font",
       R"("Noto Sans CJK KR")"},
      {"double quotes and escapes",
       R"("Noto Sans CJK KR", "Gone \"Q\"", 'Deja\Vu Sans', \44 ejaVu\ Sans, "\4e oto Sans CJK KR")",
       R"("Noto Sans CJK KR", "DejaVu Sans", "DejaVu Sans", "Noto Sans CJK KR")"},
      {"nothing left: the list as it was", "  'SF Pro Text', BlinkMacSystemFont ",
       "'SF Pro Text', BlinkMacSystemFont"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(trimmed_font_list(c.value, fake_installed), c.trimmed) << c.what;
}

TEST(FontLists, ParsesFamiliesWithTheirQuoting) {
  // A comma inside quotes does not split a name, runs of blanks in an unquoted name become one,
  // and the empty entry after the last comma yields no family.
  EXPECT_EQ(parse_font_families(R"( -apple-system , "SF Pro Text",'A, B' ,x  y ,)"),
            (std::vector<FontFamilyName>{
                {"-apple-system", false}, {"SF Pro Text", true}, {"A, B", true}, {"x y", false}}));
  EXPECT_TRUE(is_generic_font_family({"sans-serif", false}));
  // Quoting alone decides here: the quoted form names a family, so trimming asks the font library
  // for it.
  EXPECT_FALSE(is_generic_font_family({"sans-serif", true}));
  EXPECT_FALSE(is_generic_font_family({"-apple-system", false}));
}

TEST(FontLists, ReadsTheFontPropertiesOfAStyleSheet) {
  // The sheet holds traps: declarations inside a comment and inside a string, a semicolon within
  // quotes, a var() use that declares nothing, and --fontish, which lacks the hyphen after --font.
  // The second --font-ko does not replace the first, and the last value ends at the brace without
  // a semicolon.
  const char* sheet =
      "/* --font-no: x; */ :root{color:red;--font-ko: -apple-system, \"A;B\", sans-serif;"
      "--font-ja:'X', serif}\n.a{font-family:var(--font-ko);content:\"--font-str: no\"}"
      ".b { --font-ko: later, serif; --fontish: no; --font-zh-hans : 'Y' }";
  EXPECT_EQ(font_list_properties(sheet),
            (std::vector<FontListProperty>{{"--font-ko", "-apple-system, \"A;B\", sans-serif"},
                                           {"--font-ja", "'X', serif"},
                                           {"--font-zh-hans", "'Y'"}}));
}

TEST(FontLists, StyleSheetSetsOnlyTheListsThatChange) {
  std::vector<FontListProperty> lists = {{"--font-ko", "'Gone', 'Noto Sans CJK KR', sans-serif"},
                                         {"--font-ja", "\"DejaVu Sans\", serif"},
                                         {"--font-zh", "'Gone', 'Also Gone'"}};
  // Only --font-ko is written: every family of --font-ja is installed, and --font-zh has none
  // installed, so it keeps its old value. With !important the rule beats the sheet's ordinary
  // declarations wherever it is inserted.
  EXPECT_EQ(trimmed_font_lists_style_sheet(lists, fake_installed),
            ":root {\n--font-ko: \"Noto Sans CJK KR\", sans-serif !important;\n}\n");
  // With no change the result is empty text, not an empty :root block.
  EXPECT_EQ(trimmed_font_lists_style_sheet({lists[1], lists[2]}, fake_installed), "");
}

// The built interface's style sheet holds the four language lists, each
// ending in the generic family, as the window reads them.
TEST(FontLists, TheEmbeddedStyleSheetHasTheLanguageLists) {
  std::vector<FontListProperty> lists;
  // Each CSS file replaces the lists of the one before, so the four lists must all be in the last
  // one.
  for (const EmbeddedFile& file : embedded_files())
    if (file.mime_type.starts_with("text/css")) lists = font_list_properties(file.bytes);
  std::vector<std::string> names;
  for (const FontListProperty& p : lists) {
    names.push_back(p.property);
    auto families = parse_font_families(p.value);
    ASSERT_FALSE(families.empty()) << p.property;
    // Generic keywords survive trimming, so a list ending in one never trims to nothing.
    EXPECT_EQ(families.back(), (FontFamilyName{"sans-serif", false})) << p.property;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"--font-ko", "--font-ja", "--font-zh-hans",
                                             "--font-zh-hant"}));
}

}  // namespace
}  // namespace corvale::shell
