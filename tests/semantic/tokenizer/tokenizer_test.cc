// The tokenizer against the reference JavaScript tokenizer on three
// generated definitions, the text encoder's truncation and padding, the
// load errors, the regex retry limit, and the behaviours the reference
// does not cover (Split behaviours, single_word, byte fallback of Unigram,
// fused unknowns).
#include "semantic/tokenizer/tokenizer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture_tokenizers.h"
#include "json/json.h"
#include "semantic/tokenizer/regex.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::semantic::tokenizer {
namespace {

using corvale::testing::TempDir;
using corvale::testing::write_file;
namespace fx = tokenizer::testing;

// For definitions that are expected to load. Tests of load errors call from_json themselves and
// inspect the result.
Tokenizer load(const std::string& definition) {
  auto t = Tokenizer::from_json(definition);
  EXPECT_TRUE(t.ok()) << (t ? "" : t.error());
  return std::move(t).value();
}

// A failed encode is recorded and yields an empty list, so the caller's comparison still runs and
// no missing value is read.
std::vector<uint32_t> ids_of(const Tokenizer& t, const std::string& text, bool special = true) {
  auto r = t.encode(text, special);
  EXPECT_TRUE(r.ok()) << (r ? "" : r.error());
  return r ? *r : std::vector<uint32_t>{};
}

// Runs the reference encoder on the texts; nullopt when node or the
// package is missing.
std::optional<std::vector<std::vector<uint32_t>>> reference_ids(const std::string& definition,
                                                               const std::vector<std::string>& texts,
                                                               std::string& failure) {
  // There are three outcomes. No value means that the reference cannot be run and the test may
  // skip; an empty list with `failure` set means that it ran and went wrong; otherwise there is
  // one row of ids for each text. The folder must live until the child has finished, as the child
  // reads both files from it.
  TempDir dir;
  write_file(dir / "tokenizer.json", definition);
  json::Value list = json::Value::array();
  for (const auto& t : texts) list.push(t);
  // The texts travel in a file, not as arguments, so quotes, tabs and line breaks reach the
  // encoder unchanged by the shell.
  write_file(dir / "texts.json", json::to_json(list));
  // The single quotes keep paths with spaces in one piece; the paths must not contain a single
  // quote themselves.
  const std::string command = "node " CORVALE_SOURCE_DIR "/scripts/hftokenizers/encode.mjs '" +
                              (dir / "tokenizer.json") + "' '" + (dir / "texts.json") +
                              "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Called only after the output has been read to its end: a child blocked on a full pipe would
  // never exit, and the wait would not return.
  const int status = ::pclose(pipe);
  // 127 is the shell's status for a command it cannot find, here node. Status 77 and a child ended
  // by a signal are treated the same way, as no reference.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 127)
    return std::nullopt;
  // Any other status is a real failure and must not pass as a skip, so it is reported through
  // `failure`.
  if (WEXITSTATUS(status) != 0) {
    failure = "reference encoder failed with status " + std::to_string(WEXITSTATUS(status));
    return std::vector<std::vector<uint32_t>>{};
  }
  auto parsed = json::parse(out);
  if (!parsed || !parsed->is_array()) {
    failure = "reference output is not a JSON list";
    return std::vector<std::vector<uint32_t>>{};
  }
  std::vector<std::vector<uint32_t>> all;
  for (const json::Value& row : *parsed->as_array()) {
    std::vector<uint32_t> ids;
    for (const json::Value& v : *row.as_array()) {
      uint64_t id = 0;
      v.get_u64(id);
      ids.push_back(uint32_t(id));
    }
    all.push_back(std::move(ids));
  }
  return all;
}

// Holds a function rather than the finished text, so that a definition is generated when a test
// runs. During static initialization the strings of the other source file that the generators use
// might not be constructed yet.
struct Fixture {
  const char* name;
  std::string (*make)();
};

const Fixture kFixtures[] = {
    {"siglip_style_bpe", fx::siglip_style_bpe},
    {"unigram_bytes", fx::unigram_bytes},
    {"byte_level_bpe", fx::byte_level_bpe},
};

TEST(TokenizerReference, EveryFixtureEncodesTheSampleTextsAsTheReferenceDoes) {
  const auto& texts = fx::sample_texts();
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string definition = f.make();
    const Tokenizer tok = load(definition);
    std::string failure;
    auto expected = reference_ids(definition, texts, failure);
    // The skip leaves the whole test, not just this round of the loop, so the remaining fixtures
    // are not compared either.
    if (!expected) GTEST_SKIP() << "node or @huggingface/tokenizers missing (npm ci in scripts/hftokenizers)";
    // Checked before the sizes, so that a broken reference run shows its reason and not merely a
    // wrong count.
    ASSERT_EQ(failure, "");
    ASSERT_EQ(expected->size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(ids_of(tok, texts[i]), (*expected)[i]) << "text: " << texts[i];
  }
}

TEST(TokenizerTextEncoder, EveryEncodingHasSixtyFourIdsWithTheTemplateInPlace) {
  const Tokenizer plain = load(fx::siglip_style_bpe());
  // The copy is configured while `plain` stays as loaded; this gives the uncut encoding to compare
  // with.
  Tokenizer tok = plain;
  configure_for_text_encoder(tok);
  // The template adds two ids, which leaves 64 - 2 = 62 for content; the numbers below rest on
  // this.
  ASSERT_EQ(tok.special_count_single(), 2u);
  for (const std::string& text : fx::sample_texts()) {
    SCOPED_TRACE(text);
    const std::vector<uint32_t> full = ids_of(plain, text);  // <s> content </s>
    const std::vector<uint32_t> ids = ids_of(tok, text);
    ASSERT_EQ(ids.size(), 64u);
    EXPECT_EQ(ids.front(), 2u);
    // The cut applies to the content before the template is put around it. Were it applied to the
    // finished encoding, a long text would lose its closing </s>. For a long text the first 63 ids
    // are <s> and 62 of content, and index 63 holds </s>.
    if (full.size() <= 64) {
      // Short texts: the whole encoding, then pad id 0 up to 64.
      EXPECT_TRUE(std::equal(full.begin(), full.end(), ids.begin()));
      for (size_t i = full.size(); i < 64; ++i) EXPECT_EQ(ids[i], 0u) << i;
    } else {
      // Long texts keep their first 62 content ids; the last one stands
      // right before the closing </s>.
      EXPECT_TRUE(std::equal(full.begin(), full.begin() + 63, ids.begin()));
      EXPECT_EQ(ids[63], 1u);
    }
  }
  // The 300-character text is the one that is cut.
  EXPECT_GT(ids_of(plain, fx::sample_texts().back()).size(), 64u);
}

TEST(TokenizerTextEncoder, WithoutSpecialTokensOrTemplateTheCutIsAtSixtyFour) {
  Tokenizer tok = load(fx::siglip_style_bpe());
  configure_for_text_encoder(tok);
  const std::string& long_text = fx::sample_texts().back();
  // Without the template no room is set aside, so all 64 ids are content, two more than in the
  // test above.
  const std::vector<uint32_t> ids = ids_of(tok, long_text, /*special=*/false);
  ASSERT_EQ(ids.size(), 64u);
  Tokenizer uncut = load(fx::siglip_style_bpe());
  const std::vector<uint32_t> full = ids_of(uncut, long_text, false);
  EXPECT_TRUE(std::equal(ids.begin(), ids.end(), full.begin()));
  // The pad id is 0, so a last id other than 0 shows that the list was filled by cutting and not
  // by padding.
  EXPECT_NE(ids.back(), 0u);
}

TEST(TokenizerTextEncoder, TheSettingsReplaceThoseOfTheFile) {
  // Each value differs from what the text encoder uses: length 5 and 8 against 64, left against
  // right, and pad id 7 against 0. A setting that survives the replacement shows up in the ids.
  json::Value def = json::parse(fx::byte_level_bpe()).value();
  json::Value trunc = json::Value::object();
  trunc.set("max_length", uint64_t{5});
  trunc.set("direction", "Left");
  def.set("truncation", trunc);
  json::Value pad = json::Value::object();
  json::Value strategy = json::Value::object();
  strategy.set("Fixed", uint64_t{8});
  pad.set("strategy", strategy);
  pad.set("direction", "Left");
  pad.set("pad_id", uint64_t{7});
  def.set("padding", pad);
  Tokenizer tok = load(json::to_json(def));
  // The file's own settings hold until they are replaced.
  const std::vector<uint32_t> before = ids_of(tok, "a photo of a cat");
  // At most 5 ids are left after the cut, so filling up to 8 on the left puts at least three 7s in
  // front.
  ASSERT_EQ(before.size(), 8u);
  EXPECT_EQ(before[0], 7u);
  configure_for_text_encoder(tok);
  const std::vector<uint32_t> after = ids_of(tok, "a photo of a cat");
  ASSERT_EQ(after.size(), 64u);
  // <|start|> has id 1 in this fixture. Finding it first and the pad id last shows that padding
  // now goes on the right.
  EXPECT_EQ(after[0], 1u);
  EXPECT_EQ(after[63], 0u);
}

// ---- load errors ----

std::string with_component(const char* key, const char* json_text) {
  // Replaces a single top-level key of a definition that otherwise loads, so an error can only
  // come from the new component.
  json::Value def = json::parse(fx::siglip_style_bpe()).value();
  def.set(key, json::parse(json_text).value());
  return json::to_json(def);
}

// Messages are compared in full. The nested case must name NFD, the member that is not supported,
// and not the Sequence around it.
TEST(TokenizerLoad, ComponentsOfUnknownTypeAreNamedInTheError) {
  struct Case {
    const char* key;
    const char* component;
    const char* error;
  } cases[] = {
      {"normalizer", R"({"type":"BertNormalizer"})", "unsupported tokenizer component: BertNormalizer"},
      {"normalizer", R"({"type":"Sequence","normalizers":[{"type":"NFD"}]})",
       "unsupported tokenizer component: NFD"},
      {"pre_tokenizer", R"({"type":"Digits"})", "unsupported tokenizer component: Digits"},
      {"model", R"({"type":"WordPiece","vocab":{}})", "unsupported tokenizer component: WordPiece"},
      {"post_processor", R"({"type":"BertProcessing"})",
       "unsupported tokenizer component: BertProcessing"},
  };
  for (const Case& c : cases) {
    auto t = Tokenizer::from_json(with_component(c.key, c.component));
    ASSERT_FALSE(t.ok()) << c.component;
    EXPECT_EQ(t.error(), c.error);
  }
}

TEST(TokenizerLoad, BadFilesFailWithTheReasonAndNothingIsParsedPastTheCap) {
  TempDir dir;
  // The doubled comma stands on the second line, which the expected message has to name; the
  // column is left open.
  write_file(dir / "malformed.json", "{\"model\": {\n  \"type\": \"BPE\",,\n}}");
  // 0xE9 is the first byte of a three-byte UTF-8 sequence, but a quote follows it, so the text is
  // not valid UTF-8.
  write_file(dir / "latin1.json", std::string("{\"normalizer\":null,\"x\":\"caf\xE9\"}"));
  {
    // The inner block closes the stream, so its byte is in the file before the size is changed
    // from outside.
    std::ofstream big(dir / "big.json", std::ios::binary);
    big << "{";
  }
  // Extends the file to 67108865 bytes, one over the limit of 64 MiB, without writing them from
  // the test. The rest reads as zeros, which is no JSON, so the size message also shows that
  // parsing was not tried.
  std::filesystem::resize_file(dir / "big.json", kMaxFileBytes + 1);
  struct Case {
    const char* file;
    std::string error;
  } cases[] = {
      {"malformed.json", "at line 2 column"},
      {"latin1.json", "stream did not contain valid UTF-8"},
      {"big.json", "tokenizer file too large: 67108865 bytes (limit 67108864)"},
      {"absent.json", "absent.json: "},
  };
  for (const Case& c : cases) {
    auto t = Tokenizer::from_file(dir / c.file);
    ASSERT_FALSE(t.ok()) << c.file;
    EXPECT_NE(t.error().find(c.error), std::string::npos) << c.file << ": " << t.error();
  }
}

TEST(TokenizerLoad, OutOfRangeIdsAndDanglingReferencesAreRefused) {
  // The outer object is left open here; each model text below ends with one more brace to close
  // it.
  const char* bpe_head = R"({"added_tokens":[],"normalizer":null,"pre_tokenizer":null,"post_processor":null,"model":)";
  struct Case {
    std::string model_or_more;
    const char* error;
  } cases[] = {
      {R"({"type":"BPE","vocab":{"a":4294967296},"merges":[]}})", "id out of range"},
      {R"({"type":"BPE","vocab":{"a":0},"merges":["a b"]}})", "merge token out of vocabulary: b"},
      {R"({"type":"BPE","vocab":{"a":0},"merges":["a a"]}})", "merge token out of vocabulary: aa"},
      {R"({"type":"BPE","vocab":{"a":0},"merges":["a"]}})", "is not two tokens"},
      {R"({"type":"BPE","vocab":{"a":0},"merges":[],"unk_token":"<unk>"}})", "not in the vocabulary"},
      {R"({"type":"Unigram","vocab":[["a",-1.0]],"unk_id":5}})", "unk_id out of range"},
      {R"({"type":"Unigram","vocab":[["a"]]}})", "not [piece, score]"},
  };
  // 4294967296 is 2^32, the first value that a 32-bit id cannot hold. In the "a a" case both
  // halves are known and only the result "aa" is missing, so the merged token is checked as well
  // as its parts.
  for (const Case& c : cases) {
    auto t = Tokenizer::from_json(bpe_head + c.model_or_more);
    ASSERT_FALSE(t.ok()) << c.model_or_more;
    EXPECT_NE(t.error().find(c.error), std::string::npos) << t.error();
  }
  auto t = Tokenizer::from_json(with_component(
      "post_processor",
      R"({"type":"TemplateProcessing","single":[{"SpecialToken":{"id":"<x>","type_id":0}}],"special_tokens":{}})"));
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().find("special token `<x>` has no ids"), std::string::npos);
}

