// Artist tag candidates: the album-artist working set, the per-record limit
// of names, the drop rules (excluded keys, rights lines, damaged text, stop
// words, short ASCII names, company endings), the values found through a CV
// label or a parenthesised part, and the detail excerpt.
#include "organize/tags/artist_candidates.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace corvale::organize {
namespace {

// Most cases care about tag and value alone, so the file name has a default; it shows up in the
// detail text.
ArtistTagRecord rec(std::string tag, std::string value, std::string file = "track01.mp3") {
  return {std::move(tag), std::move(value), std::move(file)};
}

// Keeps order and duplicates, so the cases below also pin the order of the candidates and the fact
// that equal names are not merged.
std::vector<std::string> values_of(const std::vector<ArtistTagRecord>& records,
                                   const std::set<std::string>& excluded = {}) {
  std::vector<std::string> out;
  for (const EvidenceCandidate& c : artist_tag_candidates(records, excluded)) out.push_back(c.value);
  return out;
}

TEST(ArtistTagCandidates, ChoosesNamesByTheRules) {
  struct Case {
    const char* name;
    std::vector<ArtistTagRecord> records;
    std::set<std::string> excluded;
    std::vector<std::string> want;
  };
  // The album artist is gathered from all records before names are chosen, so its place among them
  // does not matter. The limit of eight counts names before the drop rules: with "Various Artists"
  // in front, seven of the eight remain and 小林九, the ninth, is still not reached. Length is judged
  // by letters, so "A.B." is as short as "AB", while one non-ASCII character is enough. 阿部 and 土屋
  // are expected to fall under the company endings too.
  const std::vector<Case> cases = {
      {"single album artist joins the working set",
       {rec("TPE2", "山田花子"), rec("TPE1", "山田花子 / 佐藤葵")}, {}, {"佐藤葵"}},
      {"album artist named second still excludes",
       {rec("TPE1", "山田花子 / 佐藤葵"), rec("ALBUMARTIST", "山田花子")}, {}, {"佐藤葵"}},
      {"two album artists are proposed", {rec("TPE2", "山田花子 & 佐藤葵")}, {}, {"山田花子", "佐藤葵"}},
      {"a single album artist never", {rec("TP2", "山田花子")}, {}, {}},
      {"parenthesised voice actor", {rec("TPE1", "アリス (佐藤葵)")}, {}, {"佐藤葵"}},
      {"CV label in the value", {rec("ARTIST", "CV:佐藤葵")}, {}, {"佐藤葵"}},
      {"nine names: the first eight",
       {rec("TPE1", "青木一/井上二/上田三/江藤四/大野五/加藤六/木村七/工藤八/小林九")}, {},
       {"青木一", "井上二", "上田三", "江藤四", "大野五", "加藤六", "木村七", "工藤八"}},
      {"nine names: a dropped first one counts",
       {rec("TPE1", "Various Artists/井上二/上田三/江藤四/大野五/加藤六/木村七/工藤八/小林九")}, {},
       {"井上二", "上田三", "江藤四", "大野五", "加藤六", "木村七", "工藤八"}},
      {"rights lines",
       {rec("TPE1", "(C) 2020 佐藤葵"), rec("TPE1", "℗ 佐藤葵"), rec("TPE1", "© 佐藤葵"),
        rec("TPE1", "  COPYRIGHT 佐藤葵"), rec("TPE1", "（Ｃ）佐藤葵"), rec("TPE1", "(P)佐藤葵")},
       {}, {}},
      {"damaged text",
       {rec("TPE1", "ƒAƒŠ"), rec("TPE1", "‚ ‚¢"), rec("TPE1", "ƒA‚¢"), rec("TPE1", "佐藤\u0081葵")}, {}, {}},
      {"one ƒ alone passes", {rec("TPE1", "ƒabian Name")}, {}, {"ƒabian Name"}},
      {"stop words",
       {rec("ARTIST", "Various Artists"), rec("ARTIST", "Unknown"), rec("ARTIST", "CV"),
        rec("ARTIST", "ASMR"), rec("ARTIST", "不明"), rec("ARTIST", "匿名"), rec("ARTIST", "DLsite")},
       {}, {}},
      {"short ASCII names", {rec("TPE1", "ABC"), rec("TPE1", "A.B."), rec("TPE1", "A1 B")}, {}, {}},
      {"four ASCII letters pass", {rec("TPE1", "Abcd")}, {}, {"Abcd"}},
      {"short non-ASCII names pass", {rec("TPE1", "葵")}, {}, {"葵"}},
      {"company endings",
       {rec("TPE1", "月夜工房"), rec("TPE1", "Moon Studio"), rec("TPE1", "Moon Works"),
        rec("TPE1", "Moon Records"), rec("TPE1", "月夜レーベル"), rec("TPE1", "阿部"), rec("TPE1", "土屋")},
       {}, {}},
      {"excluded keys, also through the label and the parentheses",
       {rec("TPE1", "月夜"), rec("TPE1", "CV:月夜"), rec("TPE1", "アリス (月夜)"), rec("TPE1", "佐藤葵")},
       {fold_name_key("月夜")}, {"佐藤葵"}},
      {"two records, the same name twice", {rec("TPE1", "佐藤葵"), rec("ARTIST", "佐藤葵")}, {},
       {"佐藤葵", "佐藤葵"}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since the loop runs on after a mismatch.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(values_of(c.records, c.excluded), c.want);
  }
}

TEST(ArtistTagCandidates, FillsEveryFieldAndCutsTheDetail) {
  const std::set<std::string> excluded = {fold_name_key("月夜")};
  // The copy is compared at the end to show that the caller's set comes back unchanged, although
  // names are also excluded by the album-artist set.
  const std::set<std::string> before = excluded;
  const auto found = artist_tag_candidates({rec("TPE1", "山田花子 / 佐藤葵")}, excluded);
  // With no album artist among the records, both names of the value are proposed.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (EvidenceCandidate{.value = "山田花子",
                                         .value_key = fold_name_key("山田花子"),
                                         .detail = "TPE1 山田花子 / 佐藤葵 ← track01.mp3",
                                         .confidence_bp = 9000,
                                         .source = EvidenceSource::file,
                                         .field = EvidenceField::voice_actor}));
  // The detail quotes the record's whole value, not the single name, so both candidates carry the
  // same text.
  EXPECT_EQ(found[1].detail, found[0].detail);
  EXPECT_EQ(excluded, before);

  // Both parts are longer than the excerpt allows: the value has 6 + 100 = 106 code points and the
  // file name 70 + 4 = 74.
  const std::string long_value = "佐藤葵 / " + std::string(100, 'x');
  const std::string long_file = std::string(70, 'f') + ".mp3";
  const auto cut = artist_tag_candidates({rec("ARTIST", long_value, long_file)}, {});
  ASSERT_FALSE(cut.empty());
  // The value is cut after 80 code points: "佐藤葵 / " has 6, so 74 x follow. In bytes that prefix is
  // 12 long, which is why the expected text takes its size() instead of writing 80. The file name
  // is cut after 60.
  EXPECT_EQ(cut[0].detail, "ARTIST " + long_value.substr(0, std::string("佐藤葵 / ").size() + 74) + "… ← " +
                               std::string(60, 'f') + "…");
  EXPECT_TRUE(artist_tag_candidates({}, {}).empty());
}

TEST(ArtistTagCandidates, ChecksNamesAndQualifiers) {
  // An accepted name comes back as itself; nullopt stands for a name dropped by a rule, here a
  // stop word and then a company ending.
  EXPECT_EQ(check_artist_name("佐藤葵"), "佐藤葵");
  EXPECT_EQ(check_artist_name("Various"), std::nullopt);
  EXPECT_EQ(check_artist_name("Some Lab"), std::nullopt);
  // Spaces inside the parentheses are trimmed. The parentheses must close the value and must have
  // text in front of them, so a name after them, or nothing before them, gives nullopt.
  EXPECT_EQ(bracketed_qualifier("アリス ( 佐藤葵 )"), "佐藤葵");
  EXPECT_EQ(bracketed_qualifier("アリス (佐藤) 葵"), std::nullopt);
  EXPECT_EQ(bracketed_qualifier("(佐藤葵)"), std::nullopt);
}

}  // namespace
}  // namespace corvale::organize
