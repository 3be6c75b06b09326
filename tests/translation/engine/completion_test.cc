// Completion requests and prompts: the prompt rules directly, and whole
// batches against the scripted stand-in, which records every request body.
#include "translation/engine/completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "records/pack_spec.h"
#include "translation/engine/server_fixture.h"

namespace corvale::translation {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using records::Hints;
using records::SpeechLevel;
using records::TermPair;

records::Recipe builtin_recipe() { return records::builtin_translation_pack({}).recipe; }

// Takes only codes that have a row: target_language returns null for others, as the Rows test
// shows for "ja", and the pointer is dereferenced here unchecked.
const TargetLanguage& row(std::string_view code) { return *target_language(code); }

// Copies the whole string n times, so a multi-byte character stays intact: 400 copies of "あ" are
// 400 characters but 1200 bytes of UTF-8.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

// A recipe whose prompt is the line alone, so that an echoing stand-in
// answers with the line.
records::Recipe bare_recipe() {
  records::Recipe r;
  r.instruction = "{text}";
  r.repetition_penalty = 1.0f;
  return r;
}

TEST(TargetLanguage, Rows) {
  EXPECT_EQ(row("zh-hant").prompt_name, "繁体中文");
  EXPECT_TRUE(row("zh").chinese);
  EXPECT_FALSE(row("en").chinese);
  // Lookup is case-sensitive, so "ZH" finds nothing although "zh" has a row.
  EXPECT_EQ(target_language("ZH"), nullptr);
  EXPECT_EQ(target_language("ja"), nullptr);
}

// The body is compared as exact text, so key order counts as well as values. The penalty is a
// float widened to double before printing, which is why 1.05f appears as 1.0499999523162842.
TEST(CompletionBody, SixKeysInOrder) {
  CompletionJob job{"a\"\nb", 0, 39};
  EXPECT_EQ(completion_request_body(job, 1.05f),
            R"({"cache_prompt":true,"n_predict":39,"prompt":"a\"\nb","repeat_penalty":1.0499999523162842,"temperature":0.0,"top_k":1})");
  // JSON has no NaN, so a NaN penalty is written as null and the body still parses.
  EXPECT_EQ(completion_request_body(job, std::numeric_limits<float>::quiet_NaN()),
            R"({"cache_prompt":true,"n_predict":39,"prompt":"a\"\nb","repeat_penalty":null,"temperature":0.0,"top_k":1})");
}

