#include "http/http_server.h"
#include "base/ascii.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <map>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

namespace corvale::http {

using SteadyClock = std::chrono::steady_clock;

namespace {

// One accepted connection, shared by the acceptor (which may displace it)
// and the thread that serves it.
struct Connection {
  int fd = -1;
  // When the connection last got somewhere (steady clock, nanoseconds).
  std::atomic<int64_t> idle_since{0};
  // Waiting for the service's answer: never displaced meanwhile.
  std::atomic<bool> busy{false};
  // Has made a request the server's `trusts` approves (always, without
  // one); written under State::mu, read by the connection's own thread.
  std::atomic<bool> trusted{false};
  bool shed = false;  // displaced; guarded by State::mu

  void touch() { idle_since = SteadyClock::now().time_since_epoch().count(); }
};

}  // namespace

struct HttpServer::State {
  HttpServerOptions options;
  int listen_fd = -1;
  uint16_t port = 0;
  std::thread acceptor;

  std::mutex mu;
  std::condition_variable idle;
  HttpService service;
  // Every connection whose thread has not ended, displaced ones included.
  std::map<int, std::shared_ptr<Connection>> connections;
  // Connections not displaced, trusted and untrusted.
  size_t admitted = 0;
  size_t admitted_untrusted = 0;
  bool stopping = false;
  std::atomic<bool> accepting{true};
  // Connections accepted and handed to a connection thread that finished
  // its last one and waits (`waiting_threads` of them) for another.
  std::deque<std::pair<std::shared_ptr<Connection>, SteadyClock::time_point>> handed;
  size_t waiting_threads = 0;
  std::condition_variable work;
  // A descriptor held in reserve (/dev/null): when the process runs out of
  // descriptors it is given up for a moment to take the waiting connection
  // off the queue and close it, instead of leaving the queue to fill.
  int spare_fd = -1;

