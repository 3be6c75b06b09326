// The preview worker's messages: the request as the worker reads it and the
// replies as it writes them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pipe_fixture.h"
#include "request_test_support.h"
#include "worker/protocol/channel.h"
#include "worker/protocol/preview_messages.h"

namespace corvale::worker {
namespace {

namespace pq = preview_request;
namespace pr = preview_response;

// Preview requests and responses are serialised, parsed and compared with the originals, and a few
// exact strings fix the text that the round trips alone would not. Tables passed to the shared
// helpers cover the other request forms the reader takes or refuses. The last test sends a request
// and then a reply over one pipe and reads on to its end.
TEST(PreviewRequest, EveryVariantReadsBackAsWritten) {
  const PreviewRequest requests[] = {
      pq::Thumbnail{{0x2F, 0x00, 0x80, 0xDC}},
      pq::Thumbnail{{}},
      pq::Waveform{{0x61, 0x00}},
  };
  for (const auto& request : requests) {
    const std::string body = serialize_preview_request(request);
    auto back = parse_preview_request(body);
    ASSERT_TRUE(back) << body << ": " << back.error().to_string();
    EXPECT_EQ(*back, request) << body;
  }
  EXPECT_EQ(serialize_preview_request(pq::Waveform{{97, 0}}), R"({"Waveform":{"path":[97,0]}})");
}

TEST(PreviewRequest, ReadingRules) {
  struct Accepted {
    const char* body;
    PreviewRequest want;
  };
  // The unknown key size comes before path and must be skipped with its nested value. In [[7]] the
  // outer array lists the variant's fields by position and the inner one is the path, so the path
  // is the single byte 7.
  const Accepted accepted[] = {
      {R"({"Thumbnail":{"size":[1,{"a":null}],"path":[1,255]}})", pq::Thumbnail{{1, 255}}},
      {R"( {"Waveform" : {"path":[]}} )", pq::Waveform{{}}},
      {R"({"Waveform":[[7]]})", pq::Waveform{{7}}},
  };
  testing::expect_each_reads(accepted, parse_preview_request);

  struct Refused {
    const char* body;
    const char* message;
  };
  // The byte 255 is accepted above and 256 is the first value refused. Extra content gives
  // different messages by place: a second key inside the outer object is "expected value", while
  // text after the finished body is "trailing characters".
  const Refused refused[] = {
      {"\"Thumbnail\"", "invalid type: unit variant, expected struct variant"},
      {"\"Waveform\"", "invalid type: unit variant, expected struct variant"},
      {R"({"Sprite":{"path":[]}})", "unknown variant `Sprite`, expected `Thumbnail` or `Waveform`"},
      {R"({"Thumbnail":{}})", "missing field `path`"},
      {R"({"Thumbnail":{"path":[],"path":[1]}})", "duplicate field `path`"},
      {R"({"Thumbnail":{"path":[256]}})", "invalid value: integer `256`, expected u8"},
      {R"({"Thumbnail":{"path":"/a"}})", "invalid type: string \"/a\", expected a sequence"},
      {R"({"Thumbnail":{"path":[]},"Waveform":{"path":[]}})", "expected value"},
      {R"({"Thumbnail":{"path":[]}} 1)", "trailing characters"},
  };
  testing::expect_each_refused(refused, parse_preview_request);
}

// 1e-7f has no exact binary form, so the writer must give enough digits for the reader to arrive
// at the same float. The largest width and duration values check that no narrower integer type is
// used on the way.
TEST(PreviewResponse, EveryVariantReadsBackAsWritten) {
  const PreviewResponse responses[] = {
      pr::Thumbnail{{0xFF, 0xD8, 0xFF, 0xD9}, 320, 180},
      pr::Thumbnail{{}, 0, std::numeric_limits<uint32_t>::max()},
      pr::Waveform{{0.0f, 0.5f, 1.0f, 1e-7f}, 61000},
      pr::Waveform{{}, std::numeric_limits<uint64_t>::max()},
      pr::Failed{"cannot open \"a.mp3\""},
  };
  for (const auto& response : responses) {
    const std::string body = serialize_preview_response(response);
    auto back = parse_preview_response(body);
    ASSERT_TRUE(back) << body << ": " << back.error().to_string();
    EXPECT_EQ(*back, response) << body;
  }
}

// Infinity and NaN have no JSON form and are written as null, which is why the round trip above
// uses finite peaks only. A whole peak keeps its fraction as 1.0, and 0.1f is written as 0.1, not
// with the longer digits of its double value.
TEST(PreviewResponse, ExactForms) {
  EXPECT_EQ(serialize_preview_response(pr::Thumbnail{{255, 216}, 2, 1}),
            R"({"Thumbnail":{"jpeg":[255,216],"width":2,"height":1}})");
  EXPECT_EQ(serialize_preview_response(pr::Waveform{
                {1.0f, 0.1f, std::numeric_limits<float>::infinity(), std::nanf("")}, 5}),
            R"({"Waveform":{"peaks":[1.0,0.1,null,null],"duration_ms":5}})");
  EXPECT_EQ(serialize_preview_response(pr::Failed{"x"}), R"({"Failed":{"message":"x"}})");
}

// The request is read out completely before the reply is written, so both can use the same pipe in
// turn.
TEST(PreviewChannel, RequestAndReplyThroughAPipe) {
  PipeFixture pipe;
  const PreviewRequest request = pq::Thumbnail{{0x61, 0x00}};
  ASSERT_TRUE(pipe.run(write_preview_request(pipe.writer, request)));
  auto got = pipe.run(read_preview_request(pipe.reader));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, request);

  const PreviewResponse reply = pr::Waveform{{0.25f}, 10};
  ASSERT_TRUE(pipe.run(write_frame(pipe.writer, reply)));
  // Closing the write end does not discard the reply already in the pipe. The next read still
  // returns it, and only the read after that meets the end.
  pipe.writer.close();
  auto back = pipe.run(read_preview_response(pipe.reader));
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, reply);
  auto end = pipe.run(read_preview_response(pipe.reader));
  // The end of the stream is a successful read with an empty optional, not an error.
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

}  // namespace
}  // namespace corvale::worker