// Two things decide the template. A tone in the hints comes first, and only a strict one puts its
// style in the prompt. Without a tone, the speech level of the line, or of its context, decides:
// plain speech gets the language's casual style, polite or undecided speech the instruction
// without a style.
TEST(BuildPromptBody, StyleChoice) {
  const records::Recipe r = builtin_recipe();
  const std::string plain_en =
      "Please translate the following text into English. Note that the translation style must "
      "strictly conform to [casual, natural spoken English]:\n\n行くよ！";
  struct Case {
    const char* name;
    std::string code;
    std::string line;
    std::vector<std::string> context;
    std::optional<SpeechLevel> tone;
    bool strict;
    std::string expected;
  };
  // The first row shows the precedence: "行くよ！" alone would give the casual Korean style, as the
  // fourth row shows, but a polite tone that isn't strict suppresses it. In the row with three
  // context lines, the last one is neutral and is passed over, so "行くよ" decides before the older
  // "そうです" is reached. The final row checks that substituted text is not searched for placeholders
  // again.
  const Case cases[] = {
      {"ko polite tone not strict: plain instruction", "ko", "行くよ！", {}, SpeechLevel::Jondaetmal,
       false,
       "Translate the following text into Korean. Note that you should only output the "
       "translated result without any additional explanation:\n\n行くよ！"},
      {"ko polite tone strict", "ko", "はい", {}, SpeechLevel::Jondaetmal, true,
       "Please translate the following text into Korean. Note that the translation style must "
       "strictly conform to [해요체 존댓말, 문장 끝은 요]:\n\nはい"},
      {"ko plain tone strict", "ko", "はい", {}, SpeechLevel::Banmal, true,
       "Please translate the following text into Korean. Note that the translation style must "
       "strictly conform to [반말, 문장 끝에 요·습니다를 쓰지 않음]:\n\nはい"},
      {"ko without tone, plain line", "ko", "行くよ！", {}, std::nullopt, false,
       "Please translate the following text into Korean. Note that the translation style must "
       "strictly conform to [반말]:\n\n行くよ！"},
      {"zh plain line", "zh", "行くよ！", {}, std::nullopt, false,
       "请将以下文本翻译为中文。\n注意翻译的风格要严格符合【口语化、亲切的语气】\n\n行くよ！"},
      {"en plain line", "en", "行くよ！", {}, std::nullopt, false, plain_en},
      {"polite line: no style", "en", "行きます", {}, std::nullopt, false,
       "Translate the following text into English. Note that you should only output the "
       "translated result without any additional explanation:\n\n行きます"},
      {"polite line zh-hant", "zh-hant", "そうです", {}, std::nullopt, false,
       "将以下文本翻译为繁体中文，注意只需要输出翻译后的结果，不要额外解释：\n\nそうです"},
      {"neutral line, nearest deciding context plain", "en", "こんにちは",
       {"そうです", "行くよ", "こんにちは"}, std::nullopt, false,
       "Please translate the following text into English. Note that the translation style must "
       "strictly conform to [casual, natural spoken English]:\n\nこんにちは"},
      {"neutral line, nearest deciding context polite", "en", "こんにちは", {"行くよ", "そうです"},
       std::nullopt, false,
       "Translate the following text into English. Note that you should only output the "
       "translated result without any additional explanation:\n\nこんにちは"},
      {"placeholder inside the line is left alone", "en", "{target}です", {}, std::nullopt, false,
       "Translate the following text into English. Note that you should only output the "
       "translated result without any additional explanation:\n\n{target}です"},
  };
  for (const auto& c : cases) {
    Hints hints;
    hints.tone = c.tone;
    hints.strict = c.strict;
    EXPECT_EQ(build_prompt_body(r, row(c.code), c.line, c.context, hints), c.expected) << c.name;
  }
}

// A plain-speech line asks for a style, but without a style template the ordinary instruction is
// used and the style is dropped.
TEST(BuildPromptBody, MissingStyleTemplateFallsBackToThePlainOne) {
  records::Recipe r = bare_recipe();
  r.instruction = "plain {target}: {text}";
  r.chinese_instruction = "中 {target}: {text}";
  EXPECT_EQ(build_prompt_body(r, row("en"), "行くよ！", {}, {}), "plain English: 行くよ！");
  r.style_instruction = "style {style} {target}: {text}";
  // For zh the general style template wins over chinese_instruction, which has no place for a
  // style. The style words and the language name filled into it are still the Chinese ones.
  EXPECT_EQ(build_prompt_body(r, row("zh"), "行くよ！", {}, {}),
            "style 口语化、亲切的语气 中文: 行くよ！");
}

// The glossary block stands before the instruction, with a blank line between them.
TEST(BuildPromptBody, GlossaryBlock) {
  records::Recipe r = bare_recipe();
  Hints hints;
  // Nine terms are offered and the line below contains all nine sources, so the ninth is missing
  // from the expected text because of the limit of eight, not because it failed to match.
  for (int i = 1; i <= 9; ++i)
    hints.terms.push_back({"名" + std::to_string(i), "N" + std::to_string(i)});
  std::string line;
  for (int i = 1; i <= 9; ++i) line += "名" + std::to_string(i) + "が";
  std::string expected = "Reference the following translations:\n";
  for (int i = 1; i <= 8; ++i)
    expected += "名" + std::to_string(i) + " translates to N" + std::to_string(i) + "\n";
  expected += "\n" + line;
  EXPECT_EQ(build_prompt_body(r, row("en"), line, {}, hints), expected);

  // Empty targets and repeated sources are skipped; a seed term already
  // taken from the hints is not repeated; Chinese wording for zh.
  Hints mixed;
  mixed.terms = {{"ご主人様", ""}, {"ご主人様", "主人大人"}, {"ご主人様", "again"}};
  // The first entry has no target and is passed over without claiming its source, so the second
  // one is taken and the third is then a duplicate. "耳かき" is not in the hints at all; it comes
  // from the built-in seed terms, after the hinted ones.
  EXPECT_EQ(build_prompt_body(r, row("zh"), "ご主人様、耳かきです", {}, mixed),
            "参考下面的翻译：\nご主人様 翻译成 主人大人\n耳かき 翻译成 掏耳朵\n\n"
            "ご主人様、耳かきです");
}

