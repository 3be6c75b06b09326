/*
 * Checks how product codes are found in text, gathered from a path and its OCR lines, reduced to
 * one agreed code and written out as JSON. extract_code_candidates reads one text, and
 * path_code_evidence yields candidates from the file name, the folders and the OCR lines in that
 * order. The consensus functions then work on such candidates, here built by hand with strict and
 * lenient. A randomized test holds the scanner to the same matches as RE2.
 */
#include "catalog/product_code.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>

namespace corvale::catalog {
namespace {

struct Found {
  std::string code;
  std::string key;
  std::vector<std::string> alternatives;
  uint32_t confidence;
};

// Uses fixed arguments, so a key is always "filename:" plus the match offset, and 9800 is the
// confidence before any cap.
std::vector<Found> found_in_file_name(std::string_view name) {
  std::vector<Found> out;
  for (const CodeCandidate& c :
       extract_code_candidates(name, CandidateSource::kFilename, 9800, "filename", std::nullopt))
    out.push_back({c.normalized_code, c.evidence_key, c.alternative_codes, c.confidence_bp});
  return out;
}

TEST(ProductCodeTest, FileNameTable) {
  struct Case {
    std::string name;
    std::vector<std::string> codes;
    std::vector<std::string> keys;
  };
  // Offsets count UTF-8 bytes: 【 takes three, so its code starts at 3, and 音声 takes six. An ASCII
  // letter or digit next to a code rules it out, while an underscore, a hyphen or Japanese text
  // does not. NFKC can create such a neighbour: ① becomes 1 and blocks the match. It can also
  // lengthen text: ｵﾝｾｲ becomes four characters of three bytes, which with the space puts the code
  // at 13.
  const std::vector<Case> cases = {
      {"RJ01234567 音声.mp3", {"RJ01234567"}, {"filename:0"}},
      {"ＲＪ１２３４５６.wav", {"RJ123456"}, {"filename:0"}},
      {"xRJ123456", {}, {}},
      {"RJ1234567890123", {}, {}},
      {"rj123456", {}, {}},
      {"RJ12345", {}, {}},
      {"RJ123456RJ654321", {}, {}},
      {"RJ123456 RJ654321", {"RJ123456", "RJ654321"}, {"filename:0", "filename:9"}},
      {"RJ123456_side", {"RJ123456"}, {"filename:0"}},
      {"【RJ123456】", {"RJ123456"}, {"filename:3"}},
      {"(VJ0123456789)", {"VJ0123456789"}, {"filename:1"}},
      {"BJ123456.zip", {"BJ123456"}, {"filename:0"}},
      {"音声RJ123456", {"RJ123456"}, {"filename:6"}},
      {"RRJ123456", {}, {}},
      {"-RJ123456-", {"RJ123456"}, {"filename:1"}},
      {"XJ123456 AJ123456", {}, {}},
      // Offsets and neighbours are those of the NFKC text.
      {"ＡＢ RJ123456", {"RJ123456"}, {"filename:3"}},
      {"①RJ123456", {}, {}},
      {"ＲＪ１２３４５６７８９０１２", {}, {}},
      {"ｵﾝｾｲ RJ123456", {"RJ123456"}, {"filename:13"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Found> found = found_in_file_name(c.name);
    // Must stop the test on a mismatch, because the loop below indexes the expected lists by the
    // number found.
    ASSERT_EQ(found.size(), c.codes.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].code, c.codes[i]);
      EXPECT_EQ(found[i].key, c.keys[i]);
      EXPECT_TRUE(found[i].alternatives.empty());
      EXPECT_EQ(found[i].confidence, 9800u);
    }
  }
}

TEST(ProductCodeTest, FullWidthKeepsRawText) {
  auto found = extract_code_candidates("ＲＪ１２３４５６.wav", CandidateSource::kFilename, 9800,
                                       "filename", std::nullopt);
  ASSERT_EQ(found.size(), 1u);
  // The raw text keeps its full-width form; only the code is normalized.
  EXPECT_EQ(found[0].raw_text, "ＲＪ１２３４５６.wav");
  EXPECT_EQ(found[0].normalized_code, "RJ123456");
  EXPECT_FALSE(found[0].span_ordinal);
  EXPECT_FALSE(found[0].quad);
  EXPECT_EQ(found[0].source, CandidateSource::kFilename);
}

// A letter O or l among the digits is accepted as a misread 0 or 1. The code keeps the letter as
// read, the alternative holds the correction, and the confidence is capped at 6000, so 9800 drops
// to 6000.
TEST(ProductCodeTest, LenientMatchesCarryOneCorrectedAlternative) {
  auto o = found_in_file_name("RJ12O456");
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].code, "RJ12O456");
  EXPECT_EQ(o[0].alternatives, std::vector<std::string>{"RJ120456"});
  EXPECT_EQ(o[0].confidence, 6000u);

