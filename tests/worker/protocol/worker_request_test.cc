// The image-tagging worker's requests: the parent's writer against the
// worker's reader, the refusals of the reader, the choice between the text
// and the path-blob form of a file, and one request through a real pipe.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "json/json.h"
#include "pipe_fixture.h"
#include "records/worker_response.h"
#include "request_test_support.h"
#include "scan/path_blob.h"
#include "worker/protocol/channel.h"
#include "worker/protocol/worker_request.h"

namespace corvale::worker {
namespace {

using testing::refusal;
namespace vr = vision_request;

// Samples for the round trip, with task ids at both ends of the 64-bit range, at zero and below
// it. The native path holds a zero byte and bytes above 0x7F, which must survive unchanged, and
// the text path holds quotes that need escaping. Empty paths, digests and tag names are legal at
// this level.
std::vector<WorkerRequest> every_request() {
  records::DummyConfig dummy;
  dummy.tags = {{"cat", 9000}, {"", 0}};
  dummy.delay_ms = 250;
  return {
      vr::Ping{},
      vr::Configure{testing::model_config()},
      vr::Configure{dummy},
      vr::RunVisionTagging{-7, "/lib/RJ01234567/cover \"1\".jpg", std::string(64, 'f')},
      vr::RunVisionTagging{INT64_MIN, "", ""},
      vr::RunVisionTaggingNative{INT64_MAX, {0x2F, 0x00, 0x80, 0xDC}, "d"},
      vr::RunVisionTaggingNative{0, {}, "d"},
      vr::Shutdown{},
      vr::CrashForTest{-1},
  };
}

TEST(WorkerRequest, EveryVariantReadsBackAsWritten) {
  for (const WorkerRequest& request : every_request()) {
    auto body = serialize_worker_request(request);
    // ASSERT ends the test on the first request that cannot be written, before `*body` is used.
    ASSERT_TRUE(body) << body.error().to_string();
    auto back = parse_worker_request(*body);
    ASSERT_TRUE(back) << *body << ": " << back.error().to_string();
    EXPECT_EQ(*back, request) << *body;
  }
}

// Fixes the written text itself, which a round trip cannot do, since writer and reader could drift
// together.
TEST(WorkerRequest, ExactFormsOfTheParent) {
  EXPECT_EQ(*serialize_worker_request(vr::Ping{}), "\"Ping\"");
  EXPECT_EQ(*serialize_worker_request(vr::Shutdown{}), "\"Shutdown\"");
  EXPECT_EQ(*serialize_worker_request(vr::RunVisionTagging{-5, "/a", "d"}),
            R"({"RunVisionTagging":{"task_id":-5,"file_path":"/a","config_digest":"d"}})");
  // The native path travels as an array of numbers, one for each byte, because a JSON string could
  // not hold arbitrary bytes.
  EXPECT_EQ(*serialize_worker_request(vr::RunVisionTaggingNative{3, {47, 0}, "d"}),
            R"({"RunVisionTaggingNative":{"task_id":3,"native_path":[47,0],"config_digest":"d"}})");
  EXPECT_EQ(*serialize_worker_request(vr::CrashForTest{9}), R"({"CrashForTest":{"task_id":9}})");
  records::DummyConfig dummy;
  dummy.tags = {{"a", 1}};
  // A tag is written as an array of name and score, not as an object, and the delay appears even
  // when it is zero.
  EXPECT_EQ(*serialize_worker_request(vr::Configure{dummy}),
            R"({"Configure":{"config":{"Dummy":{"tags":[["a",1]],"delay_ms":0}}}})");
}

// Covers a path inside the model configuration and the path of a tagging request, as both are
// written as JSON strings.
TEST(WorkerRequest, PathsThatAreNotUtf8AreNotWritten) {
  auto model = testing::model_config();
  model.tags_path = "/m/\xff.csv";
  EXPECT_EQ(refusal(serialize_worker_request(vr::Configure{model})),
            "path contains invalid UTF-8 characters");
  // 0xC3 starts a two-byte character, but the text ends there, so this tests a sequence that is
  // cut off and not a byte that is wrong by itself.
  EXPECT_EQ(refusal(serialize_worker_request(vr::RunVisionTagging{1, "/a\xc3", "d"})),
            "path contains invalid UTF-8 characters");
}

// Valid UTF-8 takes the text form, even outside ASCII; anything else takes the blob form. Thus no
// file name is refused for its encoding on this way.
TEST(WorkerRequest, FileNamesThatAreNotUtf8GoAsPathBlobs) {
  const std::string text_path = "/lib/夏/cover.jpg";
  auto text = vision_tagging_request(4, text_path, "d");
  ASSERT_TRUE(std::holds_alternative<vr::RunVisionTagging>(text));
  EXPECT_EQ(std::get<vr::RunVisionTagging>(text).file_path, text_path);

  // 0x83 is a continuation byte in UTF-8 and cannot begin a character, so the name fails the check
  // at its first byte after the directory.
  const std::string native = "/lib/\x83\x65\x83\x58\x83\x67.jpg";  // Shift_JIS bytes
  auto blob = vision_tagging_request(4, native, "d");
  ASSERT_TRUE(std::holds_alternative<vr::RunVisionTaggingNative>(blob));
  const auto& bytes = std::get<vr::RunVisionTaggingNative>(blob).native_path;
  EXPECT_EQ(bytes.size() % 2, 0u);
  // Decoding must return the original name byte for byte; otherwise the worker would look for a
  // different file. The length is checked first, as the blob must have an even number of bytes.
  auto decoded = scan::decode_path_blob(std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, native);
  auto back = parse_worker_request(*serialize_worker_request(blob));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, blob);
}

TEST(WorkerRequest, AcceptedForms) {
  struct Case {
    const char* body;
    WorkerRequest want;
  };
  // The ids reach the exact ends of the signed 64-bit range: 9223372036854775807 and
  // -9223372036854775808 are both read. Unknown keys are skipped together with nested content, as
  // with `x`, and an empty native path is not refused by the reader.
  const Case cases[] = {
      {R"( {"Ping":null} )", vr::Ping{}},
      {R"({"Shutdown" : null})", vr::Shutdown{}},
      {R"({"RunVisionTagging":{"config_digest":"d","x":[{"y":[]}],"file_path":"/a","task_id":9223372036854775807}})",
       vr::RunVisionTagging{INT64_MAX, "/a", "d"}},
      {R"({"RunVisionTagging":[-1,"/a","d"]})", vr::RunVisionTagging{-1, "/a", "d"}},
      {R"({"RunVisionTaggingNative":{"task_id":1,"native_path":[],"config_digest":""}})",
       vr::RunVisionTaggingNative{1, {}, ""}},
      {R"({"CrashForTest":{"task_id":-9223372036854775808}})", vr::CrashForTest{INT64_MIN}},
  };
  testing::expect_each_reads(cases, parse_worker_request);
}

TEST(WorkerRequest, Refusals) {
  struct Case {
    const char* body;
    const char* message;
  };
  // Limits are tried one step outside: 9223372036854775808 for an i64 and 256 for a byte. Integers
  // must be written as such, so `7.0` is refused although its value is whole, and so is the string
  // `"7"`. An object with two variants fails at the comma, where the closing brace should be. No
  // field of a tagging request has a default, so two of three elements are too few.
  const Case cases[] = {
      {R"("CrashForTest")", "invalid type: unit variant, expected struct variant"},
      {R"("RunVisionTagging")", "invalid type: unit variant, expected struct variant"},
      {R"("Pong")",
       "unknown variant `Pong`, expected one of `Ping`, `Configure`, `RunVisionTagging`, "
       "`RunVisionTaggingNative`, `Shutdown`, `CrashForTest`"},
      {R"({"Shutdown":true})", "invalid type: boolean `true`, expected unit"},
      {R"({"Ping":null,"Shutdown":null})", "expected value"},
      {R"({"CrashForTest":{"task_id":9223372036854775808}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"CrashForTest":{"task_id":7.0}})", "invalid type: floating point `7.0`, expected i64"},
      {R"({"CrashForTest":{"task_id":"7"}})", "invalid type: string \"7\", expected i64"},
      {R"({"CrashForTest":{}})", "missing field `task_id`"},
      {R"({"RunVisionTagging":{"task_id":1,"file_path":"/a"}})", "missing field `config_digest`"},
      {R"({"RunVisionTagging":{"task_id":1,"task_id":2,"file_path":"/a","config_digest":"d"}})",
       "duplicate field `task_id`"},
      {R"({"RunVisionTagging":{"task_id":1,"file_path":null,"config_digest":"d"}})",
       "invalid type: null, expected a string"},
      {R"({"RunVisionTagging":[1,"/a"]})",
       "invalid length 2, expected struct variant WorkerRequest::RunVisionTagging with 3 "
       "elements"},
      {R"({"RunVisionTaggingNative":{"task_id":1,"native_path":[256],"config_digest":"d"}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"Configure":{"config":"Onnx"}})",
       "invalid type: unit variant, expected newtype variant"},
      {R"("Ping" "Ping")", "trailing characters"},
      {"", "EOF while parsing a value"},
  };
  testing::expect_each_refused(cases, parse_worker_request);
}

// The body leaves out provider, channel order and thresholds, and the reader must fill them in.
TEST(WorkerRequest, ConfigurationIsReadByTheTaggerRules) {
  auto got = parse_worker_request(
      R"({"Configure":{"config":{"Onnx":{"model_path":"m","tags_path":"t","runtime_path":"r",)"
      R"("model_sha256":"a","tags_sha256":"b","model_revision":"v","license_spdx":"MIT"}}}})");
  ASSERT_TRUE(got) << got.error().to_string();
  const auto& config = std::get<vr::Configure>(*got).config;
  // `std::get` throws if the configuration was read as the other alternative, and gtest reports
  // that as a failure.
  const auto& model = std::get<records::ModelConfig>(config);
  EXPECT_EQ(model.provider, records::ExecutionProvider::Cpu);
  EXPECT_EQ(model.channel_order, records::ChannelOrder::Bgr);
  EXPECT_EQ(model.thresholds, records::Thresholds{});
}

// The frame stays readable after the writer is closed, and the second read then finds the end,
// which is an empty value and not an error.
TEST(WorkerChannel, RequestsAndRepliesThroughAPipe) {
  PipeFixture pipe;
  const WorkerRequest request = vr::RunVisionTaggingNative{-3, {1, 2}, "d"};
  auto sent = pipe.run(write_worker_request(pipe.writer, request));
  ASSERT_TRUE(sent);
  pipe.writer.close();
  auto got = pipe.run(read_worker_request(pipe.reader));
  ASSERT_TRUE(got);
  // The outer result says the read worked, the inner optional says a request arrived; `**got` is
  // valid only after both.
  ASSERT_TRUE(*got);
  EXPECT_EQ(**got, request);
  auto end = pipe.run(read_worker_request(pipe.reader));
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

TEST(WorkerChannel, UnwritableRequestIsAJsonErrorAndSendsNothing) {
  PipeFixture pipe;
  auto model = testing::model_config();
  // 0xFE cannot occur in UTF-8, so the request fails while it is turned into JSON.
  model.model_path = "\xfe";
  auto sent = pipe.run(write_worker_request(pipe.writer, vr::Configure{model}));
  ASSERT_FALSE(sent);
  EXPECT_EQ(to_string(sent.error()), "worker JSON: path contains invalid UTF-8 characters");
  pipe.writer.close();
  // The reader meets the end of input and no message, which shows that the refusal came before
  // anything was put into the pipe.
  auto end = pipe.run(read_worker_request(pipe.reader));
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

TEST(WorkerResponse, EveryVariantReadsBackAsWritten) {
  records::ProcessorInfo processor;
  processor.id = "p";
  processor.artifact_sha256 = "s";
  // Holds success with and without tags, failures with and without a message, and task ids at the
  // ends of their range.
  const records::WorkerResponse responses[] = {
      records::vision::Pong{},
      records::vision::Configured{processor},
      records::vision::InitializationFailed{"model_missing", "no file"},
      records::vision::TaggingSuccess{-1, {{"a", 1}, {"b", 10000}}, 0},
      records::vision::TaggingSuccess{INT64_MAX, {}, 12},
      records::vision::TaskFailed{INT64_MIN, "config_mismatch", ""},
  };
  for (const auto& response : responses) {
    const std::string body = records::write_worker_response(response);
    auto back = records::parse_worker_response(body);
    ASSERT_TRUE(back) << body;
    EXPECT_EQ(*back, response) << body;
  }
}

}  // namespace
}  // namespace corvale::worker
