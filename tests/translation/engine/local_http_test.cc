/*
 * Runs the local HTTP client against a listener thread that replays fixed bytes, and checks the
 * exact request sent, the status and body read, and the error texts. CannedServer listens before
 * its constructor returns; its thread then takes one connection, reads the whole request, sends
 * the answer and closes. The test thread makes the client call meanwhile. The request buffer is
 * shared without a lock, so it may be read only after the thread has been joined, which request()
 * does. The chunked decoder is also tested on its own, without sockets.
 */
#include "translation/engine/local_http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace corvale::translation {
namespace {

// A loopback listener that answers one connection with fixed bytes and keeps
// the request it read.
class CannedServer {
 public:
  explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and the system picks a free one. Tests can then run side
    // by side without agreeing on a number.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Reads back the port the system chose in bind; it is in network byte order until ntohs.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    EXPECT_EQ(::listen(fd_, 4), 0);
    // Started last, when the socket is listening and the answer is stored. A client may connect
    // before the thread reaches accept, since the backlog holds the connection.
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      // Reached when the destructor shuts the listener down before a client came, as in the
      // refused-connection test.
      if (c < 0) return;
      char buf[4096];
      while (request_.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request_.append(buf, static_cast<size_t>(n));
      }
      // The body, by the length the client announced.
      const auto at = request_.find("Content-Length: ");
      // "Content-Length: " is 16 characters long, so the number starts at at + 16, and stoul stops
      // at the line end. The total is head, four bytes of blank line and body. Reading all of it
      // matters: closing a socket with unread input can reset the connection and lose the answer.
      const size_t want = request_.find("\r\n\r\n") + 4 + std::stoul(request_.substr(at + 16));
      while (request_.size() < want) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request_.append(buf, static_cast<size_t>(n));
      }
      size_t off = 0;
      while (off < answer_.size()) {
        // MSG_NOSIGNAL turns a client that has already hung up into an error return. Otherwise
        // SIGPIPE could end the whole test program, for instance when the client stops reading at
        // its limit.
        ssize_t n = ::send(c, answer_.data() + off, answer_.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      ::close(c);
    });
  }
  // The shutdown must come before the join: it wakes a thread still blocked in accept, which would
  // otherwise never finish.
  ~CannedServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  uint16_t port() const { return port_; }
  // Valid once the request has been answered.
  const std::string& request() {
    // Waits for the thread, so a client must have connected first or this blocks. The empty thread
    // put in its place keeps thread_ joinable for the destructor or a second call; joining an
    // already joined thread throws.
    thread_.join();
    thread_ = std::thread([] {});
    return request_;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string answer_;
  std::string request_;
  std::thread thread_;
};

TEST(LocalServerRequest, SendsTheFixedHeadAndBody) {
  CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  auto reply = local_server_request(server.port(), "POST", "/completion", "{\"a\":1}", 5);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "ok");
  EXPECT_EQ(server.request(),
            "POST /completion HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}");
}

TEST(LocalServerRequest, SendsTheKeyAsBearerLine) {
  CannedServer server("HTTP/1.1 200 OK\r\n\r\n");
  // The key adds one Authorization line between the length and Connection. The previous test
  // passes no key and has no such line.
  ASSERT_TRUE(local_server_request(server.port(), "GET", "/health", "", 5, "k3y"));
  EXPECT_EQ(server.request(),
            "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 0\r\nAuthorization: Bearer k3y\r\nConnection: close\r\n\r\n");
}

// The last field is the expected body or, when status is -1, the exact error message. The name
// becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct ReplyCase {
  const char* name;
  std::string answer;
  int status;  // -1: an error is expected
  std::string body_or_error;
};

class LocalServerReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(LocalServerReplies, ReadsOrRefusesTheAnswer) {
  const ReplyCase& c = GetParam();
  CannedServer server(c.answer);
  auto reply = local_server_request(server.port(), "GET", "/x", "", 5);
  if (c.status < 0) {
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, c.body_or_error);
  } else {
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body_or_error);
  }
}