  auto l = found_in_file_name("RJ1l3456");
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].alternatives, std::vector<std::string>{"RJ113456"});

  // A low confidence stays below the cap.
  auto low = extract_code_candidates("RJOOOlll", CandidateSource::kOcr, 4200, "ocr:0", 0);
  ASSERT_EQ(low.size(), 1u);
  EXPECT_EQ(low[0].confidence_bp, 4200u);
  // Every misread position is corrected at once, giving one alternative and not one for each
  // combination.
  EXPECT_EQ(low[0].alternative_codes, std::vector<std::string>{"RJ000111"});
}

TEST(ProductCodeTest, PathGivesOnlyTheFolderThatNamesTheCode) {
  auto found = path_code_evidence(std::string_view("/lib/RJ111111 Title/disc1/01.mp3"), {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].normalized_code, "RJ111111");
  // The key holds the folder level and the offset in its name. Levels count upwards from the
  // direct parent at 0, so disc1 is 0 and the folder with the code is 1.
  EXPECT_EQ(found[0].evidence_key, "folder:1:0");
  EXPECT_EQ(found[0].confidence_bp, 9600u);
  EXPECT_EQ(found[0].source, CandidateSource::kFolder);
  EXPECT_EQ(found[0].raw_text, "RJ111111 Title");
}

TEST(ProductCodeTest, PathOrderIsFileThenFoldersUpwardsThenOcrLines) {
  const Quad quad{{{1.0f, 2.0f}, {3.0f, 2.0f}, {3.0f, 4.0f}, {1.0f, 4.0f}}};
  const std::string line0 = "no code here";
  const std::string line1 = "品番 RJ01234567";
  const std::vector<OcrLineView> lines = {{line0, quad, 9000}, {line1, quad, 8700}};
  // The empty and "." parts take no level: "RJ200000 b" is 0, x is 1 and RJ300000 is 2.
  auto found = path_code_evidence(std::string_view("RJ300000/x//./RJ200000 b/RJ100000.mp3"), lines);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].evidence_key, "filename:0");
  EXPECT_EQ(found[0].normalized_code, "RJ100000");
  EXPECT_EQ(found[1].evidence_key, "folder:0:0");
  EXPECT_EQ(found[1].normalized_code, "RJ200000");
  EXPECT_EQ(found[2].evidence_key, "folder:2:0");
  EXPECT_EQ(found[2].normalized_code, "RJ300000");
  EXPECT_EQ(found[3].evidence_key, "ocr:1:7");
  EXPECT_EQ(found[3].span_ordinal, 1u);
  EXPECT_EQ(found[3].confidence_bp, 8700u);
  EXPECT_EQ(found[3].quad, quad);
  EXPECT_EQ(found[3].raw_text, line1);
}

