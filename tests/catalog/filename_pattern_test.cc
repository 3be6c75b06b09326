/*
 * Checks how filename patterns such as "{title}{ext}" become anchored regular expressions, and how
 * a matching name is read into title, performers, date, rating, studio and tags. Patterns that
 * must compile go through compile(), while the error tests call compile_filename_pattern directly
 * to look at the error text. Options act at two stages: ignored words shape the expression when it
 * is compiled, whereas separators and capitalisation can be given to parse_filename alone, after
 * the pattern was compiled with defaults.
 */
#include "catalog/filename_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvale::catalog {
namespace {

FilenamePattern compile(std::string_view pattern, const FilenameParseOptions& options = {}) {
  auto compiled = compile_filename_pattern(pattern, options);
  EXPECT_TRUE(compiled.ok()) << pattern << ": " << (compiled.ok() ? "" : compiled.error());
  return std::move(compiled).value();
}

TEST(FilenamePatternTest, TitleAndExtensionExpression) {
  const FilenamePattern p = compile("{title}{ext}");
  // The title is lazy and the extension optional. For "My.Title.mp3" the title cannot stop at
  // "My", because ".Title" would then have to be the extension with ".mp3" left before the end
  // anchor; it grows to "My.Title".
  EXPECT_EQ(p.expression(), "^(?P<title>.+?)(?:\\.[A-Za-z0-9]{1,5})?$");
  auto parsed = parse_filename(p, "My.Title.mp3", {});
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->title, "My.Title");
  FilenameParseOptions dots;
  dots.whitespace_chars = ".";
  // Dots become spaces only after the extension has been split off, so ".mp3" does not end up in
  // the title as a word.
  EXPECT_EQ(parse_filename(p, "My.Title.mp3", dots)->title, "My Title");
}

TEST(FilenamePatternTest, LiteralsAreEscaped) {
  // Every metacharacter in literal text means itself.
  const FilenamePattern p = compile("(a+b)*[c]|^$.{title}");
  EXPECT_TRUE(parse_filename(p, "(a+b)*[c]|^$.x", {}));
  EXPECT_FALSE(parse_filename(p, "aab|x", {}));
  // A literal '$' at the end does not stand in for the end anchor.
  const FilenamePattern dollar = compile("{title}$");
  // The escaped dollar is the literal and the last one is the anchor. That is why "a$b" fails and
  // "a$" gives "a".
  EXPECT_EQ(dollar.expression(), "^(?P<title>.+?)\\$$");
  EXPECT_FALSE(parse_filename(dollar, "a$b", {}));
  EXPECT_EQ(parse_filename(dollar, "a$", {})->title, "a");
  // Case-sensitive literals.
  EXPECT_FALSE(parse_filename(compile("X_{title}"), "x_a", {}));
}

TEST(FilenamePatternTest, PerformerWithoutExtension) {
  const FilenamePattern p = compile("{performer} - {title}");
  auto parsed = parse_filename(p, "Aoi - Night Story.wav", {});
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->performers, std::vector<std::string>{"Aoi"});
  // Without {ext} nothing claims the suffix, so it stays in the title. With '.' as a separator it
  // even turns into a word of its own.
  EXPECT_EQ(parsed->title, "Night Story.wav");
  FilenameParseOptions dots;
  dots.whitespace_chars = ".";
  EXPECT_EQ(parse_filename(p, "Aoi - Night Story.wav", dots)->title, "Night Story wav");
}

TEST(FilenamePatternTest, DatesTable) {
  struct Case {
    std::string pattern, name;
    bool matches;
    std::optional<std::string> date;
  };
  // A row may match and still have no date. Month 13 drops the date, yet the day is not checked
  // against its month, so "2023-02-30" is kept, and {date} passes "2023-99-99" through as it
  // stands. Two-digit years are read as 20yy, month names ignore case, and a year alone makes no
  // date.
  const std::vector<Case> cases = {
      {"{yymmdd}_{title}{ext}", "230507_rain.mp3", true, "2023-05-07"},
      {"{dd}.{mmm}.{yyyy} {title}", "07.May.2023 walk", true, "2023-05-07"},
      {"{dd}.{mmm}.{yyyy} {title}", "07.MAY.2023 walk", true, "2023-05-07"},
      {"{dd}.{mmm}.{yyyy} {title}", "07.Foo.2023 walk", false, std::nullopt},
      {"{yyyymmdd} {title}", "20231307 x", true, std::nullopt},
      {"{yyyymmdd} {title}", "20230230 x", true, "2023-02-30"},
      {"{ddmmyyyy} {title}", "07052023 x", true, "2023-05-07"},
      {"{mmddyyyy} {title}", "05072023 x", true, "2023-05-07"},
      {"{ddmmyy} {title}", "070523 x", true, "2023-05-07"},
      {"{mmddyy} {title}", "050723 x", true, "2023-05-07"},
      {"{yy}-{mm}-{dd} {title}", "23-05-07 x", true, "2023-05-07"},
      {"{date} {title}", "2023-99-99 x", true, "2023-99-99"},
      // A later source replaces an earlier one.
      {"{yyyymmdd}_{yyyy}", "20230507_1999", true, "1999-05-07"},
      // Full-width digits match but do not read as a month.
      {"{yyyy}{mm}{dd}_{title}", "2023０５07_x", true, std::nullopt},
      {"{yyyy}_{title}", "2023_x", true, std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_filename(compile(c.pattern), c.name, {});
    EXPECT_EQ(parsed.has_value(), c.matches) << c.pattern << " / " << c.name;
    if (parsed) {
      EXPECT_EQ(parsed->date, c.date) << c.pattern << " / " << c.name;
    }
  }
  FilenameParseOptions capital;
  capital.capitalize_title = true;
  EXPECT_EQ(parse_filename(compile("{yymmdd}_{title}{ext}"), "230507_rain.mp3", capital)->title,
            "Rain");
}

TEST(FilenamePatternTest, CompileErrors) {
  auto unknown = compile_filename_pattern("{artist} - {title}", {});
  ASSERT_FALSE(unknown.ok());
  // An error is a code, followed by a small JSON object when a field is to blame. The field keeps
  // its braces, and a quote inside it has to be escaped.
  EXPECT_EQ(unknown.error(), "filename_field_unknown {\"field\":\"{artist}\"}");
  auto quoted = compile_filename_pattern("{a\"b}", {});
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error(), "filename_field_unknown {\"field\":\"{a\\\"b}\"}");
  auto unclosed = compile_filename_pattern("{title", {});
  ASSERT_FALSE(unclosed.ok());
  EXPECT_EQ(unclosed.error(), "filename_field_unclosed");
  auto twice = compile_filename_pattern("{title} {title}", {});
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "filename_field_repeated {\"field\":\"{title}\"}");
  // Field names are case-sensitive; the first error wins.
  EXPECT_EQ(compile_filename_pattern("{Title}{x", {}).error(),
            "filename_field_unknown {\"field\":\"{Title}\"}");
}

