#include "shell/media_listener.h"
#include "base/ascii.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace corvale::shell {

struct MediaListener::State {
  MediaListenerOptions options;
  int listen_fd = -1;
  uint16_t port = 0;
  std::string host;  // "127.0.0.1:<port>"
  std::thread acceptor;

  std::mutex mu;
  std::condition_variable idle;
  MediaService service;
  std::set<int> connections;  // open connection sockets
  bool stopping = false;

  ~State() {
    if (listen_fd >= 0) ::close(listen_fd);
  }
};

namespace {

using State = MediaListener::State;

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

// Sends every byte; false when the peer went or stalled past the timeout.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Streams the slice; false when the peer went, stalled, or the file ended
// early (the connection is then closed, which the reader sees as a cut
// body).
bool send_slice(int fd, const FileSlice& slice, uint64_t max_rate) {
  if (!slice.file || slice.length == 0) return true;
  off_t offset = static_cast<off_t>(slice.offset);
  uint64_t left = slice.length;
  const auto start = std::chrono::steady_clock::now();
  uint64_t sent = 0;
  while (left > 0) {
    uint64_t limit = 1u << 30;
    if (max_rate > 0) {
      // Paced: never ahead of the rate, in steps of a tenth of a second.
      limit = std::max<uint64_t>(max_rate / 10, 1);
      const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(sent) /
                                                                 static_cast<double>(max_rate)));
      std::this_thread::sleep_until(due);
    }
    const size_t step = static_cast<size_t>(std::min(left, limit));
    ssize_t n = ::sendfile(fd, slice.file->get(), &offset, step);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // the file is shorter than announced
    left -= static_cast<uint64_t>(n);
    sent += static_cast<uint64_t>(n);
  }
  return true;
}

// Writes the answer; false when the connection must close.
bool write_response(int fd, const MediaResponse& response, bool head_only, bool keep_alive,
                    uint64_t max_rate = 0) {
  uint64_t length = response.body.size() + (response.file ? response.file->length : 0);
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
  if (!keep_alive) out += "Connection: close\r\n";
  out += "\r\n";
  if (!head_only) out += response.body;
  if (!send_all(fd, out)) return false;
  if (!head_only && response.file && !send_slice(fd, *response.file, max_rate)) return false;
  return keep_alive;
}

MediaResponse empty_response(int status) { return MediaResponse::empty(status); }

