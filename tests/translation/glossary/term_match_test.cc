#include "translation/glossary/term_match.h"

#include <gtest/gtest.h>

#include <string>

namespace corvale::translation {
namespace {

TEST(TermMatch, ShortTermsNeedWordEdgesLongOnesOccurAnywhere) {
  struct Case {
    std::string text;
    std::string term;
    bool occurs;
  };
  const Case cases[] = {
      {"姉が来た", "姉", true},  // a particle follows
      {"姉妹", "姉", false},     // an ideograph follows
      {"実姉", "姉", false},     // an ideograph before
      {"姉", "姉", true},        // start and end of the text
      {"姉は", "姉", true},      // は always ends a term
      {"アリスちゃん", "アリス", true},
      {"アリスト", "アリス", false},
      {"マアリス", "アリス", false},         // katakana before
      {"アリスト、アリス", "アリス", true},  // a later occurrence passes
      {"ゆき様", "ゆき", true},              // 様 is of another class
      {"ゆきよ", "ゆき", true},              // a listed particle of the same class
      {"ゆきみ", "ゆき", false},
      {"ボブ・スミス", "ボブ", true},  // a middle dot follows
      {"ア・ボ!", "・ボ", true},       // a term starting with a middle dot
      {"Bob", "Bo", false},            // ASCII letters run on
      {"Bo!", "Bo", true},
      {"エリザベスト", "エリザベス", true},  // more than 3 characters: plain containment
      {"anything", "", false},
      {"아리스가", "아리스", false},  // Hangul runs on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(term_occurs(c.text, c.term), c.occurs) << c.text << " / " << c.term;
  }
}

TEST(TermMatch, BoundaryByClassParticleAndMiddleDot) {
  struct Case {
    char32_t last;
    char32_t next;
    bool boundary;
  };
  const Case cases[] = {
      {U'・', U'ア', true},  {U'･', U'ア', true},  // a middle dot ends a term
      {U'!', U'!', true},                          // class other
      {U'ア', U'の', true},  {U'姉', U'は', true},  {U'ア', U'ー', false},  // ー is katakana
      {U'姉', U'妹', false}, {U'姉', U'々', false},  // 々 counts as an ideograph
      {U'姉', U'様', true},  {U'姉', U'氏', true},  {U'ゆ', U'を', true},
      {U'ゆ', U'き', false}, {U'a', U'1', false},   {U'a', U'é', true},  // é is class other
      {U'한', U'국', false}, {U'ア', U'가', true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(script_class_boundary(c.last, c.next), c.boundary)
        << static_cast<uint32_t>(c.last) << " " << static_cast<uint32_t>(c.next);
  }
}

TEST(TermMatch, IllFormedBytesAreClassOther) {
  // A stray continuation byte after the term does not glue it to the text.
  EXPECT_TRUE(term_occurs(std::string("姉") + "\x80", "姉"));
  EXPECT_EQ(script_class(char_before(std::string("a\x80"), 2)), ScriptClass::Other);
  EXPECT_EQ(char_before("a姉", 4), U'姉');
  EXPECT_EQ(char_at("a姉", 1), U'姉');
  EXPECT_EQ(char_count(std::string("a姉\x80")), 3u);
}

}  // namespace
}  // namespace corvale::translation
