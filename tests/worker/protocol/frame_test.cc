// The frame codec over real pipes: end of input, cut-off frames, length
// limits, trailing bytes, several frames in one write, the write checks,
// a dead reader and round trips of tagged messages.
#include <gtest/gtest.h>

#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json.h"
#include "pipe_fixture.h"
#include "records/worker_response.h"
#include "worker/protocol/frame.h"

namespace corvale::worker {
namespace {

// A small message set of the shape the workers use.
struct Stop {};
struct Open {
  int64_t task_id = 0;
  std::vector<uint8_t> path;
  std::optional<std::string> hint;
  friend bool operator==(const Open&, const Open&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Open, "Request::Open", CORVALE_FIELD(task_id), CORVALE_FIELD(path),
                            CORVALE_FIELD(hint));
using Request = std::variant<Stop, Open>;
CORVALE_JSON_VARIANT(Request, "Request", "Stop", "Open");

// What one read gives, as text: "<end>", the value's JSON, or the error text.
template <class T>
std::string outcome(const Result<std::optional<T>, WorkerError>& r) {
  if (!r) return to_string(r.error());
  if (!*r) return "<end>";
  return json::to_json(**r);
}

// Sends `input`, closes the pipe and reads one frame as a free-shape value.
std::string read_one(const std::string& input) {
  PipeFixture f;
  std::optional<bool> sent;
  f.start(f.send_and_close(input), sent);
  return outcome(f.run(read_frame<json::Value>(f.reader)));
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadFrame, Table) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const std::string early = "worker pipe: early eof";
  const std::string bad_length = "worker protocol: invalid frame length";
  const Case cases[] = {
      {"nothing", "", "<end>"},
      {"one header byte", std::string(1, '\0'), early},
      {"two header bytes", std::string(2, '\0'), early},
      {"three header bytes", std::string(3, '\0'), early},
      {"body cut short", frame_header(5) + "[1,", early},
      {"zero length", frame_header(0) + "[1]", bad_length},
      {"length above 1 MiB", frame_header(1'048'577) + "[1]", bad_length},
      {"largest length, cut short", frame_header(1'048'576) + "[1]", early},
      {"plain value", frame("[1,\"a\"]"), "[1,\"a\"]"},
      {"whitespace around", frame(" \t[1]\r\n \t"), "[1]"},
      {"trailing byte", frame("[1] x"), "worker JSON: trailing characters at line 1 column 5"},
      {"vertical tab is no whitespace", frame("[1]\v"),
       "worker JSON: trailing characters at line 1 column 4"},
      {"not UTF-8", frame("\"\xff\""), ""},
      {"128 levels", frame(nested_arrays(128)), nested_arrays(128)},
      {"129 levels", frame(nested_arrays(129)), ""},
  };
  for (const Case& c : cases) {
    const std::string got = read_one(c.input);
    if (c.want.empty()) {
      EXPECT_TRUE(got.starts_with("worker JSON: ")) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

TEST(ReadFrame, AcceptsTheLargestBodyAndReadsNoFurther) {
  // A string value filling exactly 1,048,576 bytes, then a byte of the next
  // frame that the read must leave in the pipe.
  const std::string body = "\"" + std::string(1'048'574, 'a') + "\"";
  PipeFixture f;
  std::optional<bool> sent;
  f.start(f.send_and_close(frame(body) + "Z"), sent);
  auto got = f.run(read_frame<std::string>(f.reader));
  ASSERT_TRUE(got.ok()) << to_string(got.error());
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->size(), 1'048'574u);
  EXPECT_EQ(outcome(f.run(read_frame<std::string>(f.reader))), "worker pipe: early eof");
}

// After a refused header the body stays unread in the pipe.
TEST(ReadFrame, RefusedLengthConsumesOnlyTheHeader) {
  for (uint32_t length : {0u, 1'048'577u, 0xFFFFFFFFu}) {
    PipeFixture f;
    std::optional<bool> sent;
    f.start(f.send_and_close(frame_header(length) + "rest"), sent);
    EXPECT_EQ(outcome(f.run(read_frame<json::Value>(f.reader))),
              "worker protocol: invalid frame length");
    std::string rest;
    std::error_code ec;
    asio::read(f.reader, asio::dynamic_buffer(rest), ec);
    EXPECT_EQ(rest, "rest") << length;
  }
}

TEST(ReadFrame, FramesOfOneWriteComeBackOneByOne) {
  PipeFixture f;
  std::optional<bool> sent;
  f.start(f.send_and_close(frame("\"Stop\"") +
                           frame("{\"Open\":{\"task_id\":3,\"path\":[],"
                                 "\"hint\":\"h\"}}") +
                           frame("7")),
          sent);
  EXPECT_EQ(outcome(f.run(read_frame<Request>(f.reader))), "\"Stop\"");
  EXPECT_EQ(outcome(f.run(read_frame<Request>(f.reader))),
            "{\"Open\":{\"task_id\":3,\"path\":[],\"hint\":\"h\"}}");
  EXPECT_EQ(outcome(f.run(read_frame<json::Value>(f.reader))), "7");
  EXPECT_EQ(outcome(f.run(read_frame<json::Value>(f.reader))), "<end>");
}

TEST(ReadFrame, UnknownVariantIsAJsonError) {
  PipeFixture f;
  std::optional<bool> sent;
  f.start(f.send_and_close(frame("{\"Nope\":{}}")), sent);
  auto got = f.run(read_frame<records::WorkerResponse>(f.reader));
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(std::holds_alternative<worker_error::Json>(got.error()));
  EXPECT_TRUE(to_string(got.error()).starts_with("worker JSON: unknown variant `Nope`"))
      << to_string(got.error());
}

TEST(WriteFrame, SizeLimit) {
  // A JSON string of exactly 1,048,576 bytes with its quotes.
  const std::string largest(1'048'574, 'b');
  {
    PipeFixture f;
    std::optional<Result<std::optional<std::string>, WorkerError>> read;
    f.start(read_frame<std::string>(f.reader), read);
    auto written = f.run(write_frame(f.writer, largest));
    ASSERT_TRUE(written.ok()) << to_string(written.error());
    ASSERT_TRUE(read && read->ok());
    EXPECT_EQ(**read, largest);
  }
  {
    PipeFixture f;
    auto written = f.run(write_frame(f.writer, largest + "b"));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(to_string(written.error()), "worker protocol: outgoing frame too large");
    f.writer.close();
    EXPECT_EQ(outcome(f.run(read_frame<std::string>(f.reader))), "<end>");  // nothing was written
  }
}

TEST(WriteFrame, DeadReaderIsAPipeError) {
  ignore_broken_pipe_signal();
  PipeFixture f;
  f.reader.close();
  auto written = f.run(write_frame(f.writer, std::string("x")));
  ASSERT_FALSE(written.ok());
  const auto* pipe = std::get_if<worker_error::Pipe>(&written.error());
  ASSERT_NE(pipe, nullptr) << to_string(written.error());
  EXPECT_EQ(pipe->error.code.value(), EPIPE);
  EXPECT_TRUE(to_string(written.error()).starts_with("worker pipe: "));
}

TEST(WriteFrame, RoundTripOfBytesAndAbsentValues) {
  const Request sent = Open{-7, {0, 255, 47}, std::nullopt};
  PipeFixture f;
  std::optional<Result<std::optional<std::string>, WorkerError>> raw;
  f.start(read_frame_body(f.reader), raw);
  ASSERT_TRUE(f.run(write_frame(f.writer, sent)).ok());
  ASSERT_TRUE(raw && raw->ok());
  EXPECT_EQ(**raw, "{\"Open\":{\"task_id\":-7,\"path\":[0,255,47],\"hint\":null}}");

  std::optional<Result<std::optional<Request>, WorkerError>> back;
  f.start(read_frame<Request>(f.reader), back);
  ASSERT_TRUE(f.run(write_frame(f.writer, sent)).ok());
  ASSERT_TRUE(back && back->ok() && back->value().has_value());
  EXPECT_EQ(std::get<Open>(***back), std::get<Open>(sent));
}

// A message text holding bytes that are not UTF-8 (a Linux file name in an
// error) arrives with U+FFFD in their place instead of failing the reply.
TEST(WriteFrame, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  PipeFixture f;
  std::optional<Result<std::optional<std::string>, WorkerError>> read;
  f.start(read_frame<std::string>(f.reader), read);
  ASSERT_TRUE(f.run(write_frame(f.writer, std::string("cannot open /m/\xff\xfe.wav"))).ok());
  ASSERT_TRUE(read && read->ok());
  EXPECT_EQ(**read, "cannot open /m/\xEF\xBF\xBD\xEF\xBF\xBD.wav");
}

}  // namespace
}  // namespace corvale::worker
