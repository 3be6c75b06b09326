/*
 * Checks how a layout template and the values of a work become a relative folder path, and how a
 * taken path gets a number. The cases follow the data: a template is checked, a title is cleaned,
 * tokens are replaced and levels turned into folder names, and a callback then tells which paths
 * are taken. Tables pair inputs with expected text, while a seeded generator tests properties that
 * must hold for whatever is rendered. The tests share no state, and some expected long names are
 * computed with fit_file_name instead of being spelt out.
 */
#include "organize/layout/layout_template.h"

#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_name_fit.h"
#include "base/utf8.h"
#include "support/long_names.h"
#include "text/unicode.h"

namespace corvale::organize::layout {
namespace {

// Repeats a whole UTF-8 piece; the fill constructor of std::string repeats one byte and cannot do
// this for kana.
std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Some templates fail more than one test, and the table fixes which error wins. "{circle}{title"
// has an unclosed brace as well, but reports the absent title because that test runs before the
// token test.
TEST(LayoutTemplateCheck, GivesTheFirstFailingTest) {
  struct Case {
    std::string tpl;
    std::optional<TemplateError> result;
  };
  // The token text is 7 characters, so 193 kana make exactly 200. That is 586 bytes, which shows
  // that the limit counts characters; one more kana fails.
  const std::string kana_200 = "{title}" + repeat("か", 193);
  const std::vector<Case> cases = {
      {"  {circle}/{title}  ", std::nullopt},
      {"{circle}/{code} {title}", std::nullopt},
      {"{code}", std::nullopt},
      {"{cv}\\{cvs}/{genre} {year} {lang} {title}", std::nullopt},
      {kana_200, std::nullopt},
      {"", TemplateError::length},
      {"   ", TemplateError::length},
      {"{title}" + std::string(194, 'a'), TemplateError::length},
      {kana_200 + "か", TemplateError::length},
      {"{circle}/{genre}", TemplateError::needs_title},
      {"{Title}", TemplateError::needs_title},
      {"../{title}", TemplateError::path},
      {"{title}/..", TemplateError::path},
      {"/{title}", TemplateError::path},
      {"\\{title}", TemplateError::path},
      {"C:{title}", TemplateError::path},
      {"{title}{artist}", TemplateError::token},
      {"{title}}", TemplateError::token},
      {"{{title}", TemplateError::token},
      {"{title}{", TemplateError::token},
      {"{circle}{title", TemplateError::needs_title},
  };
  for (const auto& c : cases) {
    auto got = check_layout_template(c.tpl);
    EXPECT_EQ(got, c.result) << c.tpl << " -> " << (got ? template_error_code(*got) : "ok");
  }
  EXPECT_EQ(text::count_scalars(kana_200), 200u);
}

TEST(LayoutTemplateCheck, CodesAreTheInterfaceTexts) {
  EXPECT_EQ(template_error_code(TemplateError::length), "TEMPLATE_LENGTH");
  EXPECT_EQ(template_error_code(TemplateError::needs_title), "TEMPLATE_NEEDS_TITLE");
  EXPECT_EQ(template_error_code(TemplateError::path), "TEMPLATE_PATH");
  EXPECT_EQ(template_error_code(TemplateError::token), "TEMPLATE_TOKEN");
}

TEST(LayoutTitle, DropsCastNotesAndTheCode) {
  struct Case {
    std::string title;
    std::optional<std::string> code;
    std::string clean;
  };
  // A removed cast note leaves a space, so its neighbours do not run together: A, B and C stay
  // apart. The code goes only when it is passed in, and an empty code removes nothing.
  const std::vector<Case> cases = {
      {"タイトル (CV:山田)", std::nullopt, "タイトル"},
      {"RJ01234567 タイトル (CV:山田)", "RJ01234567", "タイトル"},
      {"RJ01234567 タイトル (CV:山田)", std::nullopt, "RJ01234567 タイトル"},
      {"rj01234567 タイトル", "RJ01234567", "rj01234567 タイトル"},  // the code's exact text only
      {"A【cast: X】B「声優 Y」C", std::nullopt, "A B C"},
      {"  many   spaces\u3000here ", std::nullopt, "many spaces here"},
      {"Title", "", "Title"},
  };
  for (const auto& c : cases) {
    // The view points into the case, which outlives the call. An absent code stays distinct from
    // an empty one.
    std::optional<std::string_view> code;
    if (c.code) code = *c.code;
    EXPECT_EQ(clean_layout_title(c.title, code), c.clean) << c.title;
  }
}

LayoutWork work(std::string title) {
  LayoutWork w;
  w.title = std::move(title);
  return w;
}

TEST(LayoutRender, RendersTokensIntoSafeFolders) {
  struct Case {
    std::string name;
    std::string tpl;
    LayoutWork work;
    std::string path;
  };
  // Holds five voice actors because {cvs} joins only the first four, and a title with both a cast
  // note and the code.
  LayoutWork full = work("タイトル (CV:山田) RJ01234567");
  full.code = "RJ01234567";
  full.circle = "Circle";
  full.voice_actors = {"A", "B", "C", "D", "E"};
  full.genre = " ASMR ";
  full.year = "2024";
  full.language = "ja";

  LayoutWork bare = work("Title");
  // Cleaning leaves nothing of this title, so the code takes its place, unless the template
  // already shows the code; otherwise it would appear twice.
  LayoutWork coded_empty_title = work("(CV:山田)");
  coded_empty_title.code = "RJ01234567";
  // Tokens are replaced one after another over the whole text. The circle goes in first, so {year}
  // and {code} inside its value are still replaced.
  LayoutWork year_circle = work("T");
  year_circle.circle = "{year} {code}";
  year_circle.year = "2020";
  year_circle.code = "RJ1";
  // The reverse case: the code goes in after the turn of {circle} has passed, so the same text
  // inside it stays literal.
  LayoutWork code_in_later = work("T");
  code_in_later.circle = "C";
  code_in_later.code = "{circle}";
  // A slash inside a value becomes a full-width one, so a value cannot add a folder level; only
  // the template can.
  LayoutWork slashed = work("T");
  slashed.circle = "A/B: C?";
  LayoutWork spaced = work("T");
  spaced.circle = "   ";
  spaced.voice_actors = {"  "};

  // A level left empty by its tokens becomes _Unsorted, as in "{circle} - /{title}", while a level
  // of literal marks such as "---" is dropped. Dashes and underscores around an absent value go
  // too. A title of dots alone leaves no name, and the path is empty.
  const std::vector<Case> cases = {
      {"no cast, no circle", "{cv}/{circle} - {title}", bare, "_Unsorted/Title"},
      {"five voice actors", "{cvs}/{title}", full, "A、B、C、D/タイトル RJ01234567"},
      {"code and title", "{code} {title}", full, "RJ01234567 タイトル"},
      {"title keeps the code", "{title}", full, "タイトル RJ01234567"},
      {"every token", "{circle}/{cv}/{genre}/{year}/{lang}/{code}", full, "Circle/A/ASMR/2024/ja/RJ01234567"},
      {"empty title gives the code", "{circle}/{title}", coded_empty_title, "_Unsorted/RJ01234567"},
      {"no code when the template has one", "{code} - {title}", coded_empty_title, "RJ01234567"},
      {"later tokens replace inside values", "{circle}/{title}", year_circle, "2020 RJ1/T"},
      {"earlier token text stays", "{circle} {code}/{title}", code_in_later, "C {circle}/T"},
      {"a slash in a value", "{circle}/{title}", slashed, "A／B： C？/T"},
      {"backslash separates template levels", "{circle}\\{title}", slashed, "A／B： C？/T"},
      {"blank values count as empty", "{circle}/{cv}/{title}", spaced, "_Unsorted/_Unsorted/T"},
      {"marks stripped", "{circle} - {title} _ {genre}", bare, "Title"},
      {"literal text is no token", "Library/{title}", bare, "Library/Title"},
      {"empty levels dropped", "{title}//./ /", bare, "Title"},
      {"only marks", "{circle} - /{title}", bare, "_Unsorted/Title"},
      {"dashes of literal text", "---/{title}", bare, "Title"},
      {"an empty token alone", "{code}", bare, "_Unsorted"},
      {"nothing renders", "-/{title}", work("..."), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(render_layout_path(c.tpl, c.work), c.path) << c.name;
}

TEST(LayoutFolderName, SanitizesOneName) {
  struct Case {
    std::string name, safe;
  };
  // The 120 characters are cut to 96, which ends the text in a space and a dot. Both then go,
  // leaving 94: the ends must be trimmed after the cut, not only before it.
  const std::string long_name = std::string(94, 'a') + " .x" + std::string(23, 'b');
  // A run of control characters gives one space. Device names are compared without letter case and
  // up to the first dot, so "nul.tar.gz" gets the underscore and "COM10" does not. The literal is
  // split before "c" because the hex escape would otherwise take it as a digit.
  const std::vector<Case> cases = {
      {"A/B: C?", "A／B： C？"},
      {"\"*<>|\\", "\u201D＊＜＞｜／"},
      {"a\tb\x01\x7F" "c\u0085d", "a b c d"},
      {" .. name .. ", "name"},
      {"...", ""},
      {".", ""},
      {"", ""},
      {"e\u0301", "\u00E9"},  // NFC
      {"con", "_con"},
      {"Com1.txt", "_Com1.txt"},
      {"LPT9", "_LPT9"},
      {"nul.tar.gz", "_nul.tar.gz"},
      {"CONSOLE", "CONSOLE"},
      {"COM10", "COM10"},
      {"COM", "COM"},
      {"COM¹", "COM¹"},
      {std::string(120, 'x'), std::string(96, 'x')},
      {long_name, std::string(94, 'a')},
      // 96 kana are 288 bytes: shortened to leave room for a number.
      {repeat("あ", 100), fit_file_name(repeat("あ", 96), kMaxFileNameBytes - kNumberedNameBytes)},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_path_segment(c.name), c.safe) << c.name;
}

// Folder and file names around the file system's limit: each rendered
// folder and each numbered name fits, the extension of a file stays, and
// names that differ stay apart.
TEST(LayoutNames, LongNamesFitTheFileSystem) {
  // Two names shortened to the same folder would leave the set smaller than the list, which the
  // count after the loop detects.
  std::set<std::string> folders;
  for (const auto& n : corvale::testing::long_names(".mp3")) {
    SCOPED_TRACE(n.what);
    const std::string folder = render_layout_path("{title}", work(n.name));
    EXPECT_LE(folder.size(), kMaxFileNameBytes - kNumberedNameBytes);
    folders.insert(folder);
    // Only the unnumbered path is taken, so the answer has to be number 2.
    auto first_taken = [&](const std::string& p) { return p == "C/" + n.name; };
    const std::string file = unique_target_path("C/" + n.name, first_taken);
    // The limit holds for one name, so the two bytes of "C/" are taken off.
    EXPECT_LE(file.size() - 2, kMaxFileNameBytes);
    EXPECT_TRUE(file.ends_with(".mp3"));
    EXPECT_EQ(file, "C/" + fit_file_name(n.name.substr(0, n.bytes - 4) + " (2).mp3"));
  }
  EXPECT_EQ(folders.size(), corvale::testing::long_names(".mp3").size());
  // A title of 90 kana, 270 bytes: one folder of at most 248 bytes.
  const std::string title = render_layout_path("{title}", work(repeat("か", 90)));
  EXPECT_LE(title.size(), kMaxFileNameBytes - kNumberedNameBytes);
  EXPECT_TRUE(title.starts_with(repeat("か", 70)));
  // The titles differ only in their 90th kana, which starts at byte 267, beyond the 248 kept. A
  // plain cut would make them the same folder.
  EXPECT_NE(title, render_layout_path("{title}", work(repeat("か", 89) + "き")));
}

// Random values full of separators, dots, spaces and control characters
// never produce a folder name that could climb, split or hide.
TEST(LayoutRender, GeneratedValuesGiveOnlySafeFolderNames) {
  // Includes a byte that is not valid UTF-8, control characters of two bytes, and token texts that
  // a later replacement may expand again.
  const std::vector<std::string> pieces = {
      "..", ".", "/", "\\", " ", "\t", "\n", "\x01", "\x7F", "\xC2\x85", "\xC2\x9F", "\u3000", "-",
      "_",  "・", "con", "COM1", "a", "タ", "{title}", "{code}", "{", "}", ":", "\xFF", "\u00A0", "e\u0301"};
  const std::vector<std::string> templates = {
      "{circle}/{title}", "{cv}\\{cvs}/{code} {title}", "{genre}/{year}/{lang}/{title}",
      "- {circle} -/_{title}_", "x{circle}./.{title}"};
  // The seed is fixed and the numbers are reduced with %, because the standard fixes the output of
  // mt19937 but not that of its distributions. A failing round therefore comes back on each run.
  std::mt19937 rng(20261220);
  auto random_text = [&] {
    std::string out;
    size_t n = rng() % 12;
    for (size_t i = 0; i < n; ++i) out += pieces[rng() % pieces.size()];
    return out;
  };
  for (int round = 0; round < 3000; ++round) {
    LayoutWork w = work(random_text());
    if (rng() % 4) w.code = random_text();
    if (rng() % 4) w.circle = random_text();
    if (rng() % 4) w.genre = random_text();
    if (rng() % 4) w.year = random_text();
    if (rng() % 4) w.language = random_text();
    // Zero to five voice actors, so the count can pass the four that {cvs} shows.
    for (size_t i = rng() % 6; i > 0; --i) w.voice_actors.push_back(random_text());
    const std::string& tpl = templates[round % templates.size()];
    std::string path = render_layout_path(tpl, w);
    // An empty path is a valid answer when nothing renders; the checks below apply to paths with
    // names.
    if (path.empty()) continue;
    size_t start = 0;
    // With <= a path ending in a slash gets one more round, whose empty name fails the first
    // check. With < it would go unnoticed.
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      std::string name = path.substr(start, end - start);
      start = end + 1;
      SCOPED_TRACE("template " + tpl + ", title '" + w.title + "', path '" + path + "'");
      ASSERT_FALSE(name.empty());
      ASSERT_NE(name, ".");
      ASSERT_NE(name, "..");
      ASSERT_EQ(name.find('\\'), std::string::npos);
      ASSERT_NE(name.front(), ' ');
      ASSERT_NE(name.back(), '.');
      // The extra character allows for the underscore put before a device name.
      ASSERT_LE(text::count_scalars(name), kMaxFolderNameChars + 1);
      // Tests decoded characters, not bytes: the bytes of あ include 0x81 and 0x82, which would
      // look like control characters.
      for (char32_t c : text::decode_utf8(name)) ASSERT_FALSE(c <= 0x1F || (c >= 0x7F && c <= 0x9F)) << int(c);
      ASSERT_TRUE(is_well_formed_utf8(name));
    }
  }
}

TEST(LayoutUniquePath, FindsTheFirstFreeNumberedName) {
  struct Case {
    std::string path;
    std::set<std::string> taken;
    std::string result;
  };
  // An extension counts as such up to six characters with its dot, and the number goes before it;
  // a longer one is treated as part of the name. A dot that starts the name, or stands in a parent
  // folder, begins no extension.
  const std::vector<Case> cases = {
      {"Work", {}, "Work"},
      {"Work", {"Work"}, "Work (2)"},
      {"Circle/Work", {"Circle/Work", "Circle/Work (2)"}, "Circle/Work (3)"},
      {"a.mp3", {"a.mp3"}, "a (2).mp3"},
      {"a.longext", {"a.longext"}, "a.longext (2)"},
      {"a.flac1", {"a.flac1"}, "a (2).flac1"},     // six characters with the dot
      {"a.flac12", {"a.flac12"}, "a.flac12 (2)"},  // seven
      {"a.ああああ", {"a.ああああ"}, "a (2).ああああ"},    // counted in characters
      {".hidden", {".hidden"}, ".hidden (2)"},
      {"x.tar.gz", {"x.tar.gz"}, "x.tar (2).gz"},
      {"d.x/..", {"d.x/.."}, "d.x/.. (2)"},
      {"name.", {"name."}, "name (2)."},
  };
  for (const auto& c : cases) {
    auto taken = [&](const std::string& p) { return c.taken.count(p) > 0; };
    EXPECT_EQ(unique_target_path(c.path, taken), c.result) << c.path;
  }
}

TEST(LayoutUniquePath, EverythingTakenGivesThePathBack) {
  size_t asked = 0;
  std::string last;
  auto all_taken = [&](const std::string& p) {
    ++asked;
    last = p;
    return true;
  };
  EXPECT_EQ(unique_target_path("a/Work.mp3", all_taken), "a/Work.mp3");
  // One question for the path itself, then one for each number from 2 to 9999. The search ends
  // there, and the path given back is still a taken one.
  EXPECT_EQ(asked, 1u + 9998u);
  EXPECT_EQ(last, "a/Work (9999).mp3");
}

}  // namespace
}  // namespace corvale::organize::layout