// In the first case the size "+A" is hexadecimal 10, so ten digits and then "abc" make 13 bytes,
// and the trailer is dropped. Content-Length does not bound the body: six bytes are kept where 2
// were announced, and "part" is accepted where 100 were. An error status such as 500 is still a
// successful reply, left to the caller to judge.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalServerReplies,
    ::testing::Values(
        ReplyCase{"chunked_any_case_with_extension_and_plus",
                  "HTTP/1.1 200 OK\r\nTRANSFER-Encoding: Chunked\r\n\r\n"
                  "+A;x=1\r\n0123456789\r\n3\r\nabc\r\n0\r\nTrailer: t\r\n\r\n",
                  200, "0123456789abc"},
        ReplyCase{"no_blank_line", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", -1,
                  "malformed HTTP response"},
        ReplyCase{"status_not_a_number", "HTTP/1.1 abc\r\n\r\n", -1, "malformed HTTP status"},
        ReplyCase{"status_missing", "HTTP/1.1\r\n\r\n", -1, "malformed HTTP status"},
        ReplyCase{"status_too_large", "HTTP/1.1 65536 X\r\n\r\n", -1, "malformed HTTP status"},
        ReplyCase{"bad_chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", -1,
                  "malformed chunked body"},
        ReplyCase{"body_beyond_content_length",
                  "HTTP/1.1 503 Busy\r\nContent-Length: 2\r\n\r\nabcdef", 503, "abcdef"},
        ReplyCase{"closed_mid_body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", 200,
                  "part"},
        ReplyCase{"server_error_with_json",
                  "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 40\r\n\r\n"
                  "{\"error\":{\"code\":500,\"message\":\"bad\"}}",
                  500, "{\"error\":{\"code\":500,\"message\":\"bad\"}}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalServerRequest, ReadsAtMostOneMebibyte) {
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  CannedServer server(head + std::string(kLocalResponseLimit + 5000, 'x'));
  auto reply = local_server_request(server.port(), "GET", "/x", "", 5);
  ASSERT_TRUE(reply) << reply.error().message;
  // The limit covers the whole response, so the 19 bytes of the head are taken off the body. Too
  // long an answer is cut and not reported as an error.
  EXPECT_EQ(reply->body.size(), kLocalResponseLimit - head.size());
}

TEST(LocalServerRequest, RefusedConnectionGivesTheSystemText) {
  // The inner scope destroys the listener, leaving a port number that was valid a moment ago and
  // on which nothing listens.
  uint16_t port;
  {
    CannedServer gone("");
    port = gone.port();
  }
  auto reply = local_server_request(port, "GET", "/health", "", 1);
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().message.find("refused"), std::string::npos) << reply.error().message;
}

TEST(DecodeChunkedBody, DecodesOrRefuses) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // Accepted input may end right after the final chunk's size line, without the closing blank
  // line. In the 64-bit case the size has 17 hexadecimal digits and equals 2 to the power of 64,
  // one more than fits.
  const Case cases[] = {
      {"0\r\n", ""},
      {"4\r\nWiki\r\n5;name=v\r\npedia\r\n0\r\n\r\n", "Wikipedia"},
      {"  4 \r\nabcdXY0\r\n", "abcd"},  // the two bytes after data are not checked
      {"+a\r\n0123456789\r\n0\r\n", "0123456789"},
      {"0", std::nullopt},                        // fewer than two bytes
      {"4\r\nab", std::nullopt},                  // data cut short
      {"4\r\nabcd", std::nullopt},                // no room for the line end
      {"+\r\n", std::nullopt},                    // sign alone
      {"-1\r\nx\r\n", std::nullopt},              // negative
      {";x\r\n", std::nullopt},                   // empty size
      {"1g\r\nx\r\n0\r\n", std::nullopt},         // not hexadecimal
      {"10000000000000000\r\n", std::nullopt},    // beyond 64 bits
      {"\xff\r\n", std::nullopt},                 // not UTF-8
      {"4\r\nabcd\r\n", std::nullopt},            // no final chunk
  };
  for (const auto& c : cases) {
    auto got = decode_chunked_body(c.in);
    // Tests whether a result is expected at all, not whether it is empty: the first case expects
    // success with an empty body.
    if (c.out) {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, *c.out) << c.in;
    } else {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error().message, "malformed chunked body");
    }
  }
}

}  // namespace
}  // namespace corvale::translation
