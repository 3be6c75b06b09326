// The credit patterns: the whole catalogue compiles, the engine semantics
// the readers rely on, the behaviours named for single patterns, and the
// bound on work over hostile texts.
#include "organize/evidence/patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace corvale::organize {
namespace {

std::string slice(std::string_view s, MatchSpan m) {
  return std::string(s.substr(m.begin, m.end - m.begin));
}

TEST(CreditPatterns, EveryPatternCompiles) {
  for (int i = 0; i < kCreditPatternCount; ++i)
    EXPECT_FALSE(credit_pattern(static_cast<CreditPattern>(i)).text().empty()) << i;
  EXPECT_EQ(credit_pattern(CreditPattern::voice_label).text().substr(0, 7), "(?i)(?:");
}

TEST(CreditPatterns, IsMatchTable) {
  struct Case {
    CreditPattern pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {CreditPattern::voice_label, "声優(敬称略):", true},
      {CreditPattern::voice_label, "キャスト/ボイス:", true},
      {CreditPattern::voice_label, "声優 山田", false},
      {CreditPattern::voice_label, "Voice Actors：山田", true},
      {CreditPattern::cv_label, "acv:山田", false},
      {CreditPattern::cv_label, "cv:山田", true},
      {CreditPattern::cv_label, "出演CV 山田", true},
      {CreditPattern::cv_label, "C.V／山田", true},
      // Unicode \b: a Latin letter after a space is a word start, after a
      // kanji it is not.
      {CreditPattern::circle_label, "担当 circle:山田", true},
      {CreditPattern::circle_label, "担当circle:山田", false},
      // $ is the very end: not before a final line feed.
      {CreditPattern::machine_name, "abc12", true},
      {CreditPattern::machine_name, "abc12\n", false},
      {CreditPattern::machine_name, "abc1", false},
      // \s is Unicode white space.
      {CreditPattern::dot_leader, "\u3000・・\u3000", true},
      {CreditPattern::only_ver_word, "special ver", true},
      {CreditPattern::only_ver_word, "version", false},
      {CreditPattern::domain_name, "example.com", true},
      {CreditPattern::domain_name, "example.comx", false},
      {CreditPattern::code_plain, "[rj01234567]", true},
      {CreditPattern::html_block, "<!-- a\nb -->", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(credit_pattern(c.pattern).is_match(c.text), c.matches)
        << credit_pattern(c.pattern).text() << " on " << c.text;
}

TEST(CreditPatterns, ReplaceAllTable) {
  struct Case {
    CreditPattern pattern;
    const char* text;
    const char* replacement;
    const char* result;
  };
  const Case cases[] = {
      {CreditPattern::bracket_part, "田中(敬称略", "", "田中"},
      {CreditPattern::bracket_part, "a(b)c[d]e【f】g", "", "aceg"},
      {CreditPattern::handle, "山田(@yamada) です", "${1} ", "山田  です"},
      {CreditPattern::handle, "@yamada", "${1} ", " "},
      {CreditPattern::dot_leader, "CV・・・山田", ":", "CV:山田"},
      {CreditPattern::bracket_label, "【CV】山田", " ${1}: ", " CV: 山田"},
      {CreditPattern::html_break, "a<br/>b</P >c", "\n", "a\nb\nc"},
      {CreditPattern::html_tag, "<b\n>x</b>", "", "x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(credit_pattern(c.pattern).replace_all(c.text, c.replacement), c.result) << c.text;
}

TEST(CreditPatterns, CapturesAndFindAll) {
  const std::string title = "[A][B] title";
  const auto groups = credit_pattern(CreditPattern::leading_bracket).captures(title);
  ASSERT_TRUE(groups.has_value());
  ASSERT_EQ(groups->size(), 3u);
  EXPECT_EQ(slice(title, *(*groups)[0]), "[A]");
  EXPECT_EQ(slice(title, *(*groups)[1]), "[");
  EXPECT_EQ(slice(title, *(*groups)[2]), "A");

  const auto alone = credit_pattern(CreditPattern::label_alone_line).captures("■ CV ■");
  EXPECT_FALSE(alone.has_value());
  const auto label = credit_pattern(CreditPattern::label_alone_line).captures("【声優】");
  ASSERT_TRUE(label.has_value());
  EXPECT_EQ(slice("【声優】", *(*label)[1]), "声優");

  const std::string names = "RJ123456 と VJ01234567 と bj12345";
  std::vector<std::string> found;
  for (MatchSpan m : credit_pattern(CreditPattern::code_plain).find_all(names))
    found.push_back(slice(names, m));
  EXPECT_EQ(found, (std::vector<std::string>{"RJ123456", "VJ01234567"}));
  // Empty matches advance one whole character.
  const Pattern empty("x*");
  EXPECT_EQ(empty.find_all("あx").size(), 3u);
}

TEST(CreditPatterns, RoleLabelWrapper) {
  const auto p = role_label_pattern("作曲");
  EXPECT_TRUE(p->is_match("作曲/編曲: 山田"));
  EXPECT_TRUE(p->is_match("作曲 (BGM) ： 山田"));
  EXPECT_FALSE(p->is_match("作曲 山田"));
  const std::string text = "作曲:  山田";
  const auto m = p->find(text);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(text.substr(m->end), "山田");  // the match ends where the value begins
}

TEST(CreditPatterns, SharedAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<int> hits(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&hits, t] {
      for (int i = 0; i < 200; ++i)
        hits[t] += credit_pattern(CreditPattern::cv_label).is_match("CV:山田") ? 1 : 0;
    });
  for (std::thread& t : threads) t.join();
  for (int h : hits) EXPECT_EQ(h, 200);
}

TEST(CreditPatterns, HostileTextHitsTheLimitAsNoMatch) {
  // Many short labels joined by "/" with no colon: the label pattern tries
  // every split of every run before it gives up.
  std::string line;
  while (line.size() < 900) line += "声優/ab/cd/ef/gh ";  // about 300 characters
  const Pattern& voice = credit_pattern(CreditPattern::voice_label);
  const MatchLimits saved = match_limits();
  set_match_limits({.match = 50, .depth = 50});
  EXPECT_FALSE(voice.is_match(line + "声優:山田"));
  EXPECT_FALSE(voice.find(line + "声優:山田").has_value());
  EXPECT_TRUE(voice.find_all(line + "声優:山田").empty());
  EXPECT_EQ(voice.replace_all(line + "声優:山田", "x"), line + "声優:山田");
  set_match_limits(saved);
  EXPECT_TRUE(voice.is_match(line + "声優:山田"));
  // Under the default limits a long hostile text ends in bounded time.
  const Pattern& any = credit_pattern(CreditPattern::any_role_label);
  std::string big;
  while (big.size() < 256 * 1024) big += "役役役役役役役役役役役役役 ";
  EXPECT_FALSE(any.is_match(big));
}

}  // namespace
}  // namespace corvale::organize
