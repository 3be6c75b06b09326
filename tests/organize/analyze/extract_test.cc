// The evidence of one work from what was read for it, and the merge that
// keeps one candidate a field and value key.
#include "organize/analyze/extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scan/path_blob.h"
#include "support/files.h"
#include "support/storage_errors.h"
#include "support/temp_dir.h"

namespace corvale::organize::analyze {
namespace {

using S = EvidenceSource;
using F = EvidenceField;

// The key is folded from the value, so spellings that fold alike, such as "Alice" and "alice",
// share a key and meet in the merge.
EvidenceCandidate cand(F field, const std::string& value, uint32_t confidence, S source,
                       const std::string& detail = "") {
  return EvidenceCandidate{value, fold_name_key(value), detail, confidence, source, field};
}

// field|value|confidence|source of each candidate.
std::vector<std::string> brief(const std::vector<EvidenceCandidate>& list) {
  std::vector<std::string> out;
  // Key and detail are left out, so a test that compares these strings does not notice a change in
  // either.
  for (const EvidenceCandidate& c : list) {
    out.push_back(std::string(evidence_field_text(c.field)) + "|" + c.value + "|" +
                  std::to_string(c.confidence_bp) + "|" + std::string(evidence_source_text(c.source)));
  }
  return out;
}

std::vector<std::string> of_field(const std::vector<EvidenceCandidate>& list, F field) {
  std::vector<EvidenceCandidate> kept;
  for (const EvidenceCandidate& c : list) {
    if (c.field == field) kept.push_back(c);
  }
  return brief(kept);
}

// Candidates of one field with one key collapse into one: the higher confidence wins, then the
// earlier source, then the one that came first. Circles pass a second rule: of those at 8000 or
// more only the best stays, while weaker ones are untouched. With a at 9500, b at 7999 and c at
// 8000, c goes and a and b stay.
TEST(MergeCandidates, KeepsOneCandidateAKeyByConfidenceThenEarlierSource) {
  struct Case {
    const char* what;
    // Order matters here: on a full tie of confidence and source the first entry survives with its
    // own spelling, so "Ｂｏｂ" stays and the later "Bob" goes.
    std::vector<EvidenceCandidate> in;
    // Sorted by field and then by key bytes, not by confidence or input order, and compared in
    // that order.
    std::vector<std::string> out;
  } cases[] = {
      {"equal confidence: the readme one replaces the file one",
       {cand(F::voice_actor, "Alice", 9000, S::file), cand(F::voice_actor, "alice", 9000, S::readme)},
       {"voice_actor|alice|9000|readme"}},
      {"equal confidence: a later file one does not replace the readme one",
       {cand(F::voice_actor, "Alice", 9000, S::readme), cand(F::voice_actor, "alice", 9000, S::file)},
       {"voice_actor|Alice|9000|readme"}},
      {"a full tie keeps the first",
       {cand(F::writer, "Ｂｏｂ", 7000, S::ocr), cand(F::writer, "Bob", 7000, S::ocr)},
       {"writer|Ｂｏｂ|7000|ocr"}},
      {"unequal confidence: the higher whatever its source",
       {cand(F::voice_actor, "Alice", 8000, S::readme), cand(F::voice_actor, "Alice", 9000, S::ocr),
        cand(F::voice_actor, "Alice", 8500, S::readme)},
       {"voice_actor|Alice|9000|ocr"}},
      {"the same key in two fields is two candidates, by field then key bytes",
       {cand(F::language, "en", 9000, S::folder), cand(F::circle, "Zeta", 6000, S::folder),
        cand(F::genre, "ASMR", 8500, S::folder), cand(F::voice_actor, "Zeta", 6000, S::file),
        cand(F::voice_actor, "Beta", 6000, S::file), cand(F::voice_actor, "Alpha", 6000, S::file),
        cand(F::composer, "Alpha", 6000, S::file), cand(F::illustrator, "Alpha", 6000, S::file),
        cand(F::writer, "Alpha", 6000, S::file)},
       {"voice_actor|Alpha|6000|file", "voice_actor|Beta|6000|file", "voice_actor|Zeta|6000|file",
        "circle|Zeta|6000|folder", "illustrator|Alpha|6000|file", "writer|Alpha|6000|file",
        "composer|Alpha|6000|file", "genre|ASMR|8500|folder", "language|en|9000|folder"}},
      {"a key that is a prefix of another comes first",
       {cand(F::genre, "ab", 8500, S::folder), cand(F::genre, "a", 8500, S::folder)},
       {"genre|a|8500|folder", "genre|ab|8500|folder"}},
      {"two strong circles at a tie keep the smallest key; a weak one stays",
       {cand(F::circle, "b", 8500, S::folder), cand(F::circle, "a", 8500, S::folder),
        cand(F::circle, "c", 6500, S::folder)},
       {"circle|a|8500|folder", "circle|c|6500|folder"}},
      {"the strongest circle stays",
       {cand(F::circle, "a", 8500, S::folder), cand(F::circle, "b", 9000, S::ocr)},
       {"circle|b|9000|ocr"}},
      {"at equal confidence the earlier source's circle stays",
       {cand(F::circle, "a", 8500, S::folder), cand(F::circle, "b", 8500, S::readme)},
       {"circle|b|8500|readme"}},
      {"a circle just below 8000 is never dropped",
       {cand(F::circle, "a", 9500, S::readme), cand(F::circle, "b", 7999, S::folder),
        cand(F::circle, "c", 8000, S::folder)},
       {"circle|a|9500|readme", "circle|b|7999|folder"}},
      {"a best circle below 8000 leaves the others",
       {cand(F::circle, "a", 7000, S::readme), cand(F::circle, "b", 6000, S::folder)},
       {"circle|a|7000|readme", "circle|b|6000|folder"}},
      {"nothing in, nothing out", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(brief(merge_candidates(c.in)), c.out) << c.what;
}

TEST(ExtractEvidence, AnEmptyReadingGivesNothing) {
  EXPECT_EQ(extract_evidence(WorkReading{}), std::vector<EvidenceCandidate>{});
}

TEST(ExtractEvidence, FolderNamesTitleStemsAndOcrEachWithTheirSource) {
  WorkReading r;
  r.title = "癒しのASMR";
  r.work_folder_names = {"[サークルA] 耳かき", "[RJ01234567][CV:山田花子] 作品"};
  // The same kind of word weighs less in an outer folder: 睡眠 enters at 6500, below the 8500 of 耳かき
  // in the work folder's name.
  r.outer_folder_names = {"睡眠 作品集", "サークル:外の会"};
  r.file_stems = {"01 CV:佐藤", "サークル:ステムの会", "イラスト:絵師"};
  r.ocr_texts = {"シナリオ:書き手"};
  const std::vector<EvidenceCandidate> found = extract_evidence(r);
  // The bracket circle at 8500 with the folder name as detail; the stem
  // circle is dropped; the outer folder's circle label counts.
  std::vector<EvidenceCandidate> circles;
  for (const EvidenceCandidate& c : found) {
    if (c.field == F::circle) circles.push_back(c);
  }
  ASSERT_EQ(circles.size(), 1u) << ::testing::PrintToString(brief(circles));
  // The bracket circle of the work folder enters at 8500, as the next test shows, and on a full
  // tie its smaller key would have kept it. The label in the outer folder therefore has to score
  // higher to be the one strong circle left.
  EXPECT_EQ(circles[0].value, "外の会");
  EXPECT_EQ(circles[0].source, S::folder);
  // 佐藤 comes first although it scores 8000 against 9000: the list goes by key bytes, and 佐 starts
  // with E4 in UTF-8 where 山 starts with E5.
  EXPECT_EQ(of_field(found, F::voice_actor),
            (std::vector<std::string>{"voice_actor|佐藤|8000|file", "voice_actor|山田花子|9000|folder"}));
  EXPECT_EQ(of_field(found, F::illustrator), std::vector<std::string>{"illustrator|絵師|8000|file"});
  EXPECT_EQ(of_field(found, F::writer), std::vector<std::string>{"writer|書き手|7000|ocr"});
  // Title and work folder genres at 8500, an outer folder's at 6500.
  EXPECT_EQ(of_field(found, F::genre),
            (std::vector<std::string>{"genre|ASMR|8500|folder", "genre|癒し|8500|folder",
                                      "genre|睡眠|6500|folder", "genre|耳かき|8500|folder"}));
}

TEST(ExtractEvidence, ALeadingBracketCircleEntersAt8500WithTheFolderNameAsDetail) {
  WorkReading r;
  // Long enough to overflow the detail. The folder name is 108 characters, 8 up to the space and
  // 100 after it, and the detail keeps the first 80. The expected cut is written as prefix size
  // plus 72 because substr counts bytes: the prefix is 8 characters but 16 bytes, which gives 88
  // bytes.
  const std::string long_tail(100, 'x');
  r.work_folder_names = {"[サークルA] " + long_tail};
  const std::vector<EvidenceCandidate> found = extract_evidence(r);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], cand(F::circle, "サークルA", 8500, S::folder,
                           ("[サークルA] " + long_tail).substr(0, std::string("[サークルA] ").size() + 72)));
}

// 8000 itself stops and 7999 does not. Source and field are conditions of their own: an OCR voice
// actor at 10000 does not stop the tags, nor does a readme circle or writer at 9500.
TEST(StopsAudioTagCandidates, AVoiceActorOfAtLeast8000FromASourceOtherThanOcr) {
  struct Case {
    EvidenceCandidate c;
    bool stops;
  } cases[] = {
      {cand(F::voice_actor, "a", 8000, S::folder), true},
      {cand(F::voice_actor, "a", 7999, S::folder), false},
      {cand(F::voice_actor, "a", 9000, S::ocr), false},
      {cand(F::voice_actor, "a", 10000, S::ocr), false},
      {cand(F::voice_actor, "a", 9500, S::readme), true},
      {cand(F::voice_actor, "a", 9000, S::file), true},
      {cand(F::circle, "a", 9500, S::readme), false},
      {cand(F::writer, "a", 9500, S::readme), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stops_audio_tag_candidates(c.c), c.stops) << brief({c.c})[0];
  }
}

TEST(ExtractEvidence, AStrongNonOcrVoiceActorStopsTheAudioTagCandidates) {
  const std::vector<ArtistTagRecord> tags = {{"TPE1", "Tagged Name", "01.mp3"}};
  struct Case {
    const char* what;
    std::vector<WorkText> texts;
    std::vector<std::string> folder_names;
    std::vector<std::string> ocr;
    // Whether the tag's name is expected among the voice actors, not whether there are any: the
    // readme case still has 山田花子.
    bool tag_candidates;
  } cases[] = {
      {"nothing else", {}, {}, {}, true},
      {"a readme voice actor (9500)", {{"readme.txt", "CV:山田花子"}}, {}, {}, false},
      {"a work folder voice actor (9000)", {}, {"作品 CV:山田花子"}, {}, false},
      {"an ocr voice actor (7000)", {}, {}, {"CV:山田花子"}, true},
      {"a readme circle only", {{"readme.txt", "サークル:会"}}, {}, {}, true},
  };
  for (const Case& c : cases) {
    WorkReading r;
    r.texts = c.texts;
    r.work_folder_names = c.folder_names;
    r.ocr_texts = c.ocr;
    r.artist_tags = tags;
    const auto actors = of_field(extract_evidence(r), F::voice_actor);
    const bool tagged = std::find(actors.begin(), actors.end(), "voice_actor|Tagged Name|9000|file") !=
                        actors.end();
    EXPECT_EQ(tagged, c.tag_candidates) << c.what << ": " << ::testing::PrintToString(actors);
  }
}

TEST(ExtractEvidence, CirclesFoundAndKnownCirclesAreNoVoiceActorsFromTags) {
  WorkReading r;
  r.artist_tags = {{"TPE1", "Tagged Name", "01.mp3"}, {"TPE1", "Alpha Beta", "01.mp3"},
                   {"TPE1", "Gamma Delta", "01.mp3"}};
  // A readme circle does not stop the tags as a whole; it only takes out the name it equals. Gamma
  // Delta goes, while the other two tag names stay at 9000.
  r.texts = {{"readme.txt", "サークル:Gamma Delta"}};
  EXPECT_EQ(of_field(extract_evidence(r), F::voice_actor),
            (std::vector<std::string>{"voice_actor|Alpha Beta|9000|file",
                                      "voice_actor|Tagged Name|9000|file"}));
  // Full-width letters and a different case from the tag's "Alpha Beta": the match is on folded
  // names, not on spelling. The readme circle still applies, which leaves one name of the three.
  r.known_circles = {"ＡＬＰＨＡ beta"};
  EXPECT_EQ(of_field(extract_evidence(r), F::voice_actor),
            (std::vector<std::string>{"voice_actor|Tagged Name|9000|file"}));
}

TEST(ExtractEvidence, AShiftJisReadmeInTheWorkFolderGivesItsVoiceActor) {
  corvale::testing::TempDir dir;
  const std::string root = dir.path();
  std::filesystem::create_directories(root + "/RJ01234567 Title");
  // "CV：山田花子" in Shift_JIS.
  corvale::testing::write_file(root + "/RJ01234567 Title/readme.txt",
                               "CV\x81\x46\x8e\x52\x93\x63\x89\xd4\x8e\x71");
  // With no artist tag in the audio file, the readme is the one place the voice actor can come
  // from.
  corvale::testing::write_file(root + "/RJ01234567 Title/01.mp3", "no tag");
  // Only the audio file is listed. The readme is not named in the inputs, so the reading has to
  // find it on disk, beside the track in the work folder.
  AnalysisInputs in{"Title",
                    {PrimaryFile{scan::encode_path_blob(root),
                                 scan::encode_path_blob("RJ01234567 Title/01.mp3"), "track", "audio"}},
                    {},
                    {"RJ01234567"},
                    1};
  auto reading = read_work_files(in);
  ASSERT_TRUE(reading.ok()) << corvale::testing::storage_error_text(reading.error());
  // The expected name is UTF-8, so the match also proves that the bytes were converted from
  // Shift_JIS and that the full-width colon ends the label as an ASCII one does.
  EXPECT_EQ(of_field(extract_evidence(*reading), F::voice_actor),
            std::vector<std::string>{"voice_actor|山田花子|9500|readme"});
}

}  // namespace
}  // namespace corvale::organize::analyze