  ~State() {
    if (listen_fd >= 0) ::close(listen_fd);
    if (spare_fd >= 0) ::close(spare_fd);
  }
};

namespace {

using State = HttpServer::State;

// The listening socket's queue of connections not yet accepted.
constexpr int kListenBacklog = 4096;

// The most bytes one write step hands over; each step has its own deadline.
constexpr size_t kSendStep = 262'144;

// The most bytes one sendfile call is asked for. The kernel reads the file
// ahead by what a call asks for: asking for a whole slice at once had it
// read (or, for a sparse file, zero-fill) up to a gigabyte before the first
// byte went out, and again for every reader that went away early.
constexpr uint64_t kSendfileChunk = 2ull << 20;

std::string_view reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Waits until `fd` is ready for `events` or `deadline` has passed; false on
// the deadline. A closed or failed socket counts as ready (the next call on
// it then fails).
bool wait_ready(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Sends a reply's bytes on a non-blocking socket: every kSendStep bytes must
// be taken within the timeout of the previous step (or of the start).
struct Sender {
  Connection& conn;
  std::chrono::milliseconds timeout;

  struct Progress {
    const Sender& sender;
    SteadyClock::time_point deadline = SteadyClock::now() + sender.timeout;
    uint64_t since = 0;  // bytes taken since the deadline was set

    void took(uint64_t n) {
      since += n;
      if (since < kSendStep) return;
      since = 0;
      deadline = SteadyClock::now() + sender.timeout;
      sender.conn.touch();
    }
    void restart() {
      since = 0;
      deadline = SteadyClock::now() + sender.timeout;
    }
    // After a call that took nothing: whether to try again.
    bool wait() const {
      if (errno == EINTR) return true;
      return (errno == EAGAIN || errno == EWOULDBLOCK) &&
             wait_ready(sender.conn.fd, POLLOUT, deadline);
    }
  };

  // Sends every byte of `head`, then of `body`, in one call where the
  // socket takes them (the body is not copied behind the head); false when
  // the peer went or stalled. `more`: a file part follows, so the kernel
  // may hold a short tail back to fill a segment with it.
  bool send_all(std::string_view head, std::string_view body, bool more) const {
    Progress progress{*this};
    const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
    while (!head.empty() || !body.empty()) {
      iovec parts[2];
      size_t count = 0;
      for (std::string_view part : {head, body}) {
        if (!part.empty()) parts[count++] = iovec{const_cast<char*>(part.data()), part.size()};
      }
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = count;
      ssize_t n = ::sendmsg(conn.fd, &message, flags);
      if (n < 0) {
        if (progress.wait()) continue;
        return false;
      }
      const size_t taken = static_cast<size_t>(n);
      const size_t from_head = std::min(taken, head.size());
      head.remove_prefix(from_head);
      body.remove_prefix(taken - from_head);
      progress.took(static_cast<uint64_t>(n));
    }
    conn.touch();
    return true;
  }

  // Streams the slice; false when the peer went, stalled, or the file ended
  // early (the connection is then closed, which the reader sees as a cut
  // body).
  bool send_slice(const FileSlice& slice, uint64_t max_rate) const {
    if (!slice.file || slice.length == 0) return true;
    off_t offset = static_cast<off_t>(slice.offset);
    uint64_t left = slice.length;
    const auto start = SteadyClock::now();
    uint64_t sent = 0;
    Progress progress{*this};
    while (left > 0) {
      uint64_t count = std::min(left, kSendfileChunk);
      if (max_rate > 0) {
        // Paced: never ahead of the rate, in steps of a tenth of a second;
        // the pause is not the reader's.
        count = std::min(count, std::clamp<uint64_t>(max_rate / 10, 1, kSendStep));
        const auto due = start + std::chrono::duration_cast<SteadyClock::duration>(
                                     std::chrono::duration<double>(static_cast<double>(sent) /
                                                                   static_cast<double>(max_rate)));
        if (due > SteadyClock::now()) {
          std::this_thread::sleep_until(due);
          progress.restart();
        }
      }
      ssize_t n = ::sendfile(conn.fd, slice.file->get(), &offset, static_cast<size_t>(count));
      if (n < 0) {
        if (progress.wait()) continue;
        return false;
      }
      if (n == 0) return false;  // the file is shorter than announced
      left -= static_cast<uint64_t>(n);
      sent += static_cast<uint64_t>(n);
      progress.took(static_cast<uint64_t>(n));
    }
    conn.touch();
    return true;
  }
};

// Writes the answer; false when the connection must close.
bool write_response(const Sender& sender, const HttpResponse& response, bool head_only,
                    bool keep_alive, std::string_view server_name, uint64_t max_rate = 0) {
  const std::string_view full_body = response.body_text();
  uint64_t length = full_body.size() + (response.file ? response.file->length : 0);
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    std::string(reason_of(response.status)) + "\r\n";
  for (const auto& [name, value] : response.headers) {
    if (ascii_iequals(name, "Content-Length")) {
      // A HEAD answer announces the length of what a GET would send.
      if (head_only) length = std::strtoull(value.c_str(), nullptr, 10);
      continue;
    }
    if (ascii_iequals(name, "Connection")) continue;
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  out += "Content-Length: " + std::to_string(length) + "\r\n";
  if (!server_name.empty()) {
    out += "Date: " + http_date(std::chrono::system_clock::now()) + "\r\n";
    out += "Server: ";
    out += server_name;
    out += "\r\n";
  }
  if (!keep_alive) out += "Connection: close\r\n";
  out += "\r\n";
  const std::string_view body = head_only ? std::string_view() : full_body;
  const bool file_follows = !head_only && response.file && response.file->length > 0;
  if (!sender.send_all(out, body, file_follows)) return false;
  if (!head_only && response.file && !sender.send_slice(*response.file, max_rate)) return false;
  return keep_alive;
}

HttpResponse empty_response(int status) { return HttpResponse::empty(status); }

// Answers of the connection itself (a malformed head), which close it.
bool write_refusal(const State& state, const Sender& sender, int status) {
  return write_response(sender, empty_response(status), false, false, state.options.server_name);
}

enum class HeadRead { ready, closed, too_long, bare_lf };

// Reads one request head into `buffer` (which may hold bytes of the next
// request already); `ready`: a head is at `buffer[0, end)`. The head must
// be complete within the head timeout of its start: `accepted` for the
// first request, else its first byte, which a kept connection waits for up
// to the idle timeout (`accepted` null). A LF without a CR before it ends the read at once,
// since the head can then never be well formed.
HeadRead read_head(const State& state, const Connection& conn, std::string& buffer, size_t& end,
                   const SteadyClock::time_point* accepted) {
  const int fd = conn.fd;
  const bool untrusted = !conn.trusted;
  const auto head_timeout =
      untrusted ? state.options.untrusted_head_timeout : state.options.head_timeout;
  const auto idle_timeout =
      untrusted ? state.options.untrusted_idle_timeout : state.options.idle_timeout;
  bool started = accepted != nullptr || !buffer.empty();
  SteadyClock::time_point deadline =
      started ? (accepted ? *accepted : SteadyClock::now()) + head_timeout
              : SteadyClock::now() + idle_timeout;
  size_t scanned = 0;
  for (;;) {
    for (; scanned < buffer.size(); ++scanned) {
      if (buffer[scanned] != '\n') continue;
      if (scanned == 0 || buffer[scanned - 1] != '\r') return HeadRead::bare_lf;
      if (scanned >= 3 && buffer.compare(scanned - 3, 4, "\r\n\r\n") == 0) {
        end = scanned + 1;
        return end > state.options.max_head ? HeadRead::too_long : HeadRead::ready;
      }
    }
    if (buffer.size() > state.options.max_head) return HeadRead::too_long;
    if (!wait_ready(fd, POLLIN, deadline)) return HeadRead::closed;
    char chunk[4096];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return HeadRead::closed;
    buffer.append(chunk, static_cast<size_t>(n));
    if (!started) {
      started = true;
      deadline = SteadyClock::now() + head_timeout;
    }
  }
}

// The one answer of a service call, which may come on any thread: the
// first one given is kept, later ones are dropped; when every copy of the
// respond function has gone without answering, the call is abandoned. A
// service that answers on the connection's own thread (the common case)
// leaves the answer there before the wait, which then neither sleeps nor
// makes a system call.
struct ServiceAnswer {
  std::mutex mu;
  std::condition_variable settled;
  std::optional<HttpResponse> response;
  bool abandoned = false;

  void give(HttpResponse answer) {
    {
      std::lock_guard lock(mu);
      if (response) return;
      response = std::move(answer);
    }
    settled.notify_one();
  }
  void abandon() {
    {
      std::lock_guard lock(mu);
      abandoned = true;
    }
    settled.notify_one();
  }
  // The answer; none when the call was abandoned.
  std::optional<HttpResponse> take() {
    std::unique_lock lock(mu);
    settled.wait(lock, [&] { return response.has_value() || abandoned; });
    return std::move(response);
  }
};

// Held by every copy of one call's respond function; the last to go marks
// the call abandoned (a no-op once it has been answered).
struct AnswerHandle {
  std::shared_ptr<ServiceAnswer> answer;
  ~AnswerHandle() {
    if (answer) answer->abandon();
  }
};

// The service's answer to one request; none when the service let go of the
// request without answering, which ends the connection.
std::optional<HttpResponse> ask_service(const std::shared_ptr<State>& state,
                                        HttpRequestHead request) {
  HttpService service;
  {
    std::lock_guard lock(state->mu);
    service = state->service;
  }
  if (!service) return empty_response(503);
  auto answer = std::make_shared<ServiceAnswer>();
  try {
    auto handle = std::make_shared<AnswerHandle>();
    handle->answer = answer;
    service(std::move(request), [handle](HttpResponse response) {
      handle->answer->give(std::move(response));
    });
  } catch (...) {
    answer->give(empty_response(500));
  }
  return answer->take();
}

// Makes room for one more connection of the trusted or the untrusted kind:
// displaces the one of that kind idle longest that is not waiting for the
// service. False when every one of that kind is waiting. Caller holds mu.
bool make_room(State& state, bool trusted) {
  std::shared_ptr<Connection> oldest;
  for (const auto& [fd, conn] : state.connections) {
    if (conn->shed || conn->busy || conn->trusted != trusted) continue;
    if (!oldest || conn->idle_since < oldest->idle_since) oldest = conn;
  }
  if (!oldest) return false;
  oldest->shed = true;
  --state.admitted;
  if (!trusted) --state.admitted_untrusted;
  // Its thread wakes from any wait, ends and closes the socket.
  ::shutdown(oldest->fd, SHUT_RDWR);
  return true;
}

// Whether a connection of that kind may be added beside those admitted.
bool has_room(const State& state, bool trusted) {
  const size_t untrusted = state.admitted_untrusted;
  return trusted ? state.admitted - untrusted < state.options.max_connections
                 : untrusted < state.options.max_untrusted;
}

// Moves an untrusted connection into the trusted table, displacing the
// trusted one idle longest when it is full; false (the connection closes)
// when it was displaced meanwhile or every trusted one is waiting.
bool promote(State& state, Connection& conn) {
  std::lock_guard lock(state.mu);
  if (conn.shed || (!has_room(state, true) && !make_room(state, true))) return false;
  conn.trusted = true;
  --state.admitted_untrusted;
  return true;
}

void serve_connection(const std::shared_ptr<State>& state, Connection& conn,
                      SteadyClock::time_point accepted) {
  const Sender sender{conn, state->options.send_timeout};
  std::string buffer;
  const SteadyClock::time_point* first = &accepted;
  for (;;) {
    size_t end = 0;
    const HeadRead got = read_head(*state, conn, buffer, end, first);
    first = nullptr;
    if (got == HeadRead::closed) return;
    if (got != HeadRead::ready) {
      write_refusal(*state, sender, got == HeadRead::too_long ? 431 : 400);
      return;
    }
    auto head = parse_request_head(std::string_view(buffer).substr(0, end));
    buffer.erase(0, end);
    if (!head) {
      write_refusal(*state, sender, 400);
      return;
    }
    const bool keep_alive = keeps_alive(*head);
    const bool head_only = head->method == "HEAD";
    conn.busy = true;
    if (!conn.trusted && state->options.trusts && state->options.trusts(*head) &&
        !promote(*state, conn))
      return;
    std::optional<HttpResponse> response = ask_service(state, std::move(*head));
    conn.touch();
    conn.busy = false;
    if (!response) return;
    if (!write_response(sender, *response, head_only, keep_alive, state->options.server_name,
                        state->options.max_send_rate))
      return;
  }
}

// How long a connection thread that finished its connection waits for the
// next one before it ends: a burst of short connections is served by the
// threads of the last instead of a new thread each.
constexpr auto kThreadKeep = std::chrono::seconds(10);

// Serves `conn`, then each connection handed to this thread, until none
// comes within kThreadKeep (or the server stops).
void run_connection(std::shared_ptr<State> state, std::shared_ptr<Connection> conn,
                    SteadyClock::time_point accepted) {
  // sendfile has no MSG_NOSIGNAL: a reader that has gone must fail the
  // write with EPIPE rather than raise SIGPIPE, which ends any process that
  // has not set the signal aside (a bench or test that hosts the listener).
  // A signal left pending on this thread goes with the thread.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
  for (;;) {
    try {
      serve_connection(state, *conn, accepted);
    } catch (...) {
      // A failed connection only ends itself.
    }
    std::unique_lock lock(state->mu);
    state->connections.erase(conn->fd);
    if (!conn->shed) {
      --state->admitted;
      if (!conn->trusted) --state->admitted_untrusted;
    }
    ::close(conn->fd);
    conn.reset();
    state->idle.notify_all();
    ++state->waiting_threads;
    state->work.wait_for(lock, kThreadKeep,
                         [&] { return !state->handed.empty() || state->stopping; });
    --state->waiting_threads;
    if (state->handed.empty()) return;
    std::tie(conn, accepted) = std::move(state->handed.front());
    state->handed.pop_front();
  }
}

void accept_loop(std::shared_ptr<State> state) {
  if (!state->options.thread_name.empty())
    pthread_setname_np(pthread_self(), state->options.thread_name.substr(0, 15).c_str());
  for (;;) {
    int fd = state->options.accept
                 ? state->options.accept(state->listen_fd)
                 : ::accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      {
        std::lock_guard lock(state->mu);
        if (state->stopping) return;
      }
      if ((errno == EMFILE || errno == ENFILE) && state->spare_fd >= 0) {
        // Out of descriptors (the system says so before it looks at the
        // queue): once a connection waits, it is closed at once (its client
        // sees the close) rather than left in the queue while this loop
        // sleeps; a descriptor freed meanwhile serves the next one.
        pollfd waiting{state->listen_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 50) == 1 && (waiting.revents & POLLIN)) {
          ::close(state->spare_fd);
          const int shed = ::accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (shed >= 0) ::close(shed);
          state->spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        continue;
      }
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      // The listening socket failed: no connection is taken any more.
      state->accepting = false;
      return;
    }
    const auto accepted = SteadyClock::now();
    auto conn = std::make_shared<Connection>();
    conn->fd = fd;
    conn->trusted = !state->options.trusts;
    conn->touch();
    std::unique_lock lock(state->mu);
    if (state->stopping ||
        (!has_room(*state, conn->trusted) && !make_room(*state, conn->trusted))) {
      lock.unlock();
      ::close(fd);
      continue;
    }
    state->connections.emplace(fd, conn);
    ++state->admitted;
    if (!conn->trusted) ++state->admitted_untrusted;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A thread that waits takes it; else it gets a thread of its own.
    if (state->waiting_threads > state->handed.size()) {
      state->handed.emplace_back(conn, accepted);
      state->work.notify_one();
      continue;
    }
    lock.unlock();
    try {
      std::thread(run_connection, state, conn, accepted).detach();
    } catch (...) {
      std::lock_guard again(state->mu);
      state->connections.erase(fd);
      if (!conn->shed) {
        --state->admitted;
        if (!conn->trusted) --state->admitted_untrusted;
      }
      ::close(fd);
    }
  }
}

}  // namespace

Result<std::unique_ptr<HttpServer>, Error> HttpServer::start(HttpServerOptions options) {
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (::inet_pton(AF_INET, state->options.bind_address.c_str(), &addr.sin_addr) != 1)
    return Err{Error{"http server: not an IPv4 address: " + state->options.bind_address}};
  addr.sin_port = 0;  // the kernel picks a free port
  state->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state->listen_fd < 0)
    return Err{Error{std::string("http server: socket: ") + std::strerror(errno)}};
  if (::bind(state->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return Err{Error{std::string("http server: bind: ") + std::strerror(errno)}};
  // A deep queue: a burst of connections waits to be accepted instead of
  // having its SYNs dropped, which clients retry only after a second (the
  // system caps it at net.core.somaxconn).
  if (::listen(state->listen_fd, kListenBacklog) != 0)
    return Err{Error{std::string("http server: listen: ") + std::strerror(errno)}};
  socklen_t len = sizeof addr;
  if (::getsockname(state->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return Err{Error{std::string("http server: getsockname: ") + std::strerror(errno)}};
  state->port = ntohs(addr.sin_port);
  state->spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  try {
    state->acceptor = std::thread(accept_loop, state);
  } catch (const std::exception& e) {
    return Err{Error{std::string("http server: thread: ") + e.what()}};
  }
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(state)));
}

HttpServer::HttpServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

HttpServer::~HttpServer() { stop(); }

uint16_t HttpServer::port() const { return state_->port; }

size_t HttpServer::connection_count() const {
  std::lock_guard lock(state_->mu);
  return state_->admitted;
}

bool HttpServer::accepting() const { return state_->accepting.load(); }

void HttpServer::set_service(HttpService service) {
  std::lock_guard lock(state_->mu);
  state_->service = std::move(service);
}

void HttpServer::stop() {
  {
    std::lock_guard lock(state_->mu);
    if (state_->stopping) return;
    state_->stopping = true;
    state_->service = nullptr;
    for (const auto& [fd, conn] : state_->connections) ::shutdown(fd, SHUT_RDWR);
    state_->work.notify_all();
  }
  ::shutdown(state_->listen_fd, SHUT_RDWR);
  if (state_->acceptor.joinable()) state_->acceptor.join();
  state_->accepting = false;
  std::unique_lock lock(state_->mu);
  for (const auto& [fd, conn] : state_->connections) ::shutdown(fd, SHUT_RDWR);
  // A connection thread may still wait for a service answer; it closes its
  // socket as soon as that arrives.
  state_->idle.wait_for(lock, std::chrono::seconds(10),
                        [&] { return state_->connections.empty(); });
}

std::string http_date(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7],
                tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return out;
}

}  // namespace corvale::http
