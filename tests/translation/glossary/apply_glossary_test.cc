#include "translation/glossary/apply_glossary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvale::translation {
namespace {

HintTerm term(std::vector<std::string> forms, std::string target,
              std::vector<std::string> variants = {}) {
  return HintTerm{
      .forms = std::move(forms), .target = std::move(target), .variants = std::move(variants)};
}

TEST(ApplyGlossary, FormsAndVariantsBecomeTheTarget) {
  const std::vector<HintTerm> alice = {term({"アリス", "ありす"}, "앨리스", {"엘리스", "아리스"})};
  const std::vector<HintTerm> aris_en = {term({"アリス"}, "Alice", {"Aris"})};
  const std::vector<HintTerm> one_char = {term({"姉"}, "언니", {"누나"})};
  struct Case {
    const std::vector<HintTerm>* terms;
    bool english;
    std::string source;
    std::string translation;
    std::string expected;
  };
  const Case cases[] = {
      {&alice, false, "アリス、おいで", "엘리스, 이리 와", "앨리스, 이리 와"},
      {&alice, false, "アリス、おいで", "아엘리스", "아엘리스"},  // Hangul before: stays
      {&alice, false, "アリス、おいで", "엘리스・엘리스",
       "앨리스・앨리스"},  // a dot does not block
      {&alice, false, "アリス、おいで", "엘리스가 아리스를", "앨리스가 앨리스를"},
      {&alice, false, "アリス、おいで", "アリス, 이리 와", "앨리스, 이리 와"},  // untranslated form
      {&alice, false, "ありす、おいで", "ありす와 엘리스",
       "앨리스와 앨리스"},                              // second form triggers
      {&alice, false, "アリスト", "엘리스", "엘리스"},  // the term does not occur
      {&aris_en, true, "アリス", "Arisa", "Arisa"},     // a letter follows
      {&aris_en, true, "アリス", "Aris, come", "Alice, come"},
      {&aris_en, true, "アリス", "2Aris", "2Aris"},  // a digit before
      {&aris_en, true, "アリス", "éAris", "éAris"},  // Unicode alphabetic before
      {&aris_en, false, "アリス", "Arisa",
       "Alicea"},  // not English: the next char is not looked at
      {&one_char, false, "姉がいる", "姉 누나", "姉 언니"},  // a 1-character form stays
      {&alice, false, "", "엘리스", "엘리스"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply_glossary_to_line(*c.terms, c.english, c.source, c.translation), c.expected)
        << c.source << " / " << c.translation;
  }
  EXPECT_EQ(apply_glossary_to_line({}, false, "アリス", "엘리스"), "엘리스");
}

TEST(ApplyGlossary, LongerTargetsFirstEqualLengthsInListOrder) {
  // Applied in list order, 유키 would first become 유키코 and then the
  // second term would turn its 유키 prefix again.
  const std::vector<HintTerm> terms = {
      term({"ゆき"}, "유키", {"유끼"}),
      term({"ゆきこ"}, "유키코", {"유키"}),
  };
  EXPECT_EQ(apply_glossary_to_line(terms, false, "ゆきこ、ゆき", "유키 유끼"), "유키코 유키");

  // Same target length: the first listed term wins the shared variant.
  const std::vector<HintTerm> ties = {
      term({"ボブ"}, "밥", {"보브"}),
      term({"ボブ"}, "봅", {"보브"}),
  };
  EXPECT_EQ(apply_glossary_to_line(ties, false, "ボブ", "보브"), "밥");
}

}  // namespace
}  // namespace corvale::translation
