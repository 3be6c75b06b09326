// The media worker's requests: the parent's writer against
// parse_media_request, the reader's defaults and refusals, the segment list
// writer, and the media replies read back as written.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "json/json.h"
#include "pipe_fixture.h"
#include "records/media_response.h"
#include "request_test_support.h"
#include "worker/protocol/channel.h"
#include "worker/protocol/media_request.h"

namespace corvale::worker {
namespace {

using testing::refusal;
namespace mr = media_request;

// Requests are checked in both directions: samples are serialised through written(), and
// parse_media_request_body turns the text back into a request that must equal the original. Exact
// strings then fix the writer's output, while tables of bodies passed to expect_each_reads and
// expect_each_refused fix what the reader takes and which message it gives otherwise. The
// remaining tests stop the reader in the middle of a text, send a request through a pipe, write
// segment lists into an open object and read media replies back.
std::string written(const MediaRequest& request) {
  json::Writer w;
  auto ok = write_media_request(w, request);
  EXPECT_TRUE(ok) << ok.error().to_string();
  return w.take();
}

// The samples sit at the edges of their types: task ids at INT64_MIN and INT64_MAX, an index at
// UINT64_MAX, and path bytes 0x00 and 0xFF. An absent hint and an empty one are both listed
// because they must stay different values after a round trip.
std::vector<MediaRequest> every_request() {
  records::OcrDummy ocr_dummy;
  ocr_dummy.lines = {{"RJ01234567", 9100, {{{0, 0}, {10.5f, 0}, {10.5f, 4}, {0, 4}}}}};
  records::AsrDummy asr_dummy;
  // The second segment starts and ends at 1500, with empty text and no confidence, so a
  // zero-length segment has to survive unchanged.
  asr_dummy.segments = {{0, 1500, "こんにちは", 8000}, {1500, 1500, "", std::nullopt}};
  return {
      mr::Configure{records::OcrConfig{testing::ocr_model_config()}},
      mr::Configure{records::OcrConfig{ocr_dummy}},
      mr::Configure{records::AudioConfig{testing::whisper_config()}},
      mr::Configure{records::AudioConfig{asr_dummy}},
      mr::Ocr{-42, {0x2F, 0x00, 0xFF, 0xDC}, std::string(64, 'e')},
      mr::Ocr{INT64_MIN, {}, ""},
      mr::OpenAudio{7, {0x61, 0x00}, "d", "声優 \"名\""},
      mr::OpenAudio{INT64_MAX, {}, "d", std::nullopt},
      mr::OpenAudio{0, {}, "d", ""},
      mr::NextChunk{0, false, 0, 0},
      mr::NextChunk{UINT64_MAX, true, 8, 2},
      mr::Shutdown{},
      mr::CrashForTest{},
  };
}

// Both checks on the result matter: the ASSERT leaves the test before a refused read can be
// dereferenced, and the body is printed so that the failing sample can be told from the others.
TEST(MediaRequest, EveryVariantReadsBackAsWritten) {
  for (const MediaRequest& request : every_request()) {
    const std::string body = written(request);
    auto back = parse_media_request_body(body);
    ASSERT_TRUE(back) << body << ": " << back.error().to_string();
    EXPECT_EQ(*back, request) << body;
  }
}

// A round trip would still pass if writer and reader shared a wrong key, so the text itself is
// fixed here. Variants without fields are bare strings; the others are objects whose single key is
// the variant name. Path bytes are written as numbers, 0 and 255 becoming [0,255].
TEST(MediaRequest, ExactFormsOfTheParent) {
  EXPECT_EQ(written(mr::Shutdown{}), "\"Shutdown\"");
  EXPECT_EQ(written(mr::CrashForTest{}), "\"CrashForTest\"");
  EXPECT_EQ(written(mr::Ocr{-1, {0, 255}, "d"}),
            R"({"Ocr":{"task_id":-1,"path":[0,255],"config_digest":"d"}})");
  // An absent hint is written as null, not left out, although the reader accepts both.
  EXPECT_EQ(written(mr::OpenAudio{1, {}, "d", std::nullopt}),
            R"({"OpenAudio":{"task_id":1,"path":[],"config_digest":"d","hint":null}})");
  EXPECT_EQ(written(mr::NextChunk{3, true, 0, 0}),
            R"({"NextChunk":{"index":3,"skip_committed":true,"threads":0,"parallel":0}})");
  records::AsrDummy dummy;
  EXPECT_EQ(written(mr::Configure{records::AudioConfig{dummy}}),
            R"({"Configure":{"config":{"Audio":{"asr":{"Dummy":{"segments":[]}}}}}})");
}

// Model paths inside a configuration are JSON strings and must be valid UTF-8, while the paths of
// Ocr and OpenAudio are byte lists and can hold any byte.
TEST(MediaRequest, ModelPathsThatAreNotUtf8AreNotWritten) {
  auto ocr = testing::ocr_model_config();
  // 0x80 is a continuation byte with no lead byte before it.
  ocr.dictionary_path = "/m/\x80";
  auto whisper = testing::whisper_config();
  // 0xC0 0xAF is an overlong encoding of '/'. It has the shape of a two-byte sequence, so a check
  // of lead and continuation bits alone would let it through.
  whisper.model_path = "/m/\xc0\xaf";
  for (const MediaRequest& request : {MediaRequest{mr::Configure{records::OcrConfig{ocr}}},
                                      MediaRequest{mr::Configure{records::AudioConfig{whisper}}}}) {
    json::Writer w;
    auto ok = write_media_request(w, request);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().message, "path contains invalid UTF-8 characters");
    // A refused write must leave nothing in the writer, or a caller could send half a body.
    EXPECT_EQ(w.str(), "");
  }
}

// The reader takes more forms than the parent writes: null as the content of a fieldless variant,
// whitespace, fields in any order, unknown fields, and arrays that give the fields by position.
// Left-out trailing fields get defaults: [4,true,3] gives index 4, skip_committed true and threads
// 3, and parallel stays 0.
TEST(MediaRequest, AcceptedForms) {
  struct Case {
    const char* body;
    MediaRequest want;
  };
  // In the Ocr case the unknown key comes first and holds nested arrays and objects, so the reader
  // has to skip it whole to find task_id. That id is INT64_MAX; one more is refused in the next
  // test.
  const Case cases[] = {
      {R"({"Shutdown":null})", mr::Shutdown{}},
      {R"( {"CrashForTest" : null} )", mr::CrashForTest{}},
      {R"({"NextChunk":{"index":4,"skip_committed":false}})", mr::NextChunk{4, false, 0, 0}},
      {R"({"NextChunk":[4,true]})", mr::NextChunk{4, true, 0, 0}},
      {R"({"NextChunk":[4,true,3]})", mr::NextChunk{4, true, 3, 0}},
      {R"({"OpenAudio":{"task_id":1,"path":[],"config_digest":"d"}})",
       mr::OpenAudio{1, {}, "d", std::nullopt}},
      {R"({"OpenAudio":{"hint":null,"config_digest":"d","path":[1],"task_id":-1}})",
       mr::OpenAudio{-1, {1}, "d", std::nullopt}},
      {R"({"OpenAudio":[1,[],"d"]})", mr::OpenAudio{1, {}, "d", std::nullopt}},
      {R"({"Ocr":{"extra":[[{"a":[1,{"b":null}]}]],"task_id":9223372036854775807,"path":[],)"
       R"("config_digest":"d","extra2":"x"}})",
       mr::Ocr{INT64_MAX, {}, "d"}},
  };
  testing::expect_each_reads(cases, parse_media_request_body);
}

// The messages separate a wrong type from a number out of range: for index, "1" is an invalid type
// and -1 an invalid value. A number with a fraction or an exponent counts as floating point even
// when it is whole, so 1.0 and 1e3 are refused for integer fields.
TEST(MediaRequest, Refusals) {
  struct Case {
    const char* body;
    const char* message;
  };
  // An array must reach the last field without a default: [1] stops before skip_committed and is
  // refused, although the message names all 4 elements. A fifth element after the four of
  // OpenAudio is refused too. After one variant the object has to close, so a second key fails
  // even if its name is known.
  const Case cases[] = {
      {R"("Ocr")", "invalid type: unit variant, expected struct variant"},
      {R"("Ping")",
       "unknown variant `Ping`, expected one of `Configure`, `Ocr`, `OpenAudio`, `NextChunk`, "
       "`Shutdown`, `CrashForTest`"},
      {R"({"Shutdown":0})", "invalid type: integer `0`, expected unit"},
      {R"({"Ocr":"x"})", "invalid type: string \"x\", expected struct variant MediaRequest::Ocr"},
      {R"({"NextChunk":{"index":1}})", "missing field `skip_committed`"},
      {R"({"NextChunk":{"index":-1,"skip_committed":true}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"NextChunk":{"index":"1","skip_committed":true}})",
       "invalid type: string \"1\", expected u64"},
      {R"({"NextChunk":{"index":1,"skip_committed":true,"threads":1.0}})",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"NextChunk":{"index":1,"skip_committed":1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"NextChunk":[1]})",
       "invalid length 1, expected struct variant MediaRequest::NextChunk with 4 elements"},
      {R"({"OpenAudio":{"task_id":1,"path":[],"config_digest":"d","hint":"a","hint":"b"}})",
       "duplicate field `hint`"},
      {R"({"OpenAudio":{"task_id":1,"path":[],"config_digest":"d","hint":5}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"OpenAudio":[1,[],"d",null,"extra"]})", "trailing characters"},
      {R"({"Ocr":{"task_id":9223372036854775808,"path":[],"config_digest":"d"}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"Ocr":{"task_id":1e3,"path":[],"config_digest":"d"}})",
       "invalid type: floating point `1000.0`, expected i64"},
      {R"({"Ocr":{"task_id":1,"path":[256],"config_digest":"d"}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"Ocr":{"task_id":1,"path":[-1],"config_digest":"d"}})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"Ocr":{"task_id":1,"path":[1.0],"config_digest":"d"}})",
       "invalid type: floating point `1.0`, expected u8"},
      {R"({"Ocr":{"task_id":1,"path":"/a","config_digest":"d"}})",
       "invalid type: string \"/a\", expected a sequence"},
      {R"({"Ocr":{"task_id":1,"path":[]}})", "missing field `config_digest`"},
      {R"({"Shutdown":null,"Ocr":null})", "expected value"},
      {R"({"Shutdown":null)", "EOF while parsing an object"},
      {R"({})", "expected value"},
      {R"({"Configure":{"config":"Audio"}})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"Configure":{"config":{"Video":{}}}})",
       "unknown variant `Video`, expected `Ocr` or `Audio`"},
  };
  testing::expect_each_refused(cases, parse_media_request_body);
}