// A longer form hides a shorter one inside it: "竹耳かき" contains "耳かき", yet only the longer is
// reported.
TEST(SeedTermHints, LongestFormsFirstReportedInTableOrder) {
  EXPECT_EQ(seed_term_hints("en", "竹耳かきです"),
            (std::vector<TermPair>{{"竹耳かき", "bamboo ear pick"}}));
  // "耳かき" comes first in the line but second in the result, so the order is the table's and not
  // that of appearance.
  EXPECT_EQ(seed_term_hints("ko", "耳かきしますね、ご主人様"),
            (std::vector<TermPair>{{"ご主人様", "주인님"}, {"耳かき", "귀청소"}}));
  // A seed term may have a translation for some languages only. The same word gives nothing for en
  // and one pair for zh-hant.
  EXPECT_TRUE(seed_term_hints("en", "お姉さん").empty());
  EXPECT_EQ(seed_term_hints("zh-hant", "お姉さん"), (std::vector<TermPair>{{"お姉さん", "姐姐"}}));
  EXPECT_TRUE(seed_term_hints("ja", "ご主人様").empty());
}

// The line itself is asked first, then the context from its last entry backwards, and last of all
// the line's ending.
TEST(ContextSpeechLevel, LineThenContextThenEndings) {
  using L = translation::SpeechLevel;
  EXPECT_EQ(context_speech_level("行きます", {"行くよ"}), L::Jondaetmal);
  // Both context lines could decide here. The last is nearest, so "そうです" wins over "行くよ".
  EXPECT_EQ(context_speech_level("こんにちは", {"行くよ", "そうです"}), L::Jondaetmal);
  // A neutral entry does not stop the search: "こんにちは" is skipped and "行くよ" before it is the next
  // candidate, so the older "そうです" is never used.
  EXPECT_EQ(context_speech_level("こんにちは", {"そうです", "こんにちは", "行くよ"}), L::Banmal);
  EXPECT_EQ(context_speech_level("見た♪ はい", {}), L::Banmal);
  EXPECT_EQ(context_speech_level("はい。取って！", {}), L::Banmal);
  EXPECT_EQ(context_speech_level("う", {}), L::Banmal);
  EXPECT_EQ(context_speech_level("はい", {}), L::Banmal);  // ends in い
  // No value means undecided, which is different from polite, although both lead to a prompt
  // without a style.
  EXPECT_EQ(context_speech_level("こんにちは", {}), std::nullopt);
}

// The limit counts forms over all terms together, not per term. Of 30 + 40 = 70 forms, 64 fit: all
// 30 of the first term and 34 of the second, so the last pair is b33.
TEST(CollectLimitedItems, FormsInOrderUpTo64) {
  HintTerm a, b;
  a.target = "A";
  b.target = "B";
  for (int i = 0; i < 30; ++i) a.forms.push_back("a" + std::to_string(i));
  for (int i = 0; i < 40; ++i) b.forms.push_back("b" + std::to_string(i));
  const auto pairs = collect_limited_items({a, b});
  ASSERT_EQ(pairs.size(), 64u);
  EXPECT_EQ(pairs[29], (TermPair{"a29", "A"}));
  EXPECT_EQ(pairs[30], (TermPair{"b0", "B"}));
  EXPECT_EQ(pairs[63], (TermPair{"b33", "B"}));
}

