// QA: one table of small line lists through check_subtitle_lines with the
// findings written out, the normal forms, and the whole run on a catalogue.
#include "studio/qa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studio_fixture.h"

namespace corvale::studio {
namespace {

// A line of media 1 shown from `start` for `duration` ms.
QaLine line(int64_t span, const std::string& source, const std::string& text, int64_t start = 0,
            int64_t duration = 2000, int64_t media = 1) {
  // The end is computed, so a negative duration puts it before the start: start 500 with -20 ends
  // at 480.
  return QaLine{span, media, start, start + duration, source, text};
}

// Findings as "span CODE severity detail", one a string.
std::vector<std::string> findings(const std::vector<QaLine>& lines, const std::string& lang,
                                  const std::vector<GlossaryPair>& glossary = {}) {
  std::vector<std::string> out;
  // Keeps the order in which the checks return their findings, so the expected lists test that
  // order too. An empty detail leaves a trailing space, as in "1 EMPTY error ".
  for (const QaIssue& i : check_subtitle_lines(lines, lang, glossary))
    out.push_back(std::to_string(i.span_id) + " " + i.code + " " + i.severity + " " + i.detail);
  return out;
}

using Lines = std::vector<QaLine>;
using Found = std::vector<std::string>;

const std::string kJa =
    "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF";  // こんにちは
const std::string kKa = "\xE3\x81\x8B";                              // か

TEST(CheckSubtitleLines, TableOfCases) {
  // `expected` holds the complete list of findings, so a case also fails when a check reports
  // something extra.
  struct Case {
    const char* name;
    Lines lines;
    std::string lang;
    std::vector<GlossaryPair> glossary;
    Found expected;
  };
  const std::vector<Case> cases = {
      {"no lines", {}, "en", {}, {}},
      {"blank text is EMPTY and nothing else",
       {line(1, kJa, " \xE3\x80\x80\t", 0, 10)},
       "en",
       {},
       {"1 EMPTY error "}},
      {"ja: a copy of the source is fine", {line(1, kJa, kJa)}, "ja", {}, {}},
      {"ja-jp: a copy is UNTRANSLATED",
       {line(1, kJa, kJa)},
       "ja-jp",
       {},
       {"1 UNTRANSLATED error "}},
      {"zh: kana warning off", {line(1, "a", kKa + kKa)}, "zh", {}, {}},
      {"en: one kana is fine", {line(1, "a", "x" + kKa)}, "en", {}, {}},
      {"en: two kana warn",
       {line(1, "a", kKa + "x" + kKa)},
       "en",
       {},
       {"1 UNTRANSLATED warning kana 2"}},
      {"en: a copy of a source with kana is an error, no kana warning",
       {line(1, kKa + kKa, kKa + kKa)},
       "en",
       {},
       {"1 UNTRANSLATED error "}},
      {"Latin source equal after normalization", {line(1, "OK", "ok")}, "en", {}, {}},
      {"ko: 21 characters",
       {line(1, "a", std::string(21, 'x'), 0, 5000)},
       "ko",
       {},
       {"1 TOO_LONG warning 21/20"}},
      {"ko: the second subtitle line is too long, once",
       {line(1, "a", "short\n" + std::string(22, 'x') + "\n" + std::string(25, 'y'), 0, 9000)},
       "ko",
       {},
       {"1 TOO_LONG warning 22/20"}},
      {"ko: a CR before LF is dropped",
       {line(1, "a", std::string(20, 'x') + "\r\nx", 0, 9000)},
       "ko",
       {},
       {}},
      {"ko: a lone CR counts",
       {line(1, "a", std::string(20, 'x') + "\rx", 0, 9000)},
       "ko",
       {},
       {"1 TOO_LONG warning 22/20"}},
      {"9 characters over 500 ms",
       {line(1, "a", "abc def ghi", 0, 500)},
       "en",
       {},
       {"1 CPS warning 18.0/17", "1 SHORT warning 500ms"}},
      {"8 characters never CPS",
       {line(1, "a", "abcdefgh", 0, 100)},
       "en",
       {},
       {"1 SHORT warning 100ms"}},
      {"zero duration counts as 1 ms",
       {line(1, "a", "abcdefghi", 0, 0)},
       "en",
       {},
       {"1 CPS warning 9000.0/17", "1 SHORT warning 0ms"}},
      {"negative duration", {line(1, "a", "ab", 500, -20)}, "en", {}, {"1 SHORT warning -20ms"}},
      {"overlap on the same track",
       {line(1, "a", "x", 0, 1120), line(2, "b", "y", 1000, 1000),
        line(3, "c", "z", 1500, 1000, 2)},
       "en",
       {},
       {"2 OVERLAP error 120ms"}},
      {"an empty previous line still overlaps",
       {line(1, "a", "", 0, 1120), line(2, "b", "y", 1000, 1000)},
       "en",
       {},
       {"1 EMPTY error ", "2 OVERLAP error 120ms"}},
      {"numbers", {line(1, "3 and 5", "3")}, "en", {}, {"1 NUMBERS warning 3,5 \u2260 3"}},
      {"numbers: none in the text",
       {line(1, "7", "seven")},
       "en",
       {},
       {"1 NUMBERS warning 7 \u2260 "}},
      {"numbers: full-width counts, Arabic-Indic does not",
       {line(1, "\xEF\xBC\x93", "3"), line(2, "\xD9\xA3", "x", 3000)},
       "en",
       {},
       {}},
      {"numbers sort by bytes",
       {line(1, "9 10", "10 8")},
       "en",
       {},
       {"1 NUMBERS warning 10,9 \u2260 10,8"}},
      {"no digits in the source", {line(1, "none", "42")}, "en", {}, {}},
      {"glossary: stored forms in the detail, normalized matching",
       {line(1, "Hello \xEF\xBC\xA1LICE", "hi alice"), line(2, "hello alice!", "hi bob", 3000)},
       "en",
       {{"ALICE", "Alice"}, {"Hello", "Hi"}, {"zzz", "q"}},
       {"2 GLOSSARY warning ALICE \u2192 Alice"}},
      {"consistency: the first line is the reference",
       {line(1, "Good morning", "a", 0), line(2, "good  MORNING", "b", 3000),
        line(3, "Good morning", "a", 6000), line(4, "Good morning", "c", 9000),
        line(5, "abc", "x", 12000), line(6, "ABC", "y", 15000)},
       "en",
       {},
       {"2 INCONSISTENT warning #1", "4 INCONSISTENT warning #1"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(findings(c.lines, c.lang, c.glossary), c.expected) << c.name;
}

TEST(QaNormalForms, NormalizeDigitsAndLimits) {
  // Full-width letters become plain lower case, and the ideographic space and the normal space
  // after it collapse into one.
  EXPECT_EQ(qa_normalize("\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3\xE3\x80\x80 \xEF\xBC\xA4"), "abc d");
  // The last sigma takes its word-final form, so lower-casing has to see the whole word, not
  // single characters.
  EXPECT_EQ(qa_normalize("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // ΣΑΣ -> σας
  EXPECT_EQ(qa_normalize("  a \n\t b  "), "a b");
  // The runs in reading order are 12, 3, 12. They come back sorted with the duplicate kept; the
  // full-width 3 is converted to ASCII and the Arabic-Indic digit is ignored.
  EXPECT_EQ(digit_runs("a12b\xEF\xBC\x93 12 \xD9\xA3"),
            (std::vector<std::string>{"12", "12", "3"}));
  struct Limit {
    const char* tag;
    uint32_t chars;
    double cps;
  };
  // The part before the hyphen decides, so "zh-hant" and "ja-jp" get limits of their own. A mere
  // prefix is not enough: "kor" is not "ko" and gets the general 42 and 17.
  for (const Limit& l : {Limit{"ko", 20, 12}, Limit{"zh-hant", 16, 9}, Limit{"ja", 20, 9},
                         Limit{"ja-jp", 20, 9}, Limit{"en", 42, 17}, Limit{"kor", 42, 17}}) {
    EXPECT_EQ(qa_limits(l.tag).max_chars, l.chars) << l.tag;
    EXPECT_EQ(qa_limits(l.tag).max_cps, l.cps) << l.tag;
  }
}

TEST(RunProjectQa, ReadsTheProjectLinesAndGlossary) {
  testing::StudioCatalogue c;
  const int64_t work = c.work("W");
  const int64_t run = c.run(c.track(work, "t").file);
  const int64_t edited_empty = c.span(run, 0, kJa);
  const int64_t machine_blank = c.span(run, 2000, "x");
  const int64_t glossary_miss = c.span(run, 4000, "Alice");
  c.translation(edited_empty, "en", "m1", "hello");
  c.translation(machine_blank, "en", "m1", "   ");
  c.translation(glossary_miss, "en", "m1", "someone");
  const int64_t p = c.project(work, "en");
  // The edit is empty while the machine text is "hello". EMPTY is expected, so an edit replaces
  // the translation even when it has no text.
  c.edit(p, edited_empty, "");
  // A term of this work: the source "Alice" asks for "Arisu", which the translation "someone" does
  // not contain.
  c.term("work", work, "en", "Alice", "Arisu");

  auto issues = testing::await_value(run_project_qa(c.storage, p)).value();
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0], (QaIssue{edited_empty, "EMPTY", "error", ""}));
  EXPECT_EQ(issues[1], (QaIssue{machine_blank, "EMPTY", "error", ""}));
  // Compared as JSON to fix the member names and their order; the detail keeps the term as it was
  // stored.
  EXPECT_EQ(json::to_json(issues[2]), "{\"span_id\":" + std::to_string(glossary_miss) +
                                          ",\"code\":\"GLOSSARY\",\"severity\":\"warning\","
                                          "\"detail\":\"Alice \u2192 Arisu\"}");
  // Only one project was created, so the next id does not exist.
  auto missing = testing::await_value(run_project_qa(c.storage, p + 1));
  ASSERT_FALSE(missing);
  EXPECT_EQ(storage::to_string(missing.error()), "invalid storage configuration: PROJECT_MISSING");
}

}  // namespace
}  // namespace corvale::studio