TEST(MediaRequest, NestingIsLimitedTo128Levels) {
  // The envelope and the field object are two levels; the skipped value
  // brings the total to 128, then to 129.
  for (int extra : {126, 127}) {
    // The brackets are balanced and the key is unknown, so depth is the only possible reason for a
    // refusal, and skipped values are shown to count towards it.
    const std::string body = R"({"NextChunk":{"index":1,"skip_committed":true,"x":)" +
                             std::string(extra, '[') + std::string(extra, ']') + "}}";
    auto got = parse_media_request_body(body);
    // refusal() gives "" for a successful read, so one comparison covers both depths.
    EXPECT_EQ(refusal(got), extra == 126 ? "" : "recursion limit exceeded") << extra;
  }
}

TEST(MediaRequest, ReaderConsumesExactlyTheValue) {
  json::Reader r(R"("Shutdown" ,rest)");
  auto got = parse_media_request(r);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, MediaRequest{mr::Shutdown{}});
  // The quoted word is 8 letters and 2 quotes, so offset 10 lies directly after the closing quote.
  // The space, the comma and the rest are left for the caller.
  EXPECT_EQ(r.offset(), 10u);
}

// Each run() finishes one awaitable before the next starts, so the whole frame waits in the pipe
// until it is read. This works because the frame is small enough for the pipe's buffer.
TEST(MediaChannel, RequestThroughAPipe) {
  PipeFixture pipe;
  const MediaRequest request = mr::OpenAudio{-2, {0, 1, 2}, "d", "hint"};
  ASSERT_TRUE(pipe.run(write_media_request(pipe.writer, request)));
  pipe.writer.close();
  auto got = pipe.run(read_media_request(pipe.reader));
  ASSERT_TRUE(got);
  // The outer result holds an error, and the inner optional is empty at the end of the stream;
  // both are checked before the double dereference.
  ASSERT_TRUE(*got);
  EXPECT_EQ(**got, request);
}

