/*
 * Feeds raw work names to clean_work_title and compares the title and circle it returns, then
 * tries the module's regular expressions on short texts through RE2. A missing part is expected as
 * nullopt, not as an empty string. The cases fix the results of removing codes and empty brackets,
 * taking a leading group as the circle, trimming the edges and limiting the length.
 */
#include "catalog/work_title.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace corvale::catalog {
namespace {

using Opt = std::optional<std::string>;

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

TEST(WorkTitleTest, CleanTable) {
  struct Case {
    std::string name;
    Opt title;
    Opt circle;
  };
  // A bracket group of n letters followed by " 作品".
  auto group = [](size_t n) {
    // With n at 40 the group becomes the circle; with n at 41 the whole name stays as the title.
    // The pair holds the limit from both sides.
    std::string s = "[";
    s.append(n, 'a');
    s.append("] 作品");
    return s;
  };
  const std::vector<Case> cases = {
      {"[RJ01234567][サークル名] 作品タイトル", "作品タイトル", "サークル名"},
      {"RJ01234567 作品タイトル", "作品タイトル", std::nullopt},
      {"（RJ01234567）作品", "作品", std::nullopt},
      {"【ＲＪ０１２３４５６７】作品", "作品", std::nullopt},
      {"作品タイトル ()", "作品タイトル", std::nullopt},
      {"作品タイトル 【】", "作品タイトル", std::nullopt},
      {"[Circle]", std::nullopt, "Circle"},
      {"[Circle] Circle", std::nullopt, "Circle"},
      {"[ ]Title", "Title", std::nullopt},
      {"［　サークル　］　作品", "作品", "サークル"},
      {group(41), group(41), std::nullopt},
      {group(40), "作品", repeat("a", 40)},
      {"～作品～", "作品", std::nullopt},
      {"- 作品 ・", "作品", std::nullopt},
      {"作-品・名", "作-品・名", std::nullopt},
      {"RJ01234567", std::nullopt, std::nullopt},
      {"[RJ01234567]", std::nullopt, std::nullopt},
      {"xRJ123456y 作品", "x y 作品", std::nullopt},
      {"rj123456 作品", "rj123456 作品", std::nullopt},
      {"  a \t\u3000 b\u00a0c  ", "a b c", std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"[サークル] [RJ123456] 作品 (体験版)", "作品 (体験版)", "サークル"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CleanedTitle got = clean_work_title(c.name);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.circle, c.circle);
  }
}

TEST(WorkTitleTest, TitleLengthLimitCountsCharacters) {
  // Each あ takes three bytes in UTF-8, so 120 of them are 360 bytes; a limit counted in bytes
  // would come out differently.
  const std::string t120 = repeat("あ", 120);
  const std::string t121 = repeat("あ", 121);
  EXPECT_EQ(clean_work_title(t120).title, t120);
  EXPECT_EQ(clean_work_title(t121).title, std::nullopt);
  // Trimming happens before the length test.
  EXPECT_EQ(clean_work_title("～" + t120 + "～").title, t120);
}

TEST(WorkTitleTest, InvalidUtf8IsReadLossily) {
  // The literal is split because a hex escape swallows all hex digits after it, and a, b and c are
  // hex digits.
  CleanedTitle got = clean_work_title(
      "\xff"
      "abc");
  EXPECT_EQ(got.title,
            "\xEF\xBF\xBD"
            "abc");
}

TEST(WorkTitleTest, VocabularyPatterns) {
  EXPECT_TRUE(RE2::PartialMatch("品番 RJ01234567", bracketed_code_pattern()));
  EXPECT_TRUE(RE2::PartialMatch("ＲＪ０１２３４５", bracketed_code_pattern()));
  EXPECT_FALSE(RE2::PartialMatch("rj012345", bracketed_code_pattern()));
  EXPECT_TRUE(RE2::PartialMatch("CV:名前", credit_prefix_pattern()));
  EXPECT_TRUE(RE2::PartialMatch("  cv 名前", credit_prefix_pattern()));
  EXPECT_TRUE(RE2::PartialMatch("Circle ：名前", credit_prefix_pattern()));
  EXPECT_TRUE(RE2::PartialMatch("声優　:　名前", credit_prefix_pattern()));
  EXPECT_TRUE(RE2::PartialMatch("CV\u3000名前", credit_prefix_pattern()));
  EXPECT_FALSE(RE2::PartialMatch("CVS 名前", credit_prefix_pattern()));
  // PartialMatch searches anywhere in the text, so this refusal shows that the pattern itself is
  // tied to the start.
  EXPECT_FALSE(RE2::PartialMatch("作品 CV:名前", credit_prefix_pattern()));
  EXPECT_TRUE(RE2::PartialMatch("［\u2003］", empty_brackets_pattern()));
}

}  // namespace
}  // namespace corvale::catalog
