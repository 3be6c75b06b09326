/*
 * Checks how credit names and glossary pairs merge into one list of hint terms. Each term holds
 * its source forms, a target, accepted variants and a kind: 0 for a glossary-only term, 1 for a
 * character, 2 for a voice. A pair supplies the target where one matches; otherwise a kana name
 * may be transliterated, depending on the target language.
 */
#include "translation/glossary/hint_terms.h"

#include <gtest/gtest.h>

namespace corvale::translation {
namespace {

using Strings = std::vector<std::string>;

// 山田花子 has no kana to read, so it is dropped until a pair names its target. From 綾瀬ゆき only the
// kana part ゆき becomes a term.
TEST(HintTerms, NamesNeedAPairUnlessTheirKanaCanBeRead) {
  const CreditNames names{{"山田花子", "綾瀬ゆき"}, {}, {}};
  const HintTerms ko = build_hint_terms("ko", names, {});
  ASSERT_EQ(ko.terms.size(), 1u);
  EXPECT_EQ(ko.terms[0], (HintTerm{{"ゆき", "ユキ"}, "유키", {}, 1}));
  EXPECT_FALSE(ko.english_target);

  const HintTerms paired = build_hint_terms("ko", names, {{"山田花子", "야마다 하나코"}});
  ASSERT_EQ(paired.terms.size(), 2u);
  EXPECT_EQ(paired.terms[0], (HintTerm{{"山田花子"}, "야마다 하나코", {}, 1}));

  const HintTerms en = build_hint_terms("en", CreditNames{{"コウタ"}, {}, {}}, {});
  ASSERT_EQ(en.terms.size(), 1u);
  EXPECT_EQ(en.terms[0], (HintTerm{{"コウタ", "こうた"}, "Kota", {"Kouta", "Kōta"}, 1}));
  EXPECT_TRUE(en.english_target);
}

// アリス would be readable in kana, but Chinese targets get no transliteration. The pair for ユキ still
// matches ゆき, because forms cover both kana scripts.
TEST(HintTerms, ChineseTargetsTakeOnlyPairedNamesAndSources) {
  const CreditNames names{{"ゆき", "アリス"}, {"田中"}, {}};
  const std::vector<GlossaryPair> pairs{{"ユキ", "雪"}, {"耳かき", "掏耳朵"}};
  for (const char* target : {"zh", "zh-hant"}) {
    const HintTerms t = build_hint_terms(target, names, pairs);
    ASSERT_EQ(t.terms.size(), 2u) << target;
    EXPECT_EQ(t.terms[0], (HintTerm{{"耳かき"}, "掏耳朵", {}, 0}));
    EXPECT_EQ(t.terms[1], (HintTerm{{"ゆき", "ユキ"}, "雪", {}, 1}));
  }
}

// The reading 고타 would be the target without a pair; here the pair's 코타 takes its place and 고타
// moves to the variants.
TEST(HintTerms, APairedKanaNameKeepsItsReadingsAsVariants) {
  const HintTerms t = build_hint_terms("ko", CreditNames{{"コウタ"}, {}, {}}, {{"こうた", "코타"}});
  ASSERT_EQ(t.terms.size(), 1u);
  EXPECT_EQ(t.terms[0].target, "코타");
  EXPECT_EQ(t.terms[0].variants, (Strings{"고타", "코우타", "고우타"}));  // not the target itself
}

TEST(HintTerms, ANameBothCharacterAndVoiceGivesOneCharacterTerm) {
  const HintTerms t = build_hint_terms("ko", CreditNames{{"ゆき"}, {"ゆき", "ユキ"}, {}}, {});
  ASSERT_EQ(t.terms.size(), 1u);
  EXPECT_EQ(t.terms[0].kind, 1);
}

// The loop makes 30 distinct voice names, from ああた to こうた. With 10 glossary terms placed first,
// the limit of 32 leaves room for 22 voices.
TEST(HintTerms, FortyCandidatesKeepThirtyTwoGlossaryOnlyFirst) {
  CreditNames names;
  std::vector<GlossaryPair> pairs;
  const char* kana[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ"};
  for (int i = 0; i < 30; ++i) {
    names.voices.push_back(std::string(kana[i % 10]) + kana[i / 10] + "た");
  }
  for (int i = 0; i < 10; ++i) pairs.emplace_back("用語" + std::to_string(i), "term");
  const HintTerms t = build_hint_terms("ko", names, pairs);
  ASSERT_EQ(t.terms.size(), 32u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t.terms[i].kind, 0) << i;
  for (int i = 10; i < 32; ++i) EXPECT_EQ(t.terms[i].kind, 2) << i;
  EXPECT_EQ(t.terms[10].forms[0], "ああた");
}

TEST(PushHintTerm, FiltersTargetsFormsAndVariants) {
  std::vector<HintTerm> terms;
  push_hint_term(terms, "ゆき", "  ", {}, 1);
  push_hint_term(terms, "", "유키", {}, 1);
  EXPECT_TRUE(terms.empty());
  // Dropped are the single syllables found inside the target, the target itself and the repeat.
  // 유키짱 stays although it contains the target.
  push_hint_term(terms, "ゆき", " 유키 ", {"유", "유키", "유키짱", "키", "유우키", "유우키"}, 1);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0], (HintTerm{{"ゆき", "ユキ"}, "유키", {"유키짱", "유우키"}, 1}));
  push_hint_term(terms, "ゆき", "x", {}, 2);  // already a form
  EXPECT_EQ(terms.size(), 1u);
}

}  // namespace
}  // namespace corvale::translation