class TranslateLines : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(pack_ / "model.gguf", "weights");
    config_ = pack_config(pack_.path(), stand_in_.program(), "model.gguf", "weights");
    // Only a pointer is stored, so picker_ has to outlive each server started with these options.
    // As a fixture member it does.
    options_.picker = &picker_;
    options_.waits.poll_interval = 10ms;
  }
  // A server started with `scenario` and `recipe`; `quiet` gives 2 slots.
  std::unique_ptr<TranslationServer> serve(const std::string& scenario,
                                           const records::Recipe& recipe, bool quiet = false) {
    stand_in_.scenario(scenario);
    config_.spec.recipe = recipe;
    config_.quiet = quiet;
    auto server = launch_translation_server(config_, false, options_);
    // An ASSERT macro can't be used in a function that returns a value. A failed launch is
    // therefore recorded here and null returned, and callers check for null before going on.
    EXPECT_TRUE(server) << server.error().message;
    return server ? std::move(server).value() : nullptr;
  }
  // The log separates fields by tabs and entries by newlines. JSON escapes both inside strings, so
  // a request body stays one field on one line. Entries are in order of arrival, which need not be
  // line order when requests run in parallel.
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (auto& fields : stand_in_.logged("BODY")) out.push_back(fields.at(0));
    return out;
  }

  TempDir pack_;
  StandIn stand_in_;
  TranslationDevicePicker picker_;
  EngineStartOptions options_;
  records::EngineConfig config_;
};

TEST_F(TranslateLines, BlankLinesSendNothingAndTheBodyIsExact) {
  auto server = serve("", builtin_recipe());
  ASSERT_NE(server, nullptr);
  // The blank second line costs no request but keeps its place with an empty answer: three lines
  // in, three answers out, two bodies logged.
  auto out = translate_lines(*server, row("en"), {"こんにちは", "  ", "行くよ！"}, {}, {});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, (std::vector<std::string>{"stand-in", "", "stand-in"}));
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 2u);
  const std::string expected =
      "{\"cache_prompt\":true,\"n_predict\":39,\"prompt\":\""
      "<｜hy_begin▁of▁sentence｜><｜hy_User｜>Translate the following text into English. Note "
      "that you should only output the translated result without any additional explanation:"
      "\\n\\nこんにちは<｜hy_Assistant｜>\",\"repeat_penalty\":1.0499999523162842,"
      "\"temperature\":0.0,\"top_k\":1}";
  // Searched for rather than taken from index 0, since either of the two requests may arrive
  // first.
  EXPECT_TRUE(std::find(sent.begin(), sent.end(), expected) != sent.end()) << sent[0];
}

TEST_F(TranslateLines, LinesAreCutAndAnswersNormalised) {
  auto server = serve("echo=1\n", bare_recipe());
  ASSERT_NE(server, nullptr);
  const std::string long_line = repeat("あ", 500);
  auto out = translate_lines(*server, row("en"), {"  " + long_line + "\n", "0123456789", " a\n  b "},
                             {}, {});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, (std::vector<std::string>{repeat("あ", 400), "0123456789", "a b"}));
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 3u);
  const auto has = [&](const std::string& part) {
    return std::any_of(sent.begin(), sent.end(),
                       [&](const std::string& b) { return b.find(part) != std::string::npos; });
  };
  // The token limit grows with the line and has a ceiling: ten characters give 54 and the five of
  // the previous test gave 39, three more per character, while 400 characters give 256.
  EXPECT_TRUE(has("\"n_predict\":256,\"prompt\":\"" + repeat("あ", 400) + "\""));
  EXPECT_TRUE(has("\"n_predict\":54,\"prompt\":\"0123456789\""));
}

