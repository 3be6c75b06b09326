/*
 * Feeds literal request heads to parse_request_head and checks what it accepts, what it refuses
 * and what keeps_alive then decides. The accepted head is read back through header_values, the
 * malformed ones must give a false result, and keep-alive cases are parsed first because
 * keeps_alive works on the parsed head.
 */
#include "http/http_head.h"

#include <gtest/gtest.h>

namespace corvale::http {
namespace {

TEST(HttpHeadTest, ReadsTheRequestLineAndFields) {
  auto head = parse_request_head(
      "GET /abc?x=1 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nRange:  bytes=0- \r\n"
      "X-Empty:\r\nrange: second\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "GET");
  EXPECT_EQ(head->target, "/abc?x=1");
  EXPECT_EQ(head->minor_version, 1);
  // Repeated names stay separate entries, so Range and range count as two of the four. Lookup
  // ignores case and returns the values in the order sent, with the blanks around them trimmed.
  ASSERT_EQ(head->headers.size(), 4u);
  EXPECT_EQ(header_values(*head, "RANGE"), (std::vector<std::string_view>{"bytes=0-", "second"}));
  EXPECT_EQ(header_values(*head, "x-empty"), (std::vector<std::string_view>{""}));
  EXPECT_TRUE(keeps_alive(*head));
}

TEST(HttpHeadTest, RefusesMalformedHeads) {
  for (const char* text : {
           "", "\r\n\r\n", "GET /a HTTP/1.1\r\n",                 // no end
           "GET /a HTTP/1.1\n\n",                                 // bare LF
           "GET  /a HTTP/1.1\r\n\r\n", "GET /a  HTTP/1.1\r\n\r\n",  // double blanks
           "GET /a HTTP/2.0\r\n\r\n", "GET /a http/1.1\r\n\r\n", "GET /a\r\n\r\n",
           "G(T /a HTTP/1.1\r\n\r\n", "GET /a\x7f HTTP/1.1\r\n\r\n",
           "GET /a HTTP/1.1\r\nNo colon\r\n\r\n", "GET /a HTTP/1.1\r\nBad Name: x\r\n\r\n",
           "GET /a HTTP/1.1\r\n: x\r\n\r\n", "GET /a HTTP/1.1\r\nA: b\r\n folded\r\n\r\n",
           "GET /a HTTP/1.1\r\nA: b\x01\r\n\r\n", "GET /a HTTP/1.1\r\nA: b\rc\r\n\r\n"}) {
    EXPECT_FALSE(parse_request_head(text)) << text;
  }
  std::string many = "GET /a HTTP/1.1\r\n";
  // The <= adds one field more than kMaxRequestHeaders allows.
  for (size_t i = 0; i <= kMaxRequestHeaders; ++i) many += "A: b\r\n";
  EXPECT_FALSE(parse_request_head(many + "\r\n"));
}

TEST(HttpHeadTest, KeepAliveOnlyForHttp11WithoutCloseOrBody) {
  struct Case {
    const char* head;
    bool keeps;
  };
  // A declared body rules out keep-alive even on HTTP/1.1: length 5 closes, length 0 does not.
  // Close is found inside a comma-separated list and in any case.
  for (const Case& c : {Case{"GET / HTTP/1.0\r\n\r\n", false},
                        Case{"GET / HTTP/1.1\r\nConnection: keep-alive, Close\r\n\r\n", false},
                        Case{"GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", true},
                        Case{"GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", false},
                        Case{"GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true},
                        Case{"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false}}) {
    auto head = parse_request_head(c.head);
    ASSERT_TRUE(head) << c.head;
    EXPECT_EQ(keeps_alive(*head), c.keeps) << c.head;
  }
}

}  // namespace
}  // namespace corvale::http
