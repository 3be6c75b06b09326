// The semantic worker's messages: requests as the parent writes them and the
// worker reads them, and the parent's reading of the replies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pipe_fixture.h"
#include "request_test_support.h"
#include "scan/path_blob.h"
#include "worker/protocol/channel.h"
#include "worker/protocol/semantic_messages.h"

namespace corvale::worker {
namespace {

using testing::refusal;
namespace sq = semantic_request;
namespace sr = semantic_response;

// Semantic requests and responses are serialised, parsed and compared, with exact strings for the
// forms both sides must agree on. Image paths are built by blob_of and travel as byte lists, while
// the paths of the configuration are JSON strings. The reading tables cover other spellings and
// refusals of responses, and the channel tests send frames through a pipe, including a reply that
// can be written but not read.
records::semantic::Config semantic_config() {
  return {"/m/vision.onnx",
          "/m/text.onnx",
          "/m/tokenizer.json",
          "/rt/libonnxruntime.so",
          "va",
          "ta",
          "ka",
          "clip-v2",
          "MIT"};
}

// The blob holds two bytes per UTF-16 code unit, low byte first. For "/\xff" the slash is 47, 0
// and the invalid byte 0xFF becomes the unit 0xDCFF, giving 255, 220.
std::vector<uint8_t> blob_of(std::string_view native_path) {
  const std::string blob = scan::encode_path_blob(native_path);
  return {blob.begin(), blob.end()};
}

// A failed write is reported here and gives "", which the caller's parse or comparison then fails
// on as well; the error is never dereferenced as a body.
std::string written(const SemanticRequest& request) {
  auto body = serialize_semantic_request(request);
  EXPECT_TRUE(body) << body.error().to_string();
  return body ? *body : std::string();
}

// The empty blob and the empty text must come back as Image and Text with empty contents, and not
// be refused or mistaken for the fieldless Labels.
TEST(SemanticRequest, EveryVariantReadsBackAsWritten) {
  const SemanticRequest requests[] = {
      sq::Configure{semantic_config()},
      sq::Image{blob_of("/lib/表紙.jpg")},
      sq::Image{blob_of("/lib/\xff\xfe.png")},  // a name that is not UTF-8
      sq::Image{{}},
      sq::Text{"夜の海 \"quoted\"\n"},
      sq::Text{""},
      sq::Labels{},
  };
  for (const auto& request : requests) {
    const std::string body = written(request);
    auto back = parse_semantic_request(body);
    ASSERT_TRUE(back) << body << ": " << back.error().to_string();
    EXPECT_EQ(*back, request) << body;
  }
}

TEST(SemanticRequest, ExactForms) {
  EXPECT_EQ(written(sq::Labels{}), "\"Labels\"");
  EXPECT_EQ(written(sq::Text{"a"}), R"({"Text":"a"})");
  // A lone surrogate (a byte that is not UTF-8 in the name) travels as its
  // two blob bytes, unchanged.
  EXPECT_EQ(written(sq::Image{blob_of("/\xff")}), R"({"Image":[47,0,255,220]})");
  EXPECT_EQ(written(sq::Configure{semantic_config()}),
            R"({"Configure":{"vision_path":"/m/vision.onnx","text_path":"/m/text.onnx",)"
            R"("tokenizer_path":"/m/tokenizer.json","runtime_path":"/rt/libonnxruntime.so",)"
            R"("vision_sha256":"va","text_sha256":"ta","tokenizer_sha256":"ka",)"
            R"("revision":"clip-v2","license_spdx":"MIT"}})");
}

TEST(SemanticRequest, ConfigurationRules) {
  auto config = semantic_config();
  // A lone continuation byte makes the path invalid UTF-8. It is refused here because this path is
  // written as a string, while an Image path with such bytes is accepted as a blob.
  config.tokenizer_path = "/m/\x80";
  EXPECT_EQ(refusal(serialize_semantic_request(sq::Configure{config})),
            "path contains invalid UTF-8 characters");

  // The worker skips keys the configuration does not have and needs all nine.
  auto skipped = parse_semantic_request(
      R"({"Configure":{"extra":1,"vision_path":"v","text_path":"t","tokenizer_path":"k",)"
      R"("runtime_path":"r","vision_sha256":"1","text_sha256":"2","tokenizer_sha256":"3",)"
      R"("revision":"x","license_spdx":"MIT"}})");
  ASSERT_TRUE(skipped) << skipped.error().to_string();
  EXPECT_EQ(std::get<sq::Configure>(*skipped).config.revision, "x");
  // Eight fields are missing, but the message names just one: the first absent field in the order
  // in which they are written.
  EXPECT_EQ(refusal(parse_semantic_request(R"({"Configure":{"vision_path":"v"}})")),
            "missing field `text_path`");
}

// The floats include the largest finite value and numbers with no exact binary form, so the
// written digits must lead back to the same float.
TEST(SemanticResponse, EveryVariantReadsBackAsWritten) {
  const SemanticResponse responses[] = {
      sr::Ready{},
      sr::Vector{{0.25f, -1.0f, 1e-7f, std::numeric_limits<float>::max(), 0.1f}},
      sr::Vector{{}},
      sr::Error{"model not initialized"},
  };
  for (const auto& response : responses) {
    const std::string body = serialize_semantic_response(response);
    auto back = parse_semantic_response(body);
    ASSERT_TRUE(back) << body << ": " << back.error().to_string();
    EXPECT_EQ(*back, response) << body;
  }
  // The sign of -0.0 needs a check on the text, because -0.0 and 0.0 compare equal and a round
  // trip would not show its loss.
  EXPECT_EQ(serialize_semantic_response(sr::Vector{{1.0f, 0.1f, -0.0f}}),
            R"({"Vector":[1.0,0.1,-0.0]})");
}

TEST(SemanticResponse, ReadingRules) {
  struct Accepted {
    const char* body;
    SemanticResponse want;
  };
  // Vector elements may be integers or use an exponent, so 3e2 reads as 300.0, unlike the integer
  // fields of media requests.
  const Accepted accepted[] = {
      {"\"Ready\"", sr::Ready{}},
      {R"( {"Ready" : null} )", sr::Ready{}},
      {R"({"Vector":[1,-2.5,3e2]})", sr::Vector{{1.0f, -2.5f, 300.0f}}},
      {R"({"Error":"boom"})", sr::Error{"boom"}},
  };
  testing::expect_each_reads(accepted, parse_semantic_response);

  struct Refused {
    const char* body;
    const char* message;
  };
  // A null element is refused and not taken as zero or NaN. Ready may be a bare string or hold
  // null, but no other content.
  const Refused refused[] = {
      {"\"Vector\"", "invalid type: unit variant, expected newtype variant"},
      {"\"Error\"", "invalid type: unit variant, expected newtype variant"},
      {"\"Pong\"", "unknown variant `Pong`, expected one of `Ready`, `Vector`, `Error`"},
      {R"({"Vector":[0.5,null]})", "invalid type: null, expected f32"},
      {R"({"Vector":[0.5,"1"]})", "invalid type: string \"1\", expected f32"},
      {R"({"Vector":[],"Error":"e"})", "expected value"},
      {R"({"Ready":true})", "invalid type: boolean `true`, expected unit"},
      {R"({"Error":"e")", "EOF while parsing an object"},
      {"[]", "expected value"},
      {R"("Ready" x)", "trailing characters"},
  };
  testing::expect_each_refused(refused, parse_semantic_response);
}

// NaN has no JSON form, yet writing the frame succeeds; the parent learns of the bad value only
// when it parses the body.
TEST(SemanticChannel, NonFiniteValueReachesTheParentAsARefusal) {
  PipeFixture pipe;
  const SemanticResponse reply = sr::Vector{{0.5f, std::nanf("")}};
  ASSERT_TRUE(pipe.run(write_frame(pipe.writer, reply)));
  ASSERT_TRUE(pipe.run(write_frame(pipe.writer, SemanticResponse{sr::Ready{}})));
  auto refused = pipe.run(read_semantic_response(pipe.reader));
  ASSERT_FALSE(refused);
  // The error is of the Json kind: the frame itself arrived whole and only its content was
  // refused, which is why the stream can still be used.
  EXPECT_TRUE(std::holds_alternative<worker_error::Json>(refused.error()));
  auto next = pipe.run(read_semantic_response(pipe.reader));  // the bad frame was consumed
  ASSERT_TRUE(next && *next);
  EXPECT_EQ(**next, SemanticResponse{sr::Ready{}});
}

TEST(SemanticChannel, RequestThroughAPipe) {
  PipeFixture pipe;
  // 0xC0 never occurs in valid UTF-8, so this name reaches the worker intact only as blob bytes.
  const SemanticRequest request = sq::Image{blob_of("/a/\xc0")};
  ASSERT_TRUE(pipe.run(write_semantic_request(pipe.writer, request)));
  pipe.writer.close();
  auto got = pipe.run(read_semantic_request(pipe.reader));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, request);
}

}  // namespace
}  // namespace corvale::worker
