#include "shell/origin.h"

#include <gtest/gtest.h>

namespace corvale::shell {
namespace {

TEST(OriginTest, OnlyTheExactAppOriginCounts) {
  struct Case {
    const char* uri;
    bool app;
  } cases[] = {
      {"corvale://localhost/index.html", true},
      {"corvale://localhost/", true},
      {"corvale://localhost", true},
      {"corvale://localhost/assets/index-x.js?v=1#top", true},
      {"CORVALE://localhost/", false},  // the scheme is written as registered
      {"corvale://LOCALHOST/", false},
      {"corvale://localhost:80/", false},
      {"corvale://evil@localhost/", false},
      {"corvale://localhost@evil/", false},
      {"corvale://localhost.evil/", false},
      {"corvale:/localhost/", false},
      {"https://localhost/", false},
      {"http://ipc.localhost/", false},
      {"media://localhost/abc", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_app_origin_uri(c.uri), c.app) << c.uri;
}

TEST(OriginTest, TrustedSourceNeedsMainFrameAtAppOrigin) {
  EXPECT_TRUE(is_trusted_source({"corvale://localhost/index.html", true}));
  EXPECT_FALSE(is_trusted_source({"corvale://localhost/index.html", false}));
  EXPECT_FALSE(is_trusted_source({"https://example.com/", true}));
  EXPECT_FALSE(is_trusted_source({"", true}));
}

TEST(OriginTest, NavigationStaysAtHome) {
  EXPECT_TRUE(is_allowed_navigation("corvale://localhost/index.html"));
  EXPECT_TRUE(is_allowed_navigation("about:blank"));
  EXPECT_FALSE(is_allowed_navigation("https://example.com/"));
  EXPECT_FALSE(is_allowed_navigation("file:///home/user/song.mp3"));
  EXPECT_FALSE(is_allowed_navigation("media://localhost/tok"));
  EXPECT_FALSE(is_allowed_navigation("javascript:alert(1)"));
  EXPECT_FALSE(is_allowed_navigation("data:text/html,hi"));
}

TEST(OriginTest, SplitUriKeepsPathAndQuery) {
  auto parts = split_uri("Media://localhost/tok?x=1#f");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->scheme, "media");
  EXPECT_EQ(parts->host, "localhost");
  EXPECT_EQ(parts->path, "/tok");
  EXPECT_EQ(parts->query, "x=1");
  EXPECT_FALSE(split_uri("no-colon"));
  EXPECT_FALSE(split_uri("mailto:a@b"));
}

}  // namespace
}  // namespace corvale::shell
