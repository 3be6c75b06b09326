/*
 * Runs the listener on real loopback sockets and reads its raw HTTP answers with a small blocking
 * client. A request's head is checked by the listener first, then handed to the service callback,
 * whose response goes back as head, in-memory body and file slice on the same connection. The
 * later tests set the connection limit or the timeouts through the options, so that the limit
 * under test is the one that acts, and watch connection_count() or the client's end of the socket
 * for the result.
 */
#include "shell/media_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::shell {
namespace {

// A plain client connection to the listener.
class Client {
 public:
  // connect() succeeds once the kernel has finished the handshake, which can be before the
  // listener takes the connection. Tests that need it in the table therefore wait for
  // connection_count().
  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Bounds every receive to 30 seconds: a missing answer makes read() return nullopt, and a
    // connection left open makes closed() return false, where either would otherwise hang.
    timeval tv{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) {
    // Writing to a connection the server has closed would raise SIGPIPE and end the test program.
    // The trickling clients do write after a close, so the flag is needed and the result is
    // ignored.
    [[maybe_unused]] ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  struct Answer {
    int status = 0;
    std::string head;
    std::string body;
  };
  // One answer; the body by its Content-Length (none for HEAD).
  std::optional<Answer> read(bool head_only = false) {
    // One receive may bring part of a head or several answers. What lies beyond this answer stays
    // in buffer_ for the next call, which is how pipelined answers are separated.
    while (buffer_.find("\r\n\r\n") == std::string::npos)
      if (!fill()) return std::nullopt;
    Answer a;
    size_t end = buffer_.find("\r\n\r\n") + 4;
    a.head = buffer_.substr(0, end);
    buffer_.erase(0, end);
    // "HTTP/1.1 " is 9 characters long, so in "HTTP/1.1 206 ..." the three characters from index 9
    // are 206.
    a.status = std::stoi(a.head.substr(9, 3));
    size_t at = a.head.find("Content-Length: ");
    // "Content-Length: " is 16 characters long. An answer without the header is taken to have no
    // body.
    size_t length = at == std::string::npos ? 0 : std::stoull(a.head.substr(at + 16));
    // An answer to HEAD announces a length but sends no body; waiting for it would run into the
    // receive timeout.
    if (head_only) length = 0;
    while (buffer_.size() < length)
      if (!fill()) return std::nullopt;
    a.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return a;
  }
  // Reads at most `most` bytes and drops them.
  void read_some(size_t most) {
    // Bypasses buffer_, so a client that uses this cannot go on to parse answers with read().
    std::string chunk(most, '\0');
    [[maybe_unused]] ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
  }
  // True when the server closed the connection (and sent nothing more). A
  // close while bytes the client sent are still unread makes the kernel
  // reset the connection instead of ending it: that is a close too.
  bool closed() {
    char c;
    // Bytes left over from read() mean the server sent more than the answer, which the tests count
    // as not closed.
    if (!buffer_.empty()) return false;
    // Waits for the close if it has not come yet. A timeout gives a negative result with another
    // errno and so counts as still open.
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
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

// extra must be whole header lines, each with its own CRLF; the CRLF added last is the blank line
// that ends the head.
std::string get(const std::string& target, const std::string& host, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
}

struct ListenerTest : ::testing::Test {
  // A new listener for each test. It must be declared before host, whose initializer reads its
  // port.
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
  // The service would answer 200, so a 403 or 404 below can only come from the listener.
  listener->set_service([&](HttpRequestHead, MediaRespond respond) {
    ++calls;
    respond(MediaResponse::empty(200));
  });
  const std::string other_port = "127.0.0.1:" + std::to_string(listener->port() + 1);
  struct Case {
    std::string request;
    int status;
  };
  // Host must be there exactly once and equal the numeric address with the port; localhost or a
  // missing port is refused. The target must be a single non-empty segment after the slash, which
  // rules out the asterisk and absolute forms.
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
  // A slash in the query does not count as a second segment.
  client.send(get("/tok?x=/y", host));
  EXPECT_EQ(client.read()->status, 200);
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(ListenerTest, StreamsFileSlicesOnOneKeptConnection) {
  testing::TempDir dir;
  std::string content(3'000'000, '\0');
  // The pattern repeats every 253 bytes, which shares no factor with a power of two, so a block of
  // such a size sent twice or left out would not line up.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
  testing::write_file(dir / "f.bin", content);
  // Each response takes a share of the descriptor, so it stays open until the last slice that uses
  // it is finished.
  auto file = std::make_shared<const UniqueFd>(::open((dir / "f.bin").c_str(), O_RDONLY | O_CLOEXEC));
  std::vector<HttpRequestHead> seen;
  listener->set_service([&](HttpRequestHead request, MediaRespond respond) {
    seen.push_back(request);
    MediaResponse r;
    r.status = 206;
    r.headers = {{"Content-Type", "audio/mpeg"}, {"Content-Length", "2999990"}};
    // The body holds bytes 10 to 14 and the slice starts at 15: 5 + 2,999,985 = 2,999,990, the
    // announced length. A gap or overlap at the seam would show in the comparison below.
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
  // The name is asked for in lower case though it was sent as "Range", so the lookup ignores case.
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

// A body and file part far larger than the socket's buffers, to a reader
// that starts late: the head, the body and the slice go out in many
// partial writes, and the reader still gets every byte in order.
TEST_F(ListenerTest, PartialWritesKeepTheHeadBodyAndSliceInOrder) {
  testing::TempDir dir;
  std::string content(6'000'000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7) % 251);
  testing::write_file(dir / "f.bin", content);
  auto file = std::make_shared<const UniqueFd>(::open((dir / "f.bin").c_str(), O_RDONLY | O_CLOEXEC));
  const size_t lead = 5'000'000;
  listener->set_service([&](HttpRequestHead, MediaRespond respond) {
    MediaResponse r;
    // No Content-Length is given here, yet the answer must carry 6000000: the listener adds the
    // 5,000,000 bytes of body and the 1,000,000 of the slice. The status left unset goes out as
    // 200.
    r.headers = {{"Content-Type", "video/mp4"}};
    r.body = content.substr(0, lead);
    r.file = FileSlice{file, lead, content.size() - lead};
    respond(std::move(r));
  });
  Client c(listener->port());
  c.send(get("/tok", host) + get("/tok", host));
  // Gives the sender time to fill the socket buffers, so that it has to stop in the middle and
  // resume.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 0; i < 2; ++i) {
    auto a = c.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
    EXPECT_NE(a->head.find("Content-Length: 6000000\r\n"), std::string::npos);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 6 MB.
    EXPECT_TRUE(a->body == content) << "answer " << i << " differs";
  }
}

TEST_F(ListenerTest, MalformedOversizedAndBareLfHeadsAreAnsweredAndClosed) {
  listener->set_service([](HttpRequestHead, MediaRespond respond) { respond(MediaResponse::empty(200)); });
  {
    Client c(listener->port());
    // A header line without a colon.
    c.send("GET /tok HTTP/1.1\r\nBad Header\r\n\r\n");
    EXPECT_EQ(c.read()->status, 400);
    EXPECT_TRUE(c.closed());
  }
  {
    Client c(listener->port());
    // The head is well formed but too long, which has a status of its own, 431. The closed() check
    // also accepts a reset, because the server may close with part of this head unread.
    c.send("GET /tok HTTP/1.1\r\nHost: " + host + "\r\nX: " + std::string(20000, 'a') + "\r\n\r\n");
    EXPECT_EQ(c.read()->status, 431);
    EXPECT_TRUE(c.closed());
  }
  // A bare LF line end can never make a head: 400 at once, not after a
  // timeout.
  for (const std::string& bare : {std::string("GET /tok HTTP/1.1\nHost: ") + host + "\n\n",
                                  "GET /tok HTTP/1.1\r\nHost: " + host + "\n\r\n", std::string("\n")}) {
    SCOPED_TRACE(bare);
    Client c(listener->port());
    c.send(bare);
    auto a = c.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 400);
    EXPECT_TRUE(c.closed());
  }
}

TEST(ListenerTable, AFullTableDisplacesTheConnectionIdleLongest) {
  MediaListenerOptions one;
  // With a single place in the table, each further connection forces a choice between the old one
  // and the new one.
  one.max_connections = 1;
  auto small = MediaListener::start(one).value();
  std::mutex mu;
  std::condition_variable cv;
  // hold keeps the service from answering /hold, and held reports that the request has reached it.
  // Both are guarded by mu.
  bool hold = false;
  bool held = false;
  small->set_service([&](HttpRequestHead request, MediaRespond respond) {
    std::unique_lock lock(mu);
    if (request.target == "/hold") {
      held = true;
      cv.notify_all();
      // Blocks inside the service call while the test expects the third connection to be closed,
      // so the listener must go on handling connections while a service call waits.
      cv.wait(lock, [&] { return !hold; });
    }
    respond(MediaResponse::empty(200));
  });
  const std::string small_host = "127.0.0.1:" + std::to_string(small->port());
  // The kept, idle connection gives way to a new one.
  Client first(small->port());
  first.send(get("/tok", small_host));
  EXPECT_EQ(first.read()->status, 200);
  Client second(small->port());
  second.send(get("/tok", small_host));
  auto a = second.read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_TRUE(first.closed());
  // One that waits for the service's answer is not displaced: the new
  // connection is closed instead.
  {
    std::lock_guard lock(mu);
    // Must be set before /hold is sent, or the service would answer at once and the connection
    // would be idle again.
    hold = true;
  }
  second.send(get("/hold", small_host));
  {
    std::unique_lock lock(mu);
    // Without this wait the third client could arrive while the second is still idle, and would
    // displace it.
    cv.wait(lock, [&] { return held; });
  }
  Client third(small->port());
  EXPECT_TRUE(third.closed());
  {
    std::lock_guard lock(mu);
    hold = false;
  }
  cv.notify_all();
  // The connection that was waiting was left alone and still gets its answer.
  EXPECT_EQ(second.read()->status, 200);
  // Stopping closes the kept connection.
  small->stop();
  EXPECT_TRUE(second.closed());
}

// Waits up to `limit` for `done`; whether it came.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it is tried at least once, then again about every
  // 20 ms.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Sends one byte of a head to each client every `every` until stopped.
class Trickler {
 public:
  Trickler(std::vector<std::unique_ptr<Client>>& clients, std::chrono::milliseconds every)
      : thread_([&clients, every, this] {
          // This head never ends: it has no blank line, and when the index wraps round the text
          // simply starts again within the header value.
          const std::string head = "GET /slow HTTP/1.1\r\nX-Slow: " + std::string(4096, 'a');
          for (size_t i = 0; !stop_; ++i) {
            for (auto& c : clients) c->send(head.substr(i % head.size(), 1));
            std::unique_lock lock(mu_);
            // A timed wait on the condition variable and not a sleep, so that the destructor need
            // not sit out the whole interval.
            cv_.wait_for(lock, every, [&] { return stop_.load(); });
          }
        }) {}
  ~Trickler() {
    {
      // Setting the flag under the lock keeps it from falling between the thread's check and its
      // wait, where the notification would be lost.
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::atomic<bool> stop_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  // Declared last, because the thread starts in the constructor and uses the flag, mutex and
  // condition variable at once. The client vector is held by reference without a lock, so it must
  // outlive this object and not change meanwhile.
  std::thread thread_;
};

TEST(ListenerSlowClients, TricklingHeadsDoNotStarveARequest) {
  // A long head timeout: it is the full table's displacement that lets the
  // request in.
  MediaListenerOptions options;
  options.head_timeout = std::chrono::seconds(120);
  auto listener = MediaListener::start(options).value();
  listener->set_service([](HttpRequestHead, MediaRespond respond) { respond(MediaResponse::empty(200)); });
  const std::string host = "127.0.0.1:" + std::to_string(listener->port());
  std::vector<std::unique_ptr<Client>> slow;
  for (size_t i = 0; i < options.max_connections; ++i)
    slow.push_back(std::make_unique<Client>(listener->port()));
  Trickler trickle(slow, std::chrono::milliseconds(2000));
  // The table must be full before the first ordinary client connects, or that client would just
  // take a free place and displace nobody.
  ASSERT_TRUE(eventually([&] { return listener->connection_count() == options.max_connections; }));
  for (int i = 0; i < 3; ++i) {
    Client normal(listener->port());
    normal.send(get("/tok", host, "Connection: close\r\n"));
    auto a = normal.read();  // the client gives up after 30 s
    ASSERT_TRUE(a) << "request " << i;
    EXPECT_EQ(a->status, 200);
  }
}

TEST(ListenerSlowClients, AHeadMustBeCompleteWithinTheHeadTimeout) {
  MediaListenerOptions options;
  // With 120 seconds for idling and a client that waits at most 30, a close seen in time can only
  // come from the head timeout.
  options.head_timeout = std::chrono::milliseconds(300);
  options.idle_timeout = std::chrono::seconds(120);
  auto listener = MediaListener::start(options).value();
  std::vector<std::unique_ptr<Client>> slow;
  slow.push_back(std::make_unique<Client>(listener->port()));
  // A byte every 50 ms keeps an idle timer alive for ever; the head timer
  // runs from the accept.
  Trickler trickle(slow, std::chrono::milliseconds(50));
  // closed() fails if even one byte arrives, so a head that runs out of time is dropped without an
  // answer.
  EXPECT_TRUE(slow.front()->closed());
  // A kept connection may wait for its next request for the idle timeout,
  // and that request's head has the head timeout from its first byte.
  listener->set_service([](HttpRequestHead, MediaRespond respond) { respond(MediaResponse::empty(200)); });
  const std::string host = "127.0.0.1:" + std::to_string(listener->port());
  Client kept(listener->port());
  kept.send(get("/tok", host));
  EXPECT_EQ(kept.read()->status, 200);
  // 600 ms is twice the head timeout and far below the idle timeout. A head timer started at the
  // end of the previous answer would have closed the connection by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  kept.send(get("/tok", host));
  auto again = kept.read();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

TEST(ListenerSlowClients, AReaderThatStallsIsDropped) {
  testing::TempDir dir;
  const std::string path = dir / "big.bin";
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The 1 GiB takes almost no disk space, yet is far more than the socket buffers hold, so
    // sending must stall when the client does not read.
    ASSERT_EQ(::ftruncate(fd, 1ll << 30), 0);  // sparse
    ::close(fd);
  }
  auto file = std::make_shared<const UniqueFd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  MediaListenerOptions options;
  options.send_timeout = std::chrono::milliseconds(300);
  auto listener = MediaListener::start(options).value();
  listener->set_service([&](HttpRequestHead, MediaRespond respond) {
    MediaResponse r;
    r.file = FileSlice{file, 0, 1ull << 30};
    respond(std::move(r));
  });
  const std::string host = "127.0.0.1:" + std::to_string(listener->port());
  struct Case {
    const char* name;
    std::chrono::milliseconds read_every;  // 0: never reads
  };
  // At most 640 KiB a second: less than a step (256 KiB) in 300 ms, though
  // each read lets the sender on.
  for (const Case& c : {Case{"never reads", std::chrono::milliseconds(0)},
                        Case{"reads 64 KiB every 100 ms", std::chrono::milliseconds(100)}}) {
    SCOPED_TRACE(c.name);
    Client client(listener->port());
    client.send(get("/tok", host));
    std::atomic<bool> done = false;
    std::thread reader([&] {
      while (c.read_every.count() > 0 && !done) {
        // Three such reads in 300 ms take 192 KiB, short of the 256 KiB step, so steady small
        // progress must not keep the connection alive.
        client.read_some(65536);
        std::this_thread::sleep_for(c.read_every);
      }
    });
    // Seeing the connection arrive first matters: the count is also 0 before the listener has
    // accepted it, and the next check would pass at once.
    EXPECT_TRUE(eventually([&] { return listener->connection_count() == 1; }));
    // The client's socket is still open here, so the count can fall only because the listener
    // dropped the connection.
    EXPECT_TRUE(eventually([&] { return listener->connection_count() == 0; }));
    done = true;
    // The thread uses client, done and c by reference, so it has to end before they go out of
    // scope. For the client that never reads it has ended already.
    reader.join();
  }
}
}  // namespace
}  // namespace corvale::shell
