// Genre and language marks: keyword boundaries, folding before the search,
// one candidate per row, confidences by source, and the detail excerpt.
#include "organize/evidence/marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvale::organize {
namespace {

// Keeps order and repeats, so the tables below also fix the order of the candidates and catch a
// value given twice.
std::vector<std::string> values(const std::vector<EvidenceCandidate>& cs) {
  std::vector<std::string> out;
  for (const EvidenceCandidate& c : cs) out.push_back(c.value);
  return out;
}

TEST(GenreAndLanguageMarks, Tables) {
  EXPECT_EQ(genre_keywords().size(), 18u);
  EXPECT_EQ(language_marks().size(), 3u);
}

// The expected order is not the order in the text: "Healing radio song" gives 音楽 before トーク,
// although radio comes before song. Boundaries differ by mark: "asmr2" and "pasmr" give nothing,
// while "englishman" still gives en.
TEST(GenreAndLanguageMarks, WhichValuesATextYields) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V genres;
    V languages;
  };
  const Case cases[] = {
      {"ASMR作品", {"ASMR"}, {}},
      {"asmr2", {}, {}},
      {"pasmr", {}, {}},
      {"sleeping", {}, {}},
      {"whispering", {"囁き"}, {}},
      {"耳掻きと耳なめ", {"耳かき", "耳舐め"}, {}},
      {"Ｓｌｅｅｐ", {"睡眠"}, {}},
      {"【Ｓｌｅｅｐ】", {"睡眠"}, {}},
      {"englishman", {}, {"en"}},
      {"(EN)", {}, {"en"}},
      {"［ＥＮ］ 中文 한글", {}, {"en", "zh", "ko"}},
      {"Healing radio song", {"癒し", "音楽", "トーク"}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(values(genre_candidates(c.text, EvidenceSource::folder)), c.genres) << c.text;
    EXPECT_EQ(values(language_candidates(c.text, EvidenceSource::folder)), c.languages) << c.text;
  }
}

// The detail is the spelling found in the text, an arrow, and an excerpt in which the two tabs
// become one space. The key comes from the value 耳かき, not from the found 耳掻き.
TEST(GenreAndLanguageMarks, CandidateFields) {
  const auto genres = genre_candidates("耳掻き\t\tと耳なめ", EvidenceSource::readme);
  ASSERT_EQ(genres.size(), 2u);
  EXPECT_EQ(genres[0].detail, "耳掻き ← 耳掻き と耳なめ");
  EXPECT_EQ(genres[0].value_key, "耳かき");
  EXPECT_EQ(genres[0].field, EvidenceField::genre);
  EXPECT_EQ(genres[0].source, EvidenceSource::readme);
  EXPECT_TRUE(genres[1].detail.starts_with("耳なめ ← ")) << genres[1].detail;

  struct Case {
    EvidenceSource source;
    uint32_t genre;
    uint32_t language;
  };
  // A file name lowers the confidence of a genre but not of a language; ocr lowers both.
  const Case cases[] = {{EvidenceSource::readme, 8500, 9000},
                        {EvidenceSource::folder, 8500, 9000},
                        {EvidenceSource::file, 7500, 9000},
                        {EvidenceSource::ocr, 6500, 6500}};
  for (const Case& c : cases) {
    const auto g = genre_candidates("ASMR english", c.source);
    const auto l = language_candidates("ASMR english", c.source);
    // Stops here on a wrong count, because indexing an empty vector below would be undefined.
    ASSERT_EQ(g.size(), 1u);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(g[0].confidence_bp, c.genre);
    EXPECT_EQ(l[0].confidence_bp, c.language);
    EXPECT_EQ(l[0].value_key, "en");
    EXPECT_EQ(l[0].detail, "english ← ASMR english");
  }
}

TEST(GenreAndLanguageMarks, TextExcerpt) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "あ";
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "あ";
  // The limit counts characters, not bytes: 80 kana are 240 bytes and stay whole. The ellipsis
  // comes on top of the 80.
  EXPECT_EQ(text_excerpt(hundred, 80), eighty + "…");
  EXPECT_EQ(text_excerpt(eighty, 80), eighty);
  EXPECT_EQ(text_excerpt("  a\t\t b\r\n\nc ", 80), "a b c");
  EXPECT_EQ(text_excerpt("", 80), "");
}

}  // namespace
}  // namespace corvale::organize
