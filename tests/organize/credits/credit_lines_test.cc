// Credit reading: the normalised form, label lines from names and OCR text,
// the readme reader (label blocks, headings, credit windows and their
// pending character lines), the circle of a leading folder bracket, and the
// bounds that hold on hostile readmes.
#include "organize/credits/credit_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/unicode.h"

namespace corvale::organize {
namespace {

using F = EvidenceField;
using S = EvidenceSource;

// What a test expects of one candidate; the value key is checked for every
// candidate against fold_name_key of its value.
struct Want {
  F field;
  std::string value;
  uint32_t confidence;
  std::string detail;
};

std::string show(const std::vector<EvidenceCandidate>& got) {
  std::string s;
  for (const EvidenceCandidate& c : got)
    s += std::string(evidence_field_text(c.field)) + " '" + c.value + "' " +
         std::to_string(c.confidence_bp) + " '" + c.detail + "' " +
         std::string(evidence_source_text(c.source)) + "\n";
  return s;
}

void expect_candidates(const std::vector<EvidenceCandidate>& got, const std::vector<Want>& want,
                       S source, const std::string& where) {
  SCOPED_TRACE(where + "\ngot:\n" + show(got));
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].field, want[i].field) << i;
    EXPECT_EQ(got[i].value, want[i].value) << i;
    EXPECT_EQ(got[i].value_key, fold_name_key(got[i].value)) << i;
    EXPECT_EQ(got[i].confidence_bp, want[i].confidence) << i;
    EXPECT_EQ(got[i].detail, want[i].detail) << i;
    EXPECT_EQ(got[i].source, source) << i;
    EXPECT_LE(text::count_scalars(got[i].detail), 81u) << i;
  }
}

