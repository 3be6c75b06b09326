// The translation worker's messages: the parent's writer against
// parse_translate_request, the reader's defaults and refusals, the named
// record readers, the replies, and one exchange through a real pipe.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "json/json.h"
#include "pipe_fixture.h"
#include "request_test_support.h"
#include "worker/protocol/channel.h"
#include "worker/protocol/translate_readers.h"
#include "worker/protocol/translate_request.h"

namespace corvale::worker {
namespace {

using records::SpeechLevel;
using testing::refusal;
namespace tr = translate_request;
namespace ts = translate_response;

// Fills a configuration whose values strain the writer: the largest 64-bit thread count, a flag
// that is on and a delay that is not zero. Each call builds a fresh object, so a test can spoil
// one field without touching what another call returns.
records::EngineConfig engine_config() {
  records::EngineConfig c;
  c.pack_dir = "/data/packs/hy-mt2";
  c.runtime_path = "/opt/llama/llama-server";
  c.spec = records::builtin_translation_pack({"https://hub.example", "https://mirror.example",
                                              std::string(64, 'a'), std::string(64, 'b')});
  // This file has no mirrors and a size of zero, so a whole Configure message also carries a file
  // entry whose `mirrors` key is left out.
  c.spec.files.push_back({"extra.bin", "https://hub.example/extra.bin", 0, "00", {}});
  c.threads = UINT64_MAX;
  c.quiet = true;
  c.dummy_delay_ms = 250;
  return c;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function.
// When the writer refuses, the failure is recorded and an empty string comes back, which keeps
// `*body` from being read on an error.
std::string written(const TranslateRequest& request) {
  auto body = serialize_translate_request(request);
  EXPECT_TRUE(body) << body.error().to_string();
  return body ? *body : std::string();
}

// A Configure body around `recipe`, with `threads` as given.
std::string configure_body(std::string_view recipe, std::string_view threads = "4") {
  // Both arguments go in as raw JSON text, so a case can pass an array for the recipe or `-1` for
  // the threads. `quiet`, `dummy` and `dummy_delay_ms` are left out on purpose: an accepted body
  // shows that the reader fills them with their defaults. The first closing brace ends `spec`, the
  // last two end the Configure object and the message.
  return std::string(R"({"Configure":{"pack_dir":"/p","runtime_path":"/r","spec":{"id":"i",)"
                     R"("revision":"v","dir":"d","name":"n","license":"MIT","model":"m",)"
                     R"("tokenizer":"t","files":[],"recipe":)") +
         std::string(recipe) + R"(},"threads":)" + std::string(threads) + "}}";
}

// Leaves out the three optional instructions, which must then read as empty. The penalty 1.5 has
// an exact binary form, so comparing it with `1.5f` for equality is sound.
constexpr std::string_view kRecipe =
    R"({"prefix":"<","instruction":"{text}","suffix":">","eos":[2],"repetition_penalty":1.5})";

// kRecipe with its `eos` replaced.
std::string recipe_with_eos(std::string_view eos) {
  // The list is pasted in as text, which lets a case hold numbers that a `uint32_t` could not,
  // such as `4294967296` or `-1`.
  return R"({"prefix":"<","instruction":"{text}","suffix":">","eos":)" + std::string(eos) +
         R"(,"repetition_penalty":1.5})";
}

// Writes each request, parses the text and compares the result with the start value. This catches
// a field that one side forgets, but not a change of format made on both sides at once; the exact
// forms are pinned by the next test.
TEST(TranslateRequest, EveryVariantReadsBackAsWritten) {
  // The strings hold what JSON must escape (a quote, a line feed, the control byte 0x01) next to
  // empty ones and text outside ASCII. The context mixes an empty list with lists of one and two
  // lines, so the nesting must survive as well.
  tr::Translate full{"zh-hant",
                     {"こんにちは", "\"引用\"\n", ""},
                     {{}, {"前の行"}, {"a", "b"}},
                     {{{"先生", "선생님"}, {"", "\x01"}}, SpeechLevel::Jondaetmal, true}};
  // The counterpart of the full configuration: zero threads, a false flag, an absent instruction
  // and a penalty that is a whole number. A reader that took zero or false for a missing value
  // would still pass here, since the results are equal, but a lost `null` or a misread `1.0` would
  // not.
  records::EngineConfig plain = engine_config();
  plain.threads = 0;
  plain.quiet = false;
  plain.spec.recipe.chinese_instruction.reset();
  plain.spec.recipe.repetition_penalty = 1.0f;
  const TranslateRequest requests[] = {
      engine_config(),    plain, full, tr::Translate{"ko", {}, {}, {}}, tr::Shutdown{},
      tr::CrashForTest{},
  };
  for (const auto& request : requests) {
    const std::string body = written(request);
    auto back = parse_translate_request(body);
    // Has to be an ASSERT: the next line dereferences `back`, which holds no request after a
    // refusal.
    ASSERT_TRUE(back) << body << ": " << back.error().to_string();
    EXPECT_EQ(*back, request) << body;
  }
}

// Pins the text byte for byte: key order, no blanks, and which absent values are spelled out. A
// new field or a reordered one in the writer shows up here even when the reader follows along.
TEST(TranslateRequest, ExactFormsOfTheParent) {
  // A variant without data is written as a bare string, not as an object with a null value,
  // although the reader takes both forms.
  EXPECT_EQ(written(tr::Shutdown{}), "\"Shutdown\"");
  EXPECT_EQ(written(tr::CrashForTest{}), "\"CrashForTest\"");
  EXPECT_EQ(written(tr::Translate{
                "ko", {"猫"}, {{"犬"}}, {{{"猫", "고양이"}}, SpeechLevel::Banmal, true}}),
            R"({"Translate":{"target":"ko","lines":["猫"],"context":[["犬"]],)"
            R"("hints":{"terms":[["猫","고양이"]],"tone":"banmal","strict":true}}})");
  // Empty values are written in full: empty lists, `null` for the tone and `false` for `strict`.
  // The reader could do without `context` and `hints`, but the writer does not shorten the
  // message.
  EXPECT_EQ(written(tr::Translate{"en", {}, {}, {}}),
            R"({"Translate":{"target":"en","lines":[],"context":[],)"
            R"("hints":{"terms":[],"tone":null,"strict":false}}})");

  records::EngineConfig c;
  c.pack_dir = "/p";
  c.runtime_path = "/r";
  c.threads = 8;
  c.spec = {"i", "v", "d", "n", "MIT", "m", "t", {}, {}};
  // The two files show both sides of one rule. The first has no mirrors and its key is dropped;
  // the second has one and the key appears. Absent instructions in the recipe are treated
  // differently: they stay in the text as `null`.
  c.spec.files = {{"a", "u", 5, "s", {}}, {"b", "u2", 6, "s2", {"m1"}}};
  // 4294967295 is the largest value an `eos` entry can have. The penalty `1.0f` must come out as
  // `1.0`, with its fraction, and not as `1`.
  c.spec.recipe = {"<",          "{text}", std::nullopt,     "{style}",
                   std::nullopt, ">",      {1, 4294967295u}, 1.0f};
  EXPECT_EQ(written(c),
            R"({"Configure":{"pack_dir":"/p","runtime_path":"/r","spec":{"id":"i","revision":"v",)"
            R"("dir":"d","name":"n","license":"MIT","model":"m","tokenizer":"t","files":[)"
            R"({"name":"a","url":"u","bytes":5,"sha256":"s"},)"
            R"({"name":"b","url":"u2","bytes":6,"sha256":"s2","mirrors":["m1"]}],)"
            R"("recipe":{"prefix":"<","instruction":"{text}","chinese_instruction":null,)"
            R"("style_instruction":"{style}","chinese_style_instruction":null,"suffix":">",)"
            R"("eos":[1,4294967295],"repetition_penalty":1.0}},"threads":8,"quiet":false,)"
            R"("dummy":false,"dummy_delay_ms":0}})");
  // The float nearest to 1.05 is about 1.04999995, so printing it after widening to double would
  // give a long tail of digits. The writer must give the shortest text that names the float. The
  // closing brace in the searched text makes sure no further digits follow `1.05`.
  c.spec.recipe.repetition_penalty = 1.05f;
  EXPECT_NE(written(c).find(R"("repetition_penalty":1.05})"), std::string::npos);
}

TEST(TranslateRequest, PathsThatAreNotUtf8AreNotWritten) {
  // Walks over the two path fields through pointers to members. The configuration is rebuilt on
  // each turn, so just one path is bad at a time and a check missing for either field is noticed.
  for (auto bad : {&records::EngineConfig::pack_dir, &records::EngineConfig::runtime_path}) {
    records::EngineConfig c = engine_config();
    // The byte 0xff does not occur in UTF-8 at all.
    c.*bad = "/p/\xff";
    auto body = serialize_translate_request(c);
    EXPECT_EQ(refusal(body), "path contains invalid UTF-8 characters");
  }
  PipeFixture pipe;
  records::EngineConfig c = engine_config();
  // These two bytes are an overlong encoding of `/`: their bit pattern looks like a two-byte
  // character, yet UTF-8 forbids it. A check that looks at lead and continuation bits alone would
  // let it through.
  c.pack_dir = "/p/\xc0\xaf";
  auto sent = pipe.run(write_translate_request(pipe.writer, c));
  ASSERT_FALSE(sent);
  // Over the channel the same refusal comes back as a worker error, which puts `worker JSON: ` in
  // front of the text.
  EXPECT_EQ(to_string(sent.error()), "worker JSON: path contains invalid UTF-8 characters");
  // Closing the writer gives the reader an end of input; with the pipe left open, the read would
  // have nothing to return. An end before any frame counts as success with an empty value, hence
  // the two separate checks below.
  pipe.writer.close();
  auto end = pipe.run(read_translate_request(pipe.reader));
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);  // nothing was written
}

TEST(TranslateRequest, AcceptedFormsAndDefaults) {
  // The thread count and the strings must match what `configure_body` writes, and the recipe what
  // `kRecipe` holds. The fields not set here stand for the defaults the reader has to supply.
  records::EngineConfig minimal;
  minimal.pack_dir = "/p";
  minimal.runtime_path = "/r";
  minimal.threads = 4;
  minimal.spec = {"i", "v", "d", "n", "MIT", "m", "t", {}, {}};
  minimal.spec.recipe = {"<", "{text}", std::nullopt, std::nullopt, std::nullopt, ">", {2}, 1.5f};
  // Expected for a penalty written as the integer `1`: the reader must take whole numbers for a
  // float field too.
  records::EngineConfig whole_penalty = minimal;
  whole_penalty.spec.recipe.repetition_penalty = 1.0f;
  records::EngineConfig big_threads = minimal;
  big_threads.threads = UINT64_MAX;

  struct Case {
    std::string body;
    TranslateRequest want;
  };
  // The cases go from requests to configurations. A variant's fields may come as an object in free
  // key order or as an array in declared order, and trailing fields with defaults may be missing:
  // `["ko",["a"]]` gives two of four. Unit values may be a bare name or a name with `null`.
  // Unknown keys are skipped with whatever they hold, even when repeated, as `note` is. The target
  // `KO` keeps its case, because the reader does not normalize it.
  const Case cases[] = {
      {R"({"Translate":{"target":"ko","lines":["a"]}})", tr::Translate{"ko", {"a"}, {}, {}}},
      {R"({"Translate":["ko",["a"]]})", tr::Translate{"ko", {"a"}, {}, {}}},
      {R"( {"Shutdown" : null} )", tr::Shutdown{}},
      {R"("Shutdown")", tr::Shutdown{}},
      {R"({"CrashForTest":null})", tr::CrashForTest{}},
      {"\"CrashForTest\"\n", tr::CrashForTest{}},
      {R"({"Translate":{"hints":{"tone":{"banmal":null}},"lines":[],"target":"KO"}})",
       tr::Translate{"KO", {}, {}, {{}, SpeechLevel::Banmal, false}}},
      {R"({"Translate":{"target":"zh","lines":[],"hints":{"note":{"x":[1]},"tone":"jondaetmal","note":2,"strict":true}}})",
       tr::Translate{"zh", {}, {}, {{}, SpeechLevel::Jondaetmal, true}}},
      {R"({"Translate":{"target":"en","lines":[],"hints":[[["a","b"]]]}})",
       tr::Translate{"en", {}, {}, {{{"a", "b"}}, std::nullopt, false}}},
      {R"({"Translate":{"target":"en","lines":[],"hints":{"tone":null}}})",
       tr::Translate{"en", {}, {}, {}}},
      {configure_body(kRecipe), minimal},
      {configure_body(
           R"({"prefix":"<","instruction":"{text}","chinese_instruction":null,"suffix":">","eos":[2],"repetition_penalty":1})"),
       whole_penalty},
      {configure_body(R"(["<","{text}",null,null,null,">",[2],1.5])"), minimal},
      {configure_body(kRecipe, "18446744073709551615"), big_threads},
  };
  testing::expect_each_reads(cases, parse_translate_request);
}

// The texts are part of what is tested, so rewording a message in the reader or changing the order
// of its checks breaks cases here.
TEST(TranslateRequest, Refusals) {
  struct Case {
    std::string body;
    const char* message;
  };
  // The reader stops at the first fault it meets, and several cases rest on that: the short file
  // entry inside `spec` is reported although `id` and other keys are missing as well. Numbers are
  // tried just past their range, such as 4294967296, one above the largest u32. A pair that is too
  // long gives `trailing characters`, one that is too short gives its length. A repeated known key
  // is refused, unlike a repeated unknown one, and tone names must match in case.
  const Case cases[] = {
      {R"("Translate")", "invalid type: unit variant, expected struct variant"},
      {R"("Configure")", "invalid type: unit variant, expected newtype variant"},
      {R"("Ping")",
       "unknown variant `Ping`, expected one of `Configure`, `Translate`, `Shutdown`, "
       "`CrashForTest`"},
      {R"({"Shutdown":null,"CrashForTest":null})", "expected value"},
      {R"({"Shutdown":false})", "invalid type: boolean `false`, expected unit"},
      {R"("Shutdown" "Shutdown")", "trailing characters"},
      {R"({"Translate":{"target":"ko","lines":[]}} {})", "trailing characters"},
      {R"(["Shutdown"])", "expected value"},
      {R"({"Translate":{"lines":["a"]}})", "missing field `target`"},
      {R"({"Translate":{"target":"ko"}})", "missing field `lines`"},
      {R"({"Translate":["ko"]})",
       "invalid length 1, expected struct variant Request::Translate with 4 elements"},
      {R"({"Translate":{"target":"ko","lines":[1]}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"Translate":{"target":"ko","lines":[],"hints":{"tone":"Banmal"}}})",
       "unknown variant `Banmal`, expected `banmal` or `jondaetmal`"},
      {R"({"Translate":{"target":"ko","lines":[],"hints":{"tone":{"banmal":1}}}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"Translate":{"target":"ko","lines":[],"hints":{"terms":[["a","b","c"]]}}})",
       "trailing characters"},
      {R"({"Translate":{"target":"ko","lines":[],"hints":{"terms":[["a"]]}}})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"Translate":{"target":"ko","lines":[],"hints":{"terms":[{"a":"b"}]}}})",
       "invalid type: map, expected a tuple of size 2"},
      {R"({"Translate":{"target":"ko","lines":[],"hints":{"strict":true,"strict":false}}})",
       "duplicate field `strict`"},
      {R"({"Translate":{"target":"ko","lines":[],"context":[["a"],"b"]}})",
       "invalid type: string \"b\", expected a sequence"},
      {configure_body(recipe_with_eos("[4294967296]")),
       "invalid value: integer `4294967296`, expected u32"},
      {configure_body(recipe_with_eos("[-1]")), "invalid value: integer `-1`, expected u32"},
      {configure_body(recipe_with_eos("[1.5]")),
       "invalid type: floating point `1.5`, expected u32"},
      {configure_body(kRecipe, "-1"), "invalid value: integer `-1`, expected usize"},
      {configure_body(kRecipe, "2.5"), "invalid type: floating point `2.5`, expected usize"},
      {configure_body(
           R"({"prefix":"<","instruction":"{text}","suffix":">","eos":[2],"repetition_penalty":null})"),
       "invalid type: null, expected f32"},
      {configure_body(R"({"prefix":"<","instruction":"{text}","eos":[2],"repetition_penalty":1})"),
       "missing field `suffix`"},
      {configure_body(R"(["<","{text}",null,null,null,">",[2]])"),
       "invalid length 7, expected struct Recipe with 8 elements"},
      {R"({"Configure":{"pack_dir":"/p","runtime_path":"/r","threads":1}})",
       "missing field `spec`"},
      {R"({"Configure":["/p","/r"]})",
       "invalid length 2, expected struct EngineConfig with 7 elements"},
      {R"({"Configure":{"pack_dir":"/p","runtime_path":"/r","threads":1,"spec":["i","v"]}})",
       "invalid length 2, expected struct PackSpec with 9 elements"},
      {R"({"Configure":{"pack_dir":"/p","runtime_path":"/r","threads":1,"spec":{"files":[["a","u",1]]}}})",
       "invalid length 3, expected struct PackFile with 5 elements"},
      {R"({"Configure":{"pack_dir":null,"runtime_path":"/r","threads":1}})",
       "invalid type: null, expected a string"},
  };
  testing::expect_each_refused(cases, parse_translate_request);
}

// Reads five values in a row from one reader. Each call must stop right behind its own value: one
// that read too far or too little would make the next call fail.
TEST(TranslateReaders, ReadExactlyOneValue) {
  json::Reader r(R"([["a","b"]] null "banmal" [["x"],[]] [0,4294967295] )");
  EXPECT_EQ(*read_term_pairs(r), (std::vector<records::TermPair>{{"a", "b"}}));
  // The star unwraps the result of the read; what remains is an optional. So `null` is a
  // successful read of no level, not an error.
  EXPECT_EQ(*read_speech_level_or_null(r), std::nullopt);
  EXPECT_EQ(*read_speech_level_or_null(r), SpeechLevel::Banmal);
  EXPECT_EQ(*read_string_list_list(r), (std::vector<std::vector<std::string>>{{"x"}, {}}));
  EXPECT_EQ(*read_u32_list(r), (std::vector<uint32_t>{0, 4294967295u}));

  // The same record in both its forms: an object with its keys reversed and no mirrors, which
  // gives an empty list, and an array with the five fields in declared order.
  json::Reader files(R"([{"sha256":"s","bytes":1,"url":"u","name":"n"},["m","v",2,"t",["w"]]])");
  EXPECT_EQ(*read_pack_files(files),
            (std::vector<records::PackFile>{{"n", "u", 1, "s", {}}, {"m", "v", 2, "t", {"w"}}}));
}

// Leaving out an empty list loses nothing only because the reader turns the missing key back into
// an empty list. Both halves are checked together here.
TEST(TranslateReaders, PackFileWithoutMirrorsWritesAndReadsTheSame) {
  const records::PackFile file{"model.gguf", "https://hub.example/m", 1133080448, "ab", {}};
  const std::string text = json::to_json(file);
  EXPECT_EQ(text.find("mirrors"), std::string::npos);
  // The reader takes a list of files, so the single object is wrapped in brackets first.
  const std::string list = "[" + text + "]";
  json::Reader r(list);
  EXPECT_EQ(*read_pack_files(r), std::vector{file});
}

TEST(TranslateResponse, EveryVariantReadsBackAsWritten) {
  const TranslateResponse responses[] = {
      ts::Ready{"hy-mt2@1", UINT64_MAX, true},
      ts::Ready{"", 0, false},
      ts::Translated{{"안녕", "", "\t\"x\""}, 0},
      ts::Translated{{}, UINT64_MAX},
      ts::Failed{"not_configured", "configure the model first"},
  };
  for (const auto& response : responses) {
    // Writing a reply yields the text directly, with no result to check, unlike writing a request,
    // which can be refused because of a path.
    const std::string body = serialize_translate_response(response);
    auto back = parse_translate_response(body);
    ASSERT_TRUE(back) << body << ": " << back.error().to_string();
    EXPECT_EQ(*back, response) << body;
  }
  EXPECT_EQ(serialize_translate_response(ts::Ready{"r", 8, false}),
            R"({"Ready":{"revision":"r","threads":8,"gpu":false}})");
  EXPECT_EQ(serialize_translate_response(ts::Translated{{"a"}, 12}),
            R"({"Translated":{"lines":["a"],"elapsed_ms":12}})");
  EXPECT_EQ(serialize_translate_response(ts::Failed{"c", "m"}),
            R"({"Failed":{"code":"c","message":"m"}})");
}

// Two requests are written before the first is read, so both wait in the pipe together and the
// reader must find where one frame ends and the next starts.
TEST(TranslateChannel, RequestAndReplyThroughAPipe) {
  PipeFixture pipe;
  ASSERT_TRUE(pipe.run(write_translate_request(pipe.writer, engine_config())));
  ASSERT_TRUE(pipe.run(write_translate_request(pipe.writer, tr::Shutdown{})));
  auto configure = pipe.run(read_translate_request(pipe.reader));
  // Two levels are checked: that the read worked, and that it brought a message and not the end of
  // input. The double star below needs both to hold.
  ASSERT_TRUE(configure && *configure);
  EXPECT_EQ(**configure, TranslateRequest{engine_config()});
  auto shutdown = pipe.run(read_translate_request(pipe.reader));
  ASSERT_TRUE(shutdown && *shutdown);
  EXPECT_EQ(**shutdown, TranslateRequest{tr::Shutdown{}});

  const TranslateResponse reply = ts::Translated{{"こんにちは"}, 3};
  ASSERT_TRUE(pipe.run(write_frame(pipe.writer, reply)));
  // The reply written before the close can still be read afterwards; only the read after it
  // reports the end.
  pipe.writer.close();
  auto got = pipe.run(read_translate_response(pipe.reader));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, reply);
  auto end = pipe.run(read_translate_response(pipe.reader));
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

}  // namespace
}  // namespace corvale::worker