// write_transcript_segments writes the key as well as the array, so it has to be called inside an
// open object. An empty list still produces its key with [], and a missing confidence becomes
// null.
TEST(TranscriptSegments, WrittenAsAFieldOfTheReply) {
  json::Writer w;
  w.begin_object();
  w.key("index");
  w.write_u64(0);
  write_transcript_segments(w, "speech", {});
  write_transcript_segments(w, "overlap_tail",
                            {{10, 20, "a\"b", std::nullopt}, {20, 30, "c", 10000}});
  w.end_object();
  EXPECT_EQ(
      w.str(),
      R"({"index":0,"speech":[],"overlap_tail":[{"start_ms":10,"end_ms":20,"text":"a\"b",)"
      R"("confidence_bp":null},{"start_ms":20,"end_ms":30,"text":"c","confidence_bp":10000}]})");
}

TEST(MediaResponse, EveryVariantReadsBackAsWritten) {
  records::ProcessorInfo processor;
  processor.id = "asr";
  records::ChunkResult chunk;
  chunk.index = 3;
  chunk.end_ms = 30000;
  // This differs from end_ms, so a writer or reader that swapped the two fields would fail the
  // comparison.
  chunk.owned_end_ms = 28000;
  chunk.is_last = true;
  chunk.speech = {{0, 100, "x", std::nullopt}};
  chunk.acoustic.mean_pitch_hz = 180.5f;
  chunk.activity = {{0, 100}};
  // UINT64_MAX and INT64_MIN have to travel as integers. A reader going through double could not
  // hold UINT64_MAX exactly, since doubles represent every integer only up to 2^53.
  const records::MediaResponse responses[] = {
      records::media::Ready{processor},  records::media::OcrDone{-1, {{"t", 1, {}}}, 5},
      records::media::OcrDone{0, {}, 0}, records::media::AudioOpened{INT64_MIN},
      records::media::Chunk{7, chunk},   records::media::Skipped{7, UINT64_MAX},
      records::media::Eof{7, 0},         records::media::Failed{"decode_failed", "bad file"},
  };
  for (const auto& response : responses) {
    auto body = records::write_media_response(response);
    ASSERT_TRUE(body);
    auto back = records::parse_media_response(*body);
    ASSERT_TRUE(back) << *body;
    EXPECT_EQ(*back, response) << *body;
  }
}

}  // namespace
}  // namespace corvale::worker