std::string repeat(std::string_view piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

TEST(CreditText, NormalizeCreditText) {
  struct Case {
    const char* text;
    const char* normalized;
  };
  const Case cases[] = {
      {"ＣＶ：山田", "CV:山田"},
      {"CV・・・山田", "CV:山田"},
      {"CV ... 山田", "CV:山田"},
      {"CV・山田", "CV・山田"},
      {"山田(@yamada) 鈴木", "山田  鈴木"},
      {"@yamada", " "},
      {"mail@example", "mail@example"},
      {"見て https://example.com/a 山田", "見て   山田"},
      {"【www.example.jp】", "【 】"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_credit_text(c.text), c.normalized) << c.text;
}

TEST(CreditText, IsDecorationOnly) {
  struct Case {
    const char* text;
    bool decoration;
  };
  const Case cases[] = {
      {"", true},         {"  \u3000", true},   {"-----", true},  {"★☆★ ー・ー", true},
      {":", true},        {"(敬称略", true},    {"【CV】", true}, {"[1] (2) ~~", true},
      {"山田", false},    {"(a) b", false},     {"==>", false},   {"◆a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_decoration_only(c.text), c.decoration) << c.text;
}

TEST(CreditText, LabelLineCandidates) {
  struct Case {
    std::string text;
    S source;
    std::vector<Want> want;
  };
  const std::string long_tail = repeat("あ", 100);
  const std::vector<Case> cases = {
      {"CV：山田花子", S::file, {{F::voice_actor, "山田花子", 8000, "CV:山田花子"}}},
      {"CV・・・山田花子", S::folder, {{F::voice_actor, "山田花子", 9000, "CV:山田花子"}}},
      {"【CV】山田花子", S::folder, {{F::voice_actor, "山田花子", 9000, "CV: 山田花子"}}},
      {"CV:山田花子(@yamada_hanako)", S::readme, {{F::voice_actor, "山田花子", 9500, "CV:山田花子"}}},
      {"ヒロイン役:山田花子", S::ocr, {{F::voice_actor, "山田花子", 7000, "ヒロイン役:山田花子"}}},
      // The labels in their order: cv before the other voice labels, voice
      // labels before the other roles; each value ends at the next label.
      {"ボイス:鈴木一郎 CV:山田花子",
       S::readme,
       {{F::voice_actor, "山田花子", 9500, "CV:山田花子"},
        {F::voice_actor, "鈴木一郎", 9500, "ボイス:鈴木一郎 CV:山田花子"}}},
      {"イラスト:佐藤/シナリオ:鈴木 音楽:田中",
       S::readme,
       {{F::illustrator, "佐藤", 9500, "イラスト:佐藤/シナリオ:鈴木 音楽:田中"},
        {F::writer, "鈴木", 9500, "シナリオ:鈴木 音楽:田中"},
        {F::composer, "田中", 9500, "音楽:田中"}}},
      // One circle after a circle label, up to eight names after others.
      {"サークル:サークルA、サークルB", S::folder, {{F::circle, "サークルA", 9000, "サークル:サークルA、サークルB"}}},
      {"声優:山田、鈴木、佐藤、田中、高橋、伊藤、渡辺、中村、小林",
       S::readme,
       [] {
         std::vector<Want> w;
         for (const char* n : {"山田", "鈴木", "佐藤", "田中", "高橋", "伊藤", "渡辺", "中村"})
           w.push_back({F::voice_actor, n, 9500,
                        "声優:山田、鈴木、佐藤、田中、高橋、伊藤、渡辺、中村、小林"});
         return w;
       }()},
      // The circle after a © mark only from readme and OCR texts.
      {"© 2021 サークルB", S::readme, {{F::circle, "サークルB", 8500, "© 2021 サークルB"}}},
      {"(C) 2020-2021 サークルB", S::ocr, {{F::circle, "サークルB", 6000, "(C) 2020-2021 サークルB"}}},
      {"© 2021 サークルB", S::file, {}},
      {"© 2021 サークルB", S::folder, {}},
      // The detail is cut at 80 characters.
      {"CV:山田花子、" + long_tail,
       S::readme,
       {{F::voice_actor, "山田花子", 9500, "CV:山田花子、" + repeat("あ", 72) + "…"}}},
      {"声優 山田花子", S::readme, {}},
      {"CV:なし", S::readme, {}},
      {"", S::readme, {}},
  };
  for (const Case& c : cases)
    expect_candidates(label_line_candidates(c.text, c.source), c.want, c.source, c.text);
}

TEST(CreditText, TextCandidatesAppendGenresAndLanguages) {
  const std::vector<EvidenceCandidate> got = text_candidates("[CV:山田花子] 耳かき 英語版", S::folder);
  ASSERT_EQ(got.size(), 3u) << show(got);
  EXPECT_EQ(got[0].field, F::voice_actor);
  EXPECT_EQ(got[0].value, "山田花子");
  EXPECT_EQ(got[1].field, F::genre);
  EXPECT_EQ(got[1].value, "耳かき");
  EXPECT_EQ(got[2].field, F::language);
  EXPECT_EQ(got[2].value, "en");
}

// Readme texts and the candidates the line reader makes of them.
TEST(CreditText, CreditLinesFromText) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<Want> want;
  };
  auto va = [](const char* name, uint32_t confidence, std::string detail) {
    return Want{F::voice_actor, name, confidence, std::move(detail)};
  };
  std::string thirteen = "CV\n";
  std::vector<Want> twelve;
  const char* numerals[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "百", "千", "万"};
  for (const char* n : numerals) {
    thirteen += std::string("山田") + n + "\n";
    if (twelve.size() < 12) twelve.push_back(va("", 9500, ""));
  }
  for (size_t i = 0; i < 12; ++i) {
    twelve[i].value = std::string("山田") + numerals[i];
    twelve[i].detail = "CV:" + twelve[i].value;
  }
  const std::string fillers10 = repeat("あいうえお\n\n", 10);
  const std::string fillers11 = fillers10 + "あいうえお\n";

  const std::vector<Case> cases = {
      {"bracketed heading as a label",
       "【キャスト】\n山田花子\n鈴木一郎\n",
       {va("山田花子", 9500, "キャスト:山田花子"), va("鈴木一郎", 9500, "キャスト:鈴木一郎")}},
      {"label line with a full-width colon", "CV：山田花子", {va("山田花子", 9500, "CV:山田花子")}},
      {"label ending a line", "出演 CV:\r\n山田花子\r\n鈴木一郎\r\n",
       {va("山田花子", 9500, "CV:山田花子"), va("鈴木一郎", 9500, "CV:鈴木一郎")}},
      {"label alone", "CV\n山田花子", {va("山田花子", 9500, "CV:山田花子")}},
      // A voice label followed only by decoration starts a block labelled CV.
      {"voice label ending a line", "キャスト: ★\n山田花子", {va("山田花子", 9500, "CV:山田花子")}},
      {"label alone with full stops", "C.V.\n山田花子", {va("山田花子", 9500, "C.V:山田花子")}},
      {"decorated label alone", "■ 声優（敬称略）\n山田花子", {va("山田花子", 9500, "声優:山田花子")}},
      {"circle block", "サークル\nサークルA\nサークルB", {{F::circle, "サークルA", 9500, "サークル:サークルA"},
                                                        {F::circle, "サークルB", 9500, "サークル:サークルB"}}},
      // CV after other words with nothing after it: a heading, not a block.
      {"heading with CV at its end", "出演 CV\n山田花子", {}},
      {"heading with CV opens a window", "出演 CV\nアリス:山田花子", {va("山田花子", 9000, "アリス:山田花子")}},
      {"list ends at a bullet", "CV\n山田花子\n■鈴木一郎", {va("山田花子", 9500, "CV:山田花子")}},
      {"list ends at a digit", "CV\n山田花子\n2 鈴木一郎", {va("山田花子", 9500, "CV:山田花子")}},
      {"list ends at a long line", "CV\n山田花子\n" + repeat("鈴", 41), {va("山田花子", 9500, "CV:山田花子")}},
      {"list ends at another label", "CV\n山田花子\nイラスト\n佐藤",
       {va("山田花子", 9500, "CV:山田花子"), {F::illustrator, "佐藤", 9500, "イラスト:佐藤"}}},
      {"prose ending in desu", "CV\n山田花子です", {}},
      {"prose with a quote mark", "CV\n「山田花子」", {}},
      {"prose with an exclamation mark", "CV\n山田花子!", {}},
      {"decoration lines are passed over", "CV\n-----\n山田花子", {va("山田花子", 9500, "CV:山田花子")}},
      {"two blank lines are passed over", "CV\n\n \n山田花子", {va("山田花子", 9500, "CV:山田花子")}},
      {"three blank lines end the block", "CV\n\n\n\n山田花子", {}},
      {"a blank line after a value ends the block", "CV\n山田花子\n\n鈴木一郎", {va("山田花子", 9500, "CV:山田花子")}},
      {"twelve values at most", thirteen, twelve},
      {"24 lines looked at", "CV\n" + repeat("-\n", 23) + "山田花子", {va("山田花子", 9500, "CV:山田花子")}},
      {"not 25", "CV\n" + repeat("-\n", 24) + "山田花子", {}},
      // Generic character lines inside a credit window.
      {"pending voice actor kept", "スタッフ\nアリス:山田花子", {va("山田花子", 9000, "アリス:山田花子")}},
      {"pending voice actor dropped by a labelled one", "スタッフ\nアリス:山田花子\nCV:鈴木一郎",
       {va("鈴木一郎", 9500, "CV:鈴木一郎")}},
      {"generic line outside a window", "アリス:山田花子", {}},
      {"ASCII label refused", "スタッフ\nAlice:山田花子", {}},
      {"stop word label refused", "スタッフ\n価格:山田花子", {}},
      {"label with a digit refused", "スタッフ\nアリス2:山田花子", {}},
      {"four names after a generic label", "キャスト\nアリス:山田、鈴木、佐藤、田中、高橋",
       {va("山田", 9000, "アリス:山田、鈴木、佐藤、田中、高橋"), va("鈴木", 9000, "アリス:山田、鈴木、佐藤、田中、高橋"),
        va("佐藤", 9000, "アリス:山田、鈴木、佐藤、田中、高橋"), va("田中", 9000, "アリス:山田、鈴木、佐藤、田中、高橋")}},
      // The window lasts twelve non-empty lines: the pending candidate is
      // flushed when it ends, before a labelled voice actor after it.
      {"window ended before the labelled voice actor",
       "スタッフ\nアリス:山田花子\n" + fillers11 + "CV:鈴木一郎",
       {va("山田花子", 9000, "アリス:山田花子"), va("鈴木一郎", 9500, "CV:鈴木一郎")}},
      {"labelled voice actor on the window's last line",
       "スタッフ\nアリス:山田花子\n" + fillers10 + "CV:鈴木一郎", {va("鈴木一郎", 9500, "CV:鈴木一郎")}},
      // A new heading flushes the window before it, with that window's flag.
      {"new heading flushes the pending list",
       "スタッフ\nアリス:山田花子\nキャスト\nCV:鈴木一郎",
       {va("山田花子", 9000, "アリス:山田花子"), va("鈴木一郎", 9500, "CV:鈴木一郎")}},
      {"label block's voice actors mark the window", "CV\n鈴木一郎\nアリス:山田花子",
       {va("鈴木一郎", 9500, "CV:鈴木一郎")}},
      {"rights mark", "© 2021 サークルB", {{F::circle, "サークルB", 8500, "© 2021 サークルB"}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) expect_candidates(credit_lines_from_text(c.text), c.want, S::readme, c.name);
}

TEST(CreditText, LineLimits) {
  const std::string credit = " CV:山田花子";  // 8 characters
  auto count = [](const std::string& text) { return credit_lines_from_text(text).size(); };
  // A line of 300 characters is read, one of 301 is not.
  EXPECT_EQ(count(repeat("あ", 292) + credit), 1u);
  EXPECT_EQ(count(repeat("あ", 293) + credit), 0u);
  // The 600th line is read, the 601st is not; blank lines count as lines.
  EXPECT_EQ(count(repeat("\n", 599) + credit), 1u);
  EXPECT_EQ(count(repeat("\n", 600) + credit), 0u);
}

TEST(CreditText, HostileReadmesComplete) {
  const std::string parens = repeat(repeat("(", 300) + "\n", 600);
  EXPECT_TRUE(credit_lines_from_text(parens).empty());
  const std::string brackets = repeat("CV\n" + repeat("[", 40) + "\n", 300);
  EXPECT_TRUE(credit_lines_from_text(brackets).empty());
  // One line of 256 KiB full of credits is over the line limit.
  std::string line;
  while (line.size() < 256 * 1024) line += "CV:山田花子 ";
  EXPECT_TRUE(credit_lines_from_text(line).empty());
  std::string spaces(256 * 1024, ' ');
  EXPECT_TRUE(credit_lines_from_text(spaces + "x\nCV:山田花子").size() == 1u);
}

TEST(CreditText, LeadingBracketCircle) {
  struct Case {
    const char* folder;
    std::optional<std::string> circle;
  };
  const Case cases[] = {
      {"[RJ01234567][サークルA] タイトル", "サークルA"},
      {"【サークルA】タイトル", std::nullopt},
      {"[ASMR] タイトル", std::nullopt},
      {"(サークルA) タイトル", std::nullopt},
      {"［サークルA］タイトル", "サークルA"},
      {" [ サークルA様 ] タイトル", "サークルA"},
      {"[2021-05-01][ ][サークルA]", "サークルA"},
      {"[CV 山田][声優:鈴木][サークルA]", "サークルA"},
      {"[癒しの森][サークルA]", "サークルA"},
      {"[癒しの音を届けるサークル工房]", "癒しの音を届けるサークル工房"},
      {"[Binaural][R-18][同人音声][BJ123456][1.5][サークルA]", std::nullopt},
      {"[Binaural][R-18][同人音声][BJ123456][サークルA]", "サークルA"},
      {"[RJ123][サークルA]", std::nullopt},
      // The first content kept decides, even when the clean-up refuses it.
      {"[なし][サークルA]", std::nullopt},
      {"[RJ01234567]", std::nullopt},
      {"タイトル [サークルA]", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(leading_bracket_circle(c.folder), c.circle) << c.folder;
}

}  // namespace
}  // namespace corvale::organize