// ---- regexes ----

TEST(TokenizerRegex, ACatastrophicSplitPatternStopsAtTheRetryLimit) {
  auto t = Tokenizer::from_json(with_component(
      "pre_tokenizer",
      R"({"type":"Split","pattern":{"Regex":"(a|aa)+$"},"behavior":"Isolated","invert":false})"));
  ASSERT_TRUE(t.ok()) << t.error();
  // A run of 200 letters can be divided into a and aa in exponentially many ways, and the final
  // "!" keeps $ from matching, so a backtracking matcher would go through them all. The pattern is
  // valid and loads; the error has to come from encode.
  const std::string text = std::string(200, 'a') + "!";
  auto r = t->encode(text, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kRetryLimitError);
}

TEST(TokenizerRegex, AnInvalidPatternFailsTheLoad) {
  auto t = Tokenizer::from_json(with_component(
      "pre_tokenizer", R"({"type":"Split","pattern":{"Regex":"(a"},"behavior":"Isolated","invert":false})"));
  ASSERT_FALSE(t.ok());
  // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
  // library's own reason open.
  EXPECT_EQ(t.error().rfind("invalid tokenizer regex: ", 0), 0u) << t.error();
}

// ---- behaviours the reference does not implement ----

// A definition whose model maps whole pieces to ids (ignore_merges over a
// vocabulary of the expected pieces), so that ids show how the text was cut.
std::string piece_tokenizer(const char* pre_tokenizer, const char* added = "[]") {
  // The merge list is empty, so an entry of several characters, such as "a-" or "--", can appear
  // only when the cut left exactly that piece.
  return std::string(R"({"added_tokens":)") + added +
         R"(,"normalizer":null,"post_processor":null,"pre_tokenizer":)" + pre_tokenizer +
         R"(,"model":{"type":"BPE","ignore_merges":true,"merges":[],"unk_token":"?","vocab":{
           "?":0,"a":1,"b":2,"c":3,"-":4,"a-":5,"b-":6,"-b":7,"-c":8,"--":9," ":10,"héllo":11,
           ",":12,"world":13,"!":14,"<m>":15,"a<m>b":16}}})";
}

