// set_work_field's entries: the typed names cleaned, keyed, deduplicated
// and refused before any write.
#include "organize/store/work_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvale::organize {
namespace {

// Counts pieces, not bytes: 65 times "あ" is 65 code points but 195 bytes of UTF-8, which is how
// the kana case shows that the limit is on code points.
std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(WorkFieldEntries, CleanKeyDeduplicateAndRefuse) {
  struct Case {
    const char* what;
    EvidenceField field;
    std::vector<std::string> names;
    std::vector<FieldEntry> entries;  // when accepted
    std::string refused;              // else the code
  };
  // The first 32 names fall together into one entry. The 33rd has 65 code points and would be
  // refused with NAME_TOO_LONG if it were examined, so an accepted result shows that it was
  // skipped.
  std::vector<std::string> thirty_three(32, "Same");
  thirty_three.push_back(repeat("x", 65));
  // Where names share a key, the spelling of the first is kept. In the case of 64 code points the
  // raw name has 32 + 4 + 31 = 67; cleaning turns the four spaces into one, giving 64, so the
  // length is measured after cleaning.
  const std::vector<Case> cases = {
      {"blank and empty names give no entry", EvidenceField::voice_actor, {"", "  ", "\u3000\t"},
       {}, ""},
      {"white space differences are one entry, the first cleaned", EvidenceField::voice_actor,
       {"  Soft  Voice", "Soft Voice ", "Soft\tVoice"}, {{"Soft Voice", "softvoice"}}, ""},
      {"full-width and plain Latin share a key", EvidenceField::genre, {"ＡＢＣ", "abc"},
       {{"ＡＢＣ", "abc"}}, ""},
      {"a middle dot does not count", EvidenceField::writer, {"あい・う", "あいう"},
       {{"あい・う", "あいう"}}, ""},
      {"inner spaces do not count", EvidenceField::illustrator, {"Ab Cd", "AbCd"},
       {{"Ab Cd", "abcd"}}, ""},
      {"language keys fold letter case only", EvidenceField::language,
       {"Japanese", "JAPANESE", "Ja Pa", "JaPa", "ＡＢＣ", "abc"},
       {{"Japanese", "japanese"},
        {"Ja Pa", "ja pa"},
        {"JaPa", "japa"},
        {"ＡＢＣ", "ａｂｃ"},
        {"abc", "abc"}},
       ""},
      {"one circle of two spellings", EvidenceField::circle, {"Circle A", "circle a"},
       {{"Circle A", "circlea"}}, ""},
      {"two circles", EvidenceField::circle, {"Circle A", "Circle B"}, {}, "ONE_CIRCLE"},
      {"65 code points", EvidenceField::genre, {repeat("a", 65)}, {}, "NAME_TOO_LONG"},
      {"65 kana", EvidenceField::genre, {repeat("あ", 65)}, {}, "NAME_TOO_LONG"},
      {"64 code points once spaces collapse", EvidenceField::composer,
       {repeat("a", 32) + "    " + repeat("b", 31)},
       {{repeat("a", 32) + " " + repeat("b", 31), repeat("a", 32) + repeat("b", 31)}}, ""},
      // 33 letters, and the same 33 letters spaced out to 65 code points: one
      // key, but the length is tested before the key.
      {"a duplicate too long still refuses", EvidenceField::genre,
       {repeat("a", 33), "a" + repeat(" a", 32)}, {}, "NAME_TOO_LONG"},
      {"the 33rd name is not looked at", EvidenceField::genre, thirty_three,
       {{"Same", "same"}}, ""},
  };
  for (const Case& c : cases) {
    auto got = work_field_entries(c.field, c.names);
    // An empty `refused` marks a case that must be accepted; in the others `entries` is not
    // compared.
    if (c.refused.empty()) {
      // ASSERT, not EXPECT, because the next line dereferences the result.
      ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
      EXPECT_EQ(*got, c.entries) << c.what;
    } else {
      ASSERT_FALSE(got.ok()) << c.what;
      EXPECT_EQ(got.error(), c.refused) << c.what;
    }
  }
}

}  // namespace
}  // namespace corvale::organize
