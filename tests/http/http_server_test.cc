#include "http/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvale::http {
namespace {

// A blocking client on one kept connection; reads time out after 20 s, so a
// server that never answers fails the test instead of hanging it.
class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    timeval tv{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void get(const std::string& target) {
    const std::string head = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
    [[maybe_unused]] ssize_t n = ::send(fd_, head.data(), head.size(), MSG_NOSIGNAL);
  }
  // The status and body of the next answer; none when the connection closed
  // first.
  std::optional<std::pair<int, std::string>> read() {
    while (buffer_.find("\r\n\r\n") == std::string::npos)
      if (!fill()) return std::nullopt;
    const size_t end = buffer_.find("\r\n\r\n") + 4;
    const std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end);
    const size_t at = head.find("Content-Length: ");
    const size_t length = at == std::string::npos ? 0 : std::stoull(head.substr(at + 16));
    while (buffer_.size() < length)
      if (!fill()) return std::nullopt;
    std::pair<int, std::string> answer{std::stoi(head.substr(9, 3)), buffer_.substr(0, length)};
    buffer_.erase(0, length);
    return answer;
  }
  // The server closed the connection with nothing more sent (a time-out is
  // not a close).
  bool closed() {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    return buffer_.empty() && (n == 0 || (n < 0 && errno == ECONNRESET));
  }

 private:
  bool fill() {
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

HttpResponse text(int status, std::string body) {
  HttpResponse response = HttpResponse::empty(status);
  response.body = std::move(body);
  return response;
}

// However the service gives its answer (on the connection's thread, later
// on another thread, twice, by throwing, or never), the connection gets one
// answer or is closed, and a kept connection serves its next request.
TEST(HttpServerService, EachWayOfAnsweringGivesOneAnswerOrACloseNeverAHang) {
  auto server = HttpServer::start().value();
  std::mutex mu;
  std::vector<std::thread> later;
  server->set_service([&](HttpRequestHead request, HttpRespond respond) {
    if (request.target == "/here") {
      respond(text(200, "here"));
    } else if (request.target == "/later") {
      std::lock_guard lock(mu);
      later.emplace_back([respond] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        respond(text(200, "later"));
      });
    } else if (request.target == "/twice") {
      respond(text(200, "first"));
      respond(text(201, "second"));
    } else if (request.target == "/throws") {
      throw std::runtime_error("service failed");
    } else if (request.target == "/dropped-later") {
      // Let go of on another thread, without an answer.
      std::lock_guard lock(mu);
      later.emplace_back([respond = std::move(respond)]() mutable { respond = nullptr; });
    }
    // "/dropped": the respond function goes when the call returns.
  });

  struct Case {
    std::string target;
    std::optional<std::pair<int, std::string>> answer;  // none: closed
  };
  const std::vector<Case> cases = {
      {"/here", std::pair{200, std::string("here")}},
      {"/later", std::pair{200, std::string("later")}},
      {"/twice", std::pair{200, std::string("first")}},
      {"/throws", std::pair{500, std::string()}},
      {"/dropped", std::nullopt},
      {"/dropped-later", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Client client(server->port());
    ASSERT_TRUE(client.connected());
    client.get(c.target);
    if (!c.answer) {
      EXPECT_TRUE(client.closed());
      continue;
    }
    EXPECT_EQ(client.read(), c.answer);
    client.get("/here");
    EXPECT_EQ(client.read(), (std::pair{200, std::string("here")}));
  }
  server->stop();
  std::lock_guard lock(mu);
  for (std::thread& t : later) t.join();
}

}  // namespace
}  // namespace corvale::http