// On "a-b--c", MergedWithPrevious gives a-, b-, - and c, that is 5, 6, 4, 3, while MergedWithNext
// gives a, -b, - and -c, that is 1, 7, 4, 8. Contiguous joins neighbouring matches, so the double
// dash is one piece with id 9, where Isolated gives 4 twice. With `invert` the pattern describes
// what is kept, and the text between the matches is removed.
TEST(TokenizerPieces, SplitBehavioursCutAsNamed) {
  struct Case {
    const char* pre_tokenizer;
    const char* text;
    std::vector<uint32_t> ids;
  } cases[] = {
      {R"({"type":"Split","pattern":{"String":"-"},"behavior":"Removed","invert":false})", "a-b--c", {1, 2, 3}},
      {R"({"type":"Split","pattern":{"String":"-"},"behavior":"Isolated","invert":false})", "a-b--c",
       {1, 4, 2, 4, 4, 3}},
      {R"({"type":"Split","pattern":{"String":"-"},"behavior":"MergedWithPrevious","invert":false})",
       "a-b--c", {5, 6, 4, 3}},
      {R"({"type":"Split","pattern":{"String":"-"},"behavior":"MergedWithNext","invert":false})", "a-b--c",
       {1, 7, 4, 8}},
      {R"({"type":"Split","pattern":{"String":"-"},"behavior":"Contiguous","invert":false})", "a-b--c",
       {1, 4, 2, 9, 3}},
      {R"({"type":"Split","pattern":{"Regex":"[a-c]"},"behavior":"Removed","invert":true})", "a-b--c", {1, 2, 3}},
      {R"({"type":"Split","pattern":{"Regex":"-+"},"behavior":"Isolated","invert":false})", "a-b--c",
       {1, 4, 2, 9, 3}},
      {R"({"type":"Whitespace"})", "héllo, world!", {11, 12, 13, 14}},
      {R"({"type":"WhitespaceSplit"})", " a\u3000b\tc ", {1, 2, 3}},
      {R"({"type":"Sequence","pretokenizers":[{"type":"WhitespaceSplit"},
          {"type":"Split","pattern":{"String":"-"},"behavior":"Removed","invert":false}]})",
       "a-b c", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pre_tokenizer);
    const Tokenizer t = load(piece_tokenizer(c.pre_tokenizer));
    EXPECT_EQ(ids_of(t, c.text), c.ids) << c.text;
  }
}