// Reads one request head into `buffer` (which may hold bytes of the next
// request already). 0: a head is ready at `buffer[0, end)`; -1: the
// connection ended or timed out; -2: the head is too long.
int read_head(int fd, std::string& buffer, size_t& end) {
  for (;;) {
    const size_t found = buffer.find("\r\n\r\n");
    if (found != std::string::npos) {
      end = found + 4;
      return end > kMaxRequestHead ? -2 : 0;
    }
    if (buffer.size() > kMaxRequestHead) return -2;
    char chunk[4096];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

// "/<segment>" with a query allowed; nothing that names a folder.
bool is_asset_target(std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  return path.size() > 1 && path.front() == '/' &&
         path.find('/', 1) == std::string_view::npos;
}

MediaResponse ask_service(const std::shared_ptr<State>& state, HttpRequestHead request) {
  MediaService service;
  {
    std::lock_guard lock(state->mu);
    service = state->service;
  }
  if (!service) return empty_response(503);
  auto promise = std::make_shared<std::promise<MediaResponse>>();
  auto answered = std::make_shared<std::once_flag>();
  std::future<MediaResponse> future = promise->get_future();
  try {
    service(std::move(request), [promise, answered](MediaResponse response) {
      std::call_once(*answered, [&] { promise->set_value(std::move(response)); });
    });
  } catch (...) {
    std::call_once(*answered, [&] { promise->set_value(empty_response(500)); });
  }
  return future.get();
}

void serve_connection(const std::shared_ptr<State>& state, int fd) {
  std::string buffer;
  for (;;) {
    size_t end = 0;
    const int got = read_head(fd, buffer, end);
    if (got == -1) return;
    if (got == -2) {
      write_response(fd, empty_response(431), false, false);
      return;
    }
    auto head = parse_request_head(std::string_view(buffer).substr(0, end));
    buffer.erase(0, end);
    if (!head) {
      write_response(fd, empty_response(400), false, false);
      return;
    }
    const bool keep_alive = keeps_alive(*head);
    const bool head_only = head->method == "HEAD";
    auto hosts = header_values(*head, "Host");
    MediaResponse response;
    if (hosts.size() != 1 || hosts.front() != state->host)
      response = empty_response(403);
    else if (!is_asset_target(head->target))
      response = empty_response(404);
    else
      response = ask_service(state, std::move(*head));
    if (!write_response(fd, response, head_only, keep_alive, state->options.max_send_rate)) return;
  }
}

void set_timeout(int fd, int option, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

void run_connection(std::shared_ptr<State> state, int fd) {
  try {
    serve_connection(state, fd);
  } catch (...) {
    // A failed connection only ends itself.
  }
  std::lock_guard lock(state->mu);
  state->connections.erase(fd);
  ::close(fd);
  state->idle.notify_all();
}

void accept_loop(std::shared_ptr<State> state) {
  for (;;) {
    int fd = ::accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      {
        std::lock_guard lock(state->mu);
        if (state->stopping) return;
      }
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      return;
    }
    std::unique_lock lock(state->mu);
    if (state->stopping || state->connections.size() >= state->options.max_connections) {
      lock.unlock();
      ::close(fd);
      continue;
    }
    state->connections.insert(fd);
    lock.unlock();
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    set_timeout(fd, SO_RCVTIMEO, state->options.idle_timeout);
    set_timeout(fd, SO_SNDTIMEO, state->options.send_timeout);
    try {
      std::thread(run_connection, state, fd).detach();
    } catch (...) {
      std::lock_guard again(state->mu);
      state->connections.erase(fd);
      ::close(fd);
    }
  }
}

}  // namespace

Result<std::unique_ptr<MediaListener>, Error> MediaListener::start(MediaListenerOptions options) {
  auto state = std::make_shared<State>();
  state->options = options;
  state->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state->listen_fd < 0)
    return Err{Error{std::string("media listener: socket: ") + std::strerror(errno)}};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // the kernel picks a free port
  if (::bind(state->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return Err{Error{std::string("media listener: bind: ") + std::strerror(errno)}};
  if (::listen(state->listen_fd, 64) != 0)
    return Err{Error{std::string("media listener: listen: ") + std::strerror(errno)}};
  socklen_t len = sizeof addr;
  if (::getsockname(state->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return Err{Error{std::string("media listener: getsockname: ") + std::strerror(errno)}};
  state->port = ntohs(addr.sin_port);
  state->host = "127.0.0.1:" + std::to_string(state->port);
  try {
    state->acceptor = std::thread(accept_loop, state);
  } catch (const std::exception& e) {
    return Err{Error{std::string("media listener: thread: ") + e.what()}};
  }
  return std::unique_ptr<MediaListener>(new MediaListener(std::move(state)));
}

MediaListener::MediaListener(std::shared_ptr<State> state) : state_(std::move(state)) {}

MediaListener::~MediaListener() { stop(); }

uint16_t MediaListener::port() const { return state_->port; }

std::string MediaListener::origin() const { return "http://" + state_->host; }

void MediaListener::set_service(MediaService service) {
  std::lock_guard lock(state_->mu);
  state_->service = std::move(service);
}

void MediaListener::stop() {
  {
    std::lock_guard lock(state_->mu);
    if (state_->stopping) return;
    state_->stopping = true;
    state_->service = nullptr;
    for (int fd : state_->connections) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(state_->listen_fd, SHUT_RDWR);
  if (state_->acceptor.joinable()) state_->acceptor.join();
  std::unique_lock lock(state_->mu);
  for (int fd : state_->connections) ::shutdown(fd, SHUT_RDWR);
  // A connection thread may still wait for a service answer; it closes its
  // socket as soon as that arrives.
  state_->idle.wait_for(lock, std::chrono::seconds(10),
                        [&] { return state_->connections.empty(); });
}

}  // namespace corvale::shell