TEST_F(TranslateLines, AnswerRules) {
  struct Case {
    std::string response;
    std::optional<std::string> answer;
    std::string error;
  };
  const std::string long_body = repeat("x", 1000);
  const Case cases[] = {
      {"HTTP/1.1 200 OK\\r\\n\\r\\n {\"content\":\" a\\\\n  b \",\"stop\":true} ", " a", ""},
      {"HTTP/1.1 503 Busy\\r\\n\\r\\n" + long_body, std::nullopt,
       "translation server answered 503: " + repeat("x", 300)},
      {"HTTP/1.1 200 OK\\r\\n\\r\\n{\"contents\":1}", std::nullopt, "missing field"},
      {"HTTP/1.1 200 OK\\r\\n\\r\\n{\"content\":1}", std::nullopt, "invalid type"},
      {"HTTP/1.1 200 OK\\r\\n\\r\\n[\"x\"]", std::nullopt, "invalid type"},
      {"HTTP/1.1 abc\\r\\n\\r\\n", std::nullopt, "malformed HTTP status"},
  };
  for (const auto& c : cases) {
    // A new server for each case, because the response is part of the scenario read at startup.
    auto server = serve("response=" + c.response + "\n", bare_recipe());
    ASSERT_NE(server, nullptr);
    auto out = translate_lines(*server, row("en"), {"line"}, {}, {});
    if (c.answer) {
      ASSERT_TRUE(out) << c.response << ": " << out.error().message;
      EXPECT_EQ(out->at(0), "a b");
    } else {
      ASSERT_FALSE(out) << c.response;
      EXPECT_EQ(out.error().code, "runtime_failed");
      // The 503 message is wholly the client's own, so it is compared exactly, including the cut
      // of the 1000-byte body to 300. For the others only the telling part of the message is
      // looked for.
      if (c.error.starts_with("translation server answered"))
        EXPECT_EQ(out.error().message, c.error);
      else
        EXPECT_NE(out.error().message.find(c.error), std::string::npos) << out.error().message;
    }
  }
}

TEST_F(TranslateLines, AFailureStopsNewRequestsAndNeverExceedsTheSlots) {
  // The delay keeps the first two requests open together, so the batch is truly using both slots
  // when the failure comes back.
  auto server = serve("delay_ms=150\nfail_marker=BROKEN\n", bare_recipe(), /*quiet=*/true);
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(server->parallel(), 2u);
  std::vector<std::string> lines = {"BROKEN", "b", "c", "d", "e", "f", "g", "h"};
  auto out = translate_lines(*server, row("en"), lines, {}, {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), (EngineFailure{"runtime_failed", "translation server answered 503: failed BROKEN"}));
  // Two requests start at once. The one beside BROKEN may finish first and its slot take one more
  // line before the failure is noticed, which makes three at most out of eight.
  EXPECT_LE(bodies().size(), 3u);
  for (const auto& active : stand_in_.logged("ACTIVE")) EXPECT_LE(std::stoi(active.at(0)), 2);
}

TEST_F(TranslateLines, ParallelAnswersComeBackInLineOrder) {
  auto server = serve("echo=1\ndelay_ms=20\n", bare_recipe());
  ASSERT_NE(server, nullptr);
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> context;
  for (int i = 0; i < 30; ++i) {
    lines.push_back("line " + std::to_string(i));
    // The bare recipe has no style to choose, so the context must leave no trace: the echoed
    // answers have to equal the lines exactly.
    context.push_back({"old", "older", "nearest"});
  }
  auto out = translate_lines(*server, row("ko"), lines, context, {});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, lines);
  int peak = 0;
  for (const auto& active : stand_in_.logged("ACTIVE")) peak = std::max(peak, std::stoi(active.at(0)));
  EXPECT_LE(peak, 8);
  // The 20 ms delay makes requests overlap. Without this check a batch sent one by one would pass
  // too.
  EXPECT_GT(peak, 1);
}

TEST_F(TranslateLines, NothingToSendSucceedsAtOnce) {
  auto server = serve("", bare_recipe());
  ASSERT_NE(server, nullptr);
  // The second line is an ideographic space, U+3000, which counts as blank just like the ASCII
  // one.
  auto out = translate_lines(*server, row("en"), {" ", "\u3000"}, {}, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(translate_lines(*server, row("en"), {}, {}, {})->empty());
  EXPECT_TRUE(bodies().empty());
}

}  // namespace
}  // namespace corvale::translation
