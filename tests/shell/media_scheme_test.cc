#include "shell/media_scheme.h"

#include <gtest/gtest.h>

namespace corvale::shell {
namespace {

TEST(MediaRequestTest, TokenIsOneSafeSegment) {
  EXPECT_EQ(media_token_from_uri("media://localhost/abc-DEF_123"), "abc-DEF_123");
  EXPECT_EQ(media_token_from_uri("media://localhost/tok?t=1#x"), "tok");
  const char* refused[] = {
      "media://localhost/",         "media://localhost",         "media://localhost/../x",
      "media://localhost/a/b",      "media://localhost/%2e%2e",  "media://localhost/a%2Fb",
      "media://localhost/..",       "media://localhost/.hidden", "media://evil/tok",
      "media://localhost:8080/tok", "media://u@localhost/tok",   "http://media.localhost/tok",
      "corvale://localhost/tok",    "media://localhost/tok\\x",  "media://localhost//etc/passwd",
  };
  for (const char* uri : refused) EXPECT_FALSE(media_token_from_uri(uri)) << uri;
  EXPECT_TRUE(media_token_from_uri("media://localhost/" + std::string(128, 'a')));
  EXPECT_FALSE(media_token_from_uri("media://localhost/" + std::string(129, 'a')));
}

TEST(MediaRequestTest, BeforeSetUpEverythingIs503) {
  MediaRequest any{"media://localhost/x", "GET", "x", std::nullopt};
  auto answer = media_precheck(any, false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503);
  EXPECT_TRUE(answer->body.empty());
  EXPECT_TRUE(answer->headers.empty());
  MediaRequest bad{"media://localhost/../x", "GET", "", std::nullopt};
  EXPECT_EQ(media_precheck(bad, false)->status, 503);
}

TEST(MediaRequestTest, AfterSetUpBadRequestsStopBeforeTheGate) {
  EXPECT_FALSE(media_precheck({"media://localhost/x", "GET", "x", std::nullopt}, true));
  EXPECT_FALSE(media_precheck({"media://localhost/x", "HEAD", "x", std::nullopt}, true));
  EXPECT_EQ(media_precheck({"media://localhost/../x", "GET", "", std::nullopt}, true)->status, 404);
  EXPECT_EQ(media_precheck({"media://localhost/x", "POST", "x", std::nullopt}, true)->status, 405);
}

TEST(MediaRequestTest, ByteRanges) {
  struct Case {
    const char* header;
    uint64_t size;
    RangeChoice want;
  } cases[] = {
      {"bytes=0-99", 1000, ByteRange{0, 99}},
      {"bytes=100-", 1000, ByteRange{100, 999}},
      {"bytes=-100", 1000, ByteRange{900, 999}},
      {"bytes=-5000", 1000, ByteRange{0, 999}},
      {"bytes=500-5000", 1000, ByteRange{500, 999}},
      {" Bytes=1-1 ", 10, ByteRange{1, 1}},
      {"bytes = 1-1", 10, WholeRange{}},
      {"bytes=999-999", 1000, ByteRange{999, 999}},
      {"bytes=1000-", 1000, UnsatisfiableRange{}},
      {"bytes=2000-3000", 1000, UnsatisfiableRange{}},
      {"bytes=-0", 1000, UnsatisfiableRange{}},
      {"bytes=0-", 0, UnsatisfiableRange{}},
      {"bytes=5-4", 1000, WholeRange{}},
      {"bytes=0-1,5-6", 1000, WholeRange{}},
      {"items=0-1", 1000, WholeRange{}},
      {"bytes=a-b", 1000, WholeRange{}},
      {"bytes=-", 1000, WholeRange{}},
      {"bytes=+1-2", 1000, WholeRange{}},
      {"bytes=99999999999999999999-", 1000, WholeRange{}},
      {"", 1000, WholeRange{}},
  };
  for (const Case& c : cases) {
    RangeChoice got = choose_byte_range(c.header, c.size);
    ASSERT_EQ(got.index(), c.want.index()) << c.header;
    if (auto* r = std::get_if<ByteRange>(&got)) {
      EXPECT_EQ(*r, std::get<ByteRange>(c.want)) << c.header;
    }
  }
  EXPECT_EQ(content_range_text(ByteRange{0, 99}, 1000), "bytes 0-99/1000");
}

}  // namespace
}  // namespace corvale::shell