TEST(TokenizerPieces, AddedTokenFlagsDecideWhereTheyMatchAndWhatTheyTake) {
  auto added = [](const char* flags) {
    return std::string(R"([{"id":15,"content":"<m>","special":true,"normalized":false,)") + flags + "}]";
  };
  // Spaces are kept as pieces of their own with id 10, so the ids show which ones the token
  // swallowed. In "a  <m> b" with lstrip both spaces before it vanish and the one after it
  // remains: 1, 15, 10, 2.
  const char* ws = R"({"type":"Split","pattern":{"String":" "},"behavior":"Isolated","invert":false})";
  struct Case {
    const char* flags;
    const char* text;
    std::vector<uint32_t> ids;
  } cases[] = {
      {R"("single_word":false,"lstrip":false,"rstrip":false)", "a <m> b", {1, 10, 15, 10, 2}},
      {R"("single_word":false,"lstrip":true,"rstrip":false)", "a  <m> b", {1, 15, 10, 2}},
      {R"("single_word":false,"lstrip":false,"rstrip":true)", "a <m>  b", {1, 10, 15, 2}},
      {R"("single_word":false,"lstrip":false,"rstrip":false)", "a<m>b", {1, 15, 2}},
      // Inside a word a single-word token is plain text.
      {R"("single_word":true,"lstrip":false,"rstrip":false)", "a<m>b", {16}},
      {R"("single_word":true,"lstrip":false,"rstrip":false)", "a <m> b", {1, 10, 15, 10, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // The temporary string lives until the end of the full expression, by which time
    // piece_tokenizer has copied the text into its result.
    const Tokenizer t = load(piece_tokenizer(ws, added(c.flags).c_str()));
    EXPECT_EQ(ids_of(t, c.text), c.ids) << c.text;
  }
}

// The prefix and suffix case starts from a, ##b and ##c</w>; merging drops the inner ##, giving ab
// and then abc</w>, id 5. In the merge order case, going from left to right would give ab and c, 4
// and 3, but rank 0 joins bc first. In the first Unigram case "ab" costs 1.5 against 2 for a and b
// apart, so id 4 wins. Without byte fallback, Unigram fuses the two unknowns into one id without
// an option for it.
TEST(TokenizerModels, UnknownsFallBackToBytesOrOneFusedUnknown) {
  const char* head = R"({"added_tokens":[],"normalizer":null,"pre_tokenizer":null,"post_processor":null,"model":)";
  // U+00E9 is C3 A9 in UTF-8.
  struct Case {
    std::string model;
    const char* text;
    std::vector<uint32_t> ids;
  } cases[] = {
      {R"({"type":"BPE","byte_fallback":true,"unk_token":"?","vocab":{"?":0,"a":1,"<0xC3>":2,"<0xA9>":3},"merges":[]})",
       "a\u00E9a", {1, 2, 3, 1}},
      // A byte missing: the character is unknown.
      {R"({"type":"BPE","byte_fallback":true,"unk_token":"?","vocab":{"?":0,"a":1,"<0xC3>":2},"merges":[]})",
       "a\u00E9a", {1, 0, 1}},
      {R"({"type":"BPE","fuse_unk":true,"unk_token":"?","vocab":{"?":0,"a":1},"merges":[]})",
       "a\u00E9\u00E9a", {1, 0, 1}},
      {R"({"type":"BPE","fuse_unk":false,"unk_token":"?","vocab":{"?":0,"a":1},"merges":[]})",
       "a\u00E9\u00E9a", {1, 0, 0, 1}},
      // Without an unknown token, unknown characters vanish.
      {R"({"type":"BPE","vocab":{"a":1},"merges":[]})", "a\u00E9a", {1, 1}},
      // Merges by rank: "b c" (rank 0) before "a b" (rank 1).
      {R"({"type":"BPE","vocab":{"a":1,"b":2,"c":3,"ab":4,"bc":5},"merges":["b c","a b"]})", "abc", {1, 5}},
      {R"({"type":"BPE","continuing_subword_prefix":"##","end_of_word_suffix":"</w>",
           "vocab":{"a":1,"##b":2,"##c</w>":3,"ab":4,"abc</w>":5},"merges":[["a","##b"],["ab","##c</w>"]]})",
       "abc", {5}},
      {R"({"type":"Unigram","unk_id":0,"byte_fallback":true,
           "vocab":[["?",0],["a",-1],["<0xC3>",-2],["<0xA9>",-2],["ab",-1.5],["b",-1]]})",
       "ab\u00E9\u00E9a", {4, 2, 3, 2, 3, 1}},
      {R"({"type":"Unigram","unk_id":0,"byte_fallback":false,"vocab":[["?",0],["a",-1],["b",-1]]})",
       "a\u00E9\u00E9b", {1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // The model texts are complete objects here, so the brace added closes the outer object opened
    // in `head`.
    const Tokenizer t = load(head + c.model + "}");
    EXPECT_EQ(ids_of(t, c.text), c.ids) << c.text;
  }
}

TEST(TokenizerEncode, TextThatIsNotUtf8IsRefused) {
  const Tokenizer t = load(fx::siglip_style_bpe());
  // The text ends in the middle of a multi-byte sequence. It is refused as a whole instead of
  // being encoded with a replacement character.
  auto r = t.encode(std::string("caf\xE9"), true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "tokenizer input is not valid UTF-8");
}

}  // namespace
}  // namespace corvale::semantic::tokenizer
