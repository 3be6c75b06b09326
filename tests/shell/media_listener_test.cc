#include "shell/media_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::shell {
namespace {

// A plain client connection to the listener.
class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) {
    [[maybe_unused]] ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  struct Answer {
    int status = 0;
    std::string head;
    std::string body;
  };
  // One answer; the body by its Content-Length (none for HEAD).
  std::optional<Answer> read(bool head_only = false) {
    while (buffer_.find("\r\n\r\n") == std::string::npos)
      if (!fill()) return std::nullopt;
    Answer a;
    size_t end = buffer_.find("\r\n\r\n") + 4;
    a.head = buffer_.substr(0, end);
    buffer_.erase(0, end);
    a.status = std::stoi(a.head.substr(9, 3));
    size_t at = a.head.find("Content-Length: ");
    size_t length = at == std::string::npos ? 0 : std::stoull(a.head.substr(at + 16));
    if (head_only) length = 0;
    while (buffer_.size() < length)
      if (!fill()) return std::nullopt;
    a.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return a;
  }
  // True when the server closed the connection (and sent nothing more).
  bool closed() {
    char c;
    return buffer_.empty() && ::recv(fd_, &c, 1, 0) == 0;
  }

 private:
  bool fill() {
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

std::string get(const std::string& target, const std::string& host, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
}

struct ListenerTest : ::testing::Test {
  std::unique_ptr<MediaListener> listener = MediaListener::start().value();
  std::string host = "127.0.0.1:" + std::to_string(listener->port());
};

TEST_F(ListenerTest, BindsLoopbackAndAnswers503BeforeSetUp) {
  EXPECT_EQ(listener->origin(), "http://" + host);
  EXPECT_NE(listener->port(), 0);
  Client c(listener->port());
  ASSERT_TRUE(c.connected());
  c.send(get("/0123456789abcdef0123456789abcdef", host));
  auto a = c.read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 503);
  EXPECT_NE(a->head.find("Content-Length: 0\r\n"), std::string::npos);
}

TEST_F(ListenerTest, HostAndTargetAreCheckedBeforeTheService) {
  std::atomic<int> calls = 0;
  listener->set_service([&](HttpRequestHead, MediaRespond respond) {
    ++calls;
    respond(MediaResponse::empty(200));
  });
  const std::string other_port = "127.0.0.1:" + std::to_string(listener->port() + 1);
  struct Case {
    std::string request;
    int status;
  };
  for (const Case& c : {
           Case{get("/tok", other_port), 403},
           Case{get("/tok", "localhost:" + std::to_string(listener->port())), 403},
           Case{get("/tok", "127.0.0.1"), 403},
           Case{"GET /tok HTTP/1.1\r\n\r\n", 403},
           Case{get("/tok", host, "Host: " + host + "\r\n"), 403},
           Case{get("/a/b", host), 404},
           Case{get("/", host), 404},
           Case{get("/?x", host), 404},
           Case{get("*", host), 404},
           Case{get("http://" + host + "/tok", host), 404},
       }) {
    Client client(listener->port());
    client.send(c.request);
    auto a = client.read();
    ASSERT_TRUE(a) << c.request;
    EXPECT_EQ(a->status, c.status) << c.request;
  }
  EXPECT_EQ(calls.load(), 0);
  Client client(listener->port());
  client.send(get("/tok?x=/y", host));
  EXPECT_EQ(client.read()->status, 200);
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(ListenerTest, StreamsFileSlicesOnOneKeptConnection) {
  testing::TempDir dir;
  std::string content(3'000'000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
  testing::write_file(dir / "f.bin", content);
  auto file = std::make_shared<const UniqueFd>(::open((dir / "f.bin").c_str(), O_RDONLY | O_CLOEXEC));
  std::vector<HttpRequestHead> seen;
  listener->set_service([&](HttpRequestHead request, MediaRespond respond) {
    seen.push_back(request);
    MediaResponse r;
    r.status = 206;
    r.headers = {{"Content-Type", "audio/mpeg"}, {"Content-Length", "2999990"}};
    r.body = content.substr(10, 5);
    r.file = FileSlice{file, 15, 2'999'985};
    respond(std::move(r));
  });
  Client c(listener->port());
  c.send(get("/tok", host, "Range: bytes=10-\r\n") + get("/tok", host));  // pipelined
  for (int i = 0; i < 2; ++i) {
    auto a = c.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 206);
    EXPECT_NE(a->head.find("Content-Length: 2999990\r\n"), std::string::npos);
    EXPECT_EQ(a->head.find("Connection: close"), std::string::npos);
    EXPECT_EQ(a->body, content.substr(10));
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/tok");
  EXPECT_EQ(header_values(seen[0], "range"), (std::vector<std::string_view>{"bytes=10-"}));
  // HEAD: the announced length, no body; then the connection still works.
  c.send("HEAD /tok HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  auto head = c.read(true);
  ASSERT_TRUE(head);
  EXPECT_NE(head->head.find("Content-Length: 2999990\r\n"), std::string::npos);
  c.send(get("/tok", host, "Connection: close\r\n"));
  auto last = c.read();
  ASSERT_TRUE(last);
  EXPECT_NE(last->head.find("Connection: close\r\n"), std::string::npos);
  EXPECT_EQ(last->body.size(), 2'999'990u);
  EXPECT_TRUE(c.closed());
}

TEST_F(ListenerTest, MalformedOversizedAndExcessConnectionsAreClosed) {
  listener->set_service([](HttpRequestHead, MediaRespond respond) { respond(MediaResponse::empty(200)); });
  {
    Client c(listener->port());
    c.send("GET /tok HTTP/1.1\r\nBad Header\r\n\r\n");
    EXPECT_EQ(c.read()->status, 400);
    EXPECT_TRUE(c.closed());
  }
  {
    Client c(listener->port());
    c.send("GET /tok HTTP/1.1\r\nHost: " + host + "\r\nX: " + std::string(20000, 'a') + "\r\n\r\n");
    EXPECT_EQ(c.read()->status, 431);
    EXPECT_TRUE(c.closed());
  }
  // A listener that keeps one connection closes the second at once.
  MediaListenerOptions one;
  one.max_connections = 1;
  auto small = MediaListener::start(one).value();
  small->set_service([](HttpRequestHead, MediaRespond respond) { respond(MediaResponse::empty(200)); });
  const std::string small_host = "127.0.0.1:" + std::to_string(small->port());
  Client first(small->port());
  first.send(get("/tok", small_host));
  EXPECT_EQ(first.read()->status, 200);
  Client second(small->port());
  EXPECT_TRUE(second.closed());
  // Stopping closes the kept connection.
  small->stop();
  EXPECT_TRUE(first.closed());
}

}  // namespace
}  // namespace corvale::shell