TEST(FilenamePatternTest, TooLargeExpressionFails) {
  FilenameParseOptions options;
  // 4000 words in each of 100 {i} fields come to 400,000 alternatives. An expression of that size
  // must come back as an ordinary error.
  for (int i = 0; i < 4000; ++i) options.ignored_words.push_back("word" + std::to_string(i) + "x");
  std::string pattern;
  for (int i = 0; i < 100; ++i) pattern += "{i}";
  auto compiled = compile_filename_pattern(pattern, options);
  ASSERT_FALSE(compiled.ok());
  EXPECT_EQ(compiled.error(), "filename_pattern_too_large");
}

TEST(FilenamePatternTest, ManyLazyPartsStayLinear) {
  // 100 "{}" parts against a long name that does not match: a backtracking
  // engine would explore an exponential number of splits.
  std::string pattern;
  for (int i = 0; i < 100; ++i) pattern += "{}a";
  pattern += "b";
  const FilenamePattern p = compile(pattern);
  // The name holds no 'b', so the pattern's last literal cannot match and every way of sharing out
  // the 'a's has to be ruled out.
  const std::string name(255, 'a');
  EXPECT_FALSE(parse_filename(p, name, {}));
}

TEST(FilenamePatternTest, IgnoredWordsRatingAndSeparators) {
  FilenameParseOptions words;
  words.ignored_words = {"DL", "sample", "a.b"};
  // The words become the alternatives of {i}, so they must be passed when compiling.
  const FilenamePattern p = compile("{i}_{title}", words);
  EXPECT_TRUE(parse_filename(p, "DL_x", words));
  EXPECT_TRUE(parse_filename(p, "sample_x", words));
  EXPECT_TRUE(parse_filename(p, "a.b_x", words));
  EXPECT_FALSE(parse_filename(p, "axb_x", words));  // the word's '.' is literal
  EXPECT_FALSE(parse_filename(p, "other_x", words));

  // With no word list {i} accepts a plain word such as "abc", but not one with a dot in it.
  const FilenamePattern any = compile("{i}_{title}");
  EXPECT_TRUE(parse_filename(any, "abc_x", {}));
  EXPECT_FALSE(parse_filename(any, "a.b_x", {}));

  auto rated = parse_filename(compile("{rating}★{title}"), "4★Song", {});
  ASSERT_TRUE(rated);
  EXPECT_EQ(rated->rating, 4);
  EXPECT_EQ(rated->title, "Song");
  // The full-width digit satisfies the field, so the name matches, but it is not read as a number
  // and the rating stays empty.
  EXPECT_EQ(parse_filename(compile("{rating}★{title}"), "４★Song", {})->rating, std::nullopt);

  FilenameParseOptions low_line;
  low_line.whitespace_chars = "_";
  auto parsed =
      parse_filename(compile("{title}-{studio}-{tag}"), "My_Song__2-My_Studio-a.b", low_line);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->title, "My Song 2");
  EXPECT_EQ(parsed->studio, "My Studio");
  EXPECT_EQ(parsed->tags, std::vector<std::string>{"a b"});
  EXPECT_TRUE(parsed->performers.empty());
  EXPECT_EQ(parsed->date, std::nullopt);
}

TEST(FilenamePatternTest, NormalizeAndCapitalize) {
  // The ideographic space U+3000 counts as white space without being listed; runs shrink to one
  // space and both ends are trimmed.
  EXPECT_EQ(normalize_separators("  a__b\u3000 c ", "_"), "a b c");
  // A separator may take several bytes in UTF-8 and must be replaced as a whole character.
  EXPECT_EQ(normalize_separators("a・b", "・"), "a b");
  EXPECT_EQ(normalize_separators("", "_"), "");
  FilenameParseOptions capital;
  capital.capitalize_title = true;
  // Upper-casing can lengthen the text: "ß" becomes "SS". Only the first letter of a word changes,
  // so the later "ß" stays.
  EXPECT_EQ(parse_filename(compile("{title}"), "ßtraße élan x", capital)->title, "SStraße Élan X");
  // A title made of white space still matches and comes out empty.
  EXPECT_EQ(parse_filename(compile("_{title}"), "_ ", capital)->title, "");
}

}  // namespace
}  // namespace corvale::catalog