TEST(ProductCodeTest, PathEdgeForms) {
  EXPECT_TRUE(path_code_evidence(std::string_view(""), {}).empty());
  EXPECT_TRUE(path_code_evidence(std::string_view("/"), {}).empty());
  // ".." has no name but still counts as a level.
  auto up = path_code_evidence(std::string_view("RJ111111/../a/b.mp3"), {});
  // The ".." is not resolved against the folder before it: a is level 0, ".." is 1 and RJ111111 is
  // 2.
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].evidence_key, "folder:2:0");
  // A name that is not UTF-8 is read with U+FFFD in place of the bad byte.
  auto bad = path_code_evidence(std::string_view("/x/\xff"
                                                 "RJ123456.mp3"),
                                {});
  // U+FFFD takes three bytes in UTF-8, which moves the code to offset 3, and it does not block the
  // match.
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0].raw_text, "\xEF\xBF\xBDRJ123456.mp3");
  EXPECT_EQ(bad[0].evidence_key, "filename:3");
  // std::filesystem::path overload.
  auto fs = path_code_evidence(std::filesystem::path("/a/RJ123456/x.mp3"), {});
  ASSERT_EQ(fs.size(), 1u);
  EXPECT_EQ(fs[0].evidence_key, "folder:0:0");
}

// Sets the code as given without checking its form, which lets the consensus test pass in the
// malformed RJ12.
CodeCandidate strict(std::string code, CandidateSource source = CandidateSource::kFilename) {
  CodeCandidate c;
  c.normalized_code = std::move(code);
  c.source = source;
  return c;
}
CodeCandidate lenient(std::string code, std::string alternative,
                      CandidateSource source = CandidateSource::kOcr) {
  CodeCandidate c = strict(std::move(code), source);
  c.alternative_codes = {std::move(alternative)};
  return c;
}

TEST(ProductCodeTest, Consensus) {
  using V = std::vector<CodeCandidate>;
  EXPECT_EQ(code_consensus(V{}), std::nullopt);
  EXPECT_EQ(code_consensus(V{strict("RJ111111"), strict("RJ222222")}), std::nullopt);
  EXPECT_EQ(code_consensus(V{strict("RJ111111"), strict("RJ111111")}), "RJ111111");
  // A lenient candidate supports a strict code through its alternative and vetoes it when the
  // alternative differs, but cannot establish a code alone.
  EXPECT_EQ(code_consensus(V{strict("RJ111111"), lenient("RJ11111l", "RJ111111")}), "RJ111111");
  EXPECT_EQ(code_consensus(V{strict("RJ111111"), lenient("RJ22222l", "RJ222221")}), std::nullopt);
  EXPECT_EQ(code_consensus(V{lenient("RJ11111l", "RJ111111")}), std::nullopt);
  // A candidate without alternatives that is not a whole strict code is ignored.
  EXPECT_EQ(code_consensus(V{strict("RJ111111"), strict("RJ12")}), "RJ111111");

  // The OCR code breaks the overall agreement, while the path consensus leaves OCR candidates out
  // and still finds RJ111111.
  V mixed = {strict("RJ111111"), strict("RJ222222", CandidateSource::kOcr)};
  EXPECT_EQ(code_consensus(mixed), std::nullopt);
  EXPECT_EQ(path_code_consensus(mixed), "RJ111111");
  EXPECT_EQ(path_code_consensus(V{strict("RJ333333", CandidateSource::kOcr)}), std::nullopt);
}

