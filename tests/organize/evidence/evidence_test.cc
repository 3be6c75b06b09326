// The evidence values: text forms and order of fields and sources, and the
// value key that decides whether two proposed values are the same.
#include "organize/evidence/evidence.h"

#include <gtest/gtest.h>

#include <string>

namespace corvale::organize {
namespace {

TEST(EvidenceValues, TextFormsInTheirOrder) {
  const char* fields[] = {"voice_actor", "circle", "illustrator", "writer",
                          "composer",    "genre",  "language"};
  for (int i = 0; i < kEvidenceFieldCount; ++i)
    EXPECT_EQ(evidence_field_text(static_cast<EvidenceField>(i)), fields[i]);
  const char* sources[] = {"readme", "folder", "file", "ocr", "user", "dlsite"};
  for (int i = 0; i < kEvidenceSourceCount; ++i)
    EXPECT_EQ(evidence_source_text(static_cast<EvidenceSource>(i)), sources[i]);
  // The analysis sources order readme, folder, file, ocr.
  EXPECT_LT(EvidenceSource::readme, EvidenceSource::folder);
  EXPECT_LT(EvidenceSource::folder, EvidenceSource::file);
  EXPECT_LT(EvidenceSource::file, EvidenceSource::ocr);
}

TEST(EvidenceValues, ValueKeys) {
  struct Case {
    const char* text;
    const char* key;
  };
  const Case cases[] = {
      // Full-width letters around an ideographic space.
      {"\uFF21\uFF42\uFF43\u3000\uFF24\uFF45\uFF46", "abcdef"},
      // Full-width CV, colon and name.
      {"\uFF23\uFF36\uFF1A\uFF4E\uFF41\uFF4D\uFF45", "cv:name"},
      // Greek capitals omicron delta omicron sigma: final sigma at the end.
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
      {"\u039F\u03A3 \u03A3\u039F", "\u03BF\u03C2\u03C3\u03BF"},
      // Half-width katakana fold to full width.
      {"\uFF80\uFF85\uFF76", "\u30BF\u30CA\u30AB"},
      // Spaces only, a middle dot alone: the empty key.
      {" \t\u3000\u00A0", ""},
      {"\u30FB", ""},
      {"", ""},
      // Characters other than white space and middle dots stay, in order.
      {"A-B_c.D", "a-b_c.d"},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_name_key(c.text), c.key) << c.text;
}

TEST(EvidenceValues, MiddleDotsAndSpacesDoNotChangeTheKey) {
  const std::string together = fold_name_key("\u30A2\u30EA\u30B9\u30DF\u30E9\u30FC");
  EXPECT_EQ(together, "\u30A2\u30EA\u30B9\u30DF\u30E9\u30FC");
  for (const char* joined : {"\u30A2\u30EA\u30B9\u30FB\u30DF\u30E9\u30FC",
                             "\u30A2\u30EA\u30B9\uFF65\u30DF\u30E9\u30FC",
                             "\u30A2\u30EA\u30B9 \u00B7 \u30DF\u30E9\u30FC",
                             "\uFF71\uFF98\uFF7D\uFF65\uFF90\uFF97\uFF70"})
    EXPECT_EQ(fold_name_key(joined), together) << joined;
}

TEST(EvidenceValues, IllFormedBytesStillGiveAKey) {
  EXPECT_EQ(fold_name_key("A\xE3\x81"), "a\uFFFD");
}

}  // namespace
}  // namespace corvale::organize