// The hand-written scanner must find exactly what the lenient pattern finds
// with RE2 (leftmost-first, non-overlapping, resuming after each match).
TEST(ProductCodeTest, ScannerAgreesWithRe2) {
  const re2::RE2 re{std::string(kLenientCodePattern)};
  ASSERT_TRUE(re.ok());
  // The array has no terminating null, so sizeof gives exactly the number of choices. The second J
  // makes that letter more frequent.
  const char alphabet[] = {'R', 'V', 'B', 'J', 'J', '0', '1', '9', 'O', 'l', 'x', ' ', 'r', '_'};
  // A fixed seed makes each run test the same texts, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const size_t len = rng() % 40;
    for (size_t i = 0; i < len; ++i) {
      if (rng() % 17 == 0) {
        text.append("音");
      } else if (rng() % 5 == 0) {
        // Whole prefixes are mixed in because single random characters would seldom form a code.
        text.append("RJ");
      } else {
        text.push_back(alphabet[rng() % sizeof alphabet]);
      }
    }
    std::vector<CodeMatch> ours;
    size_t from = 0;
    while (auto m = find_lenient_code(text, from)) {
      ours.push_back(*m);
      from = m->offset + m->length;
    }
    std::vector<CodeMatch> theirs;
    re2::StringPiece input(text);
    re2::StringPiece match;
    size_t pos = 0;
    while (pos <= text.size() &&
           re.Match(input, pos, text.size(), re2::RE2::UNANCHORED, &match, 1)) {
      // The match points into text, so the pointer difference is its byte offset.
      const size_t offset = static_cast<size_t>(match.data() - text.data());
      theirs.push_back({offset, match.size()});
      pos = offset + match.size();
    }
    ASSERT_EQ(ours, theirs) << text;
  }
}

// Six and ten digits pass, five and eleven fail, and neither a misread letter nor a lower-case
// prefix is accepted.
TEST(ProductCodeTest, StrictCodeTest) {
  EXPECT_TRUE(is_strict_code("RJ123456"));
  EXPECT_TRUE(is_strict_code("BJ0123456789"));
  EXPECT_FALSE(is_strict_code("RJ12345"));
  EXPECT_FALSE(is_strict_code("RJ01234567890"));
  EXPECT_FALSE(is_strict_code("RJ12O456"));
  EXPECT_FALSE(is_strict_code("rj123456"));
  EXPECT_FALSE(is_strict_code("XJ123456"));
}

TEST(CandidateDetailTest, FileNameCandidateIsByteExact) {
  auto found = extract_code_candidates("RJ01234567 音声.mp3", CandidateSource::kFilename, 9800,
                                       "filename", std::nullopt);
  ASSERT_EQ(found.size(), 1u);
  // Field order, spacing and explicit nulls are all part of the expected text, and Japanese
  // characters are not escaped.
  EXPECT_EQ(candidate_detail_json(found[0]),
            "{\"raw_text\":\"RJ01234567 音声.mp3\",\"normalized_code\":\"RJ01234567\","
            "\"source\":\"filename\",\"confidence_bp\":9800,\"alternative_codes\":[],"
            "\"evidence_key\":\"filename:0\",\"span_ordinal\":null,\"quad\":null}");
}

TEST(CandidateDetailTest, OcrCandidateWithQuadAndEscapes) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Whole numbers keep a ".0", very large and very small ones use an exponent, and infinity and
  // NaN become null because JSON has no form for them.
  const Quad quad{{{0.0f, 12.0f}, {0.5f, -1.25f}, {1e13f, 1e-7f}, {inf, nan}}};
  // Quote, q, backslash, tab, the control byte and a space put the code at offset 6, counted
  // before JSON escaping.
  const std::string text = "\"q\\\t\x01 RJ0l234567";
  const std::vector<OcrLineView> lines = {{text, quad, 7000}};
  auto found = path_code_evidence(std::string_view(""), lines);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(candidate_detail_json(found[0]),
            "{\"raw_text\":\"\\\"q\\\\\\t\\u0001 RJ0l234567\",\"normalized_code\":\"RJ0l234567\","
            "\"source\":\"ocr\",\"confidence_bp\":6000,\"alternative_codes\":[\"RJ01234567\"],"
            "\"evidence_key\":\"ocr:0:6\",\"span_ordinal\":0,"
            "\"quad\":[[0.0,12.0],[0.5,-1.25],[1e13,1e-7],[null,null]]}");
}

}  // namespace
}  // namespace corvale::catalog
