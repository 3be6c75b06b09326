// HttpServer: a small HTTP/1.1 server on one IPv4 address, one thread a
// connection (a thread whose connection ended serves the next one accepted
// within 10 s rather than a new thread being started), for clients that
// may be slow or hostile:
//   - listens on `bind_address` only, on a port the kernel picks, with a
//     queue of up to 4096 connections not yet accepted; while the process
//     has no descriptor left, each connection that comes is taken off the
//     queue and closed at once rather than the queue left to fill;
//   - hands each well-formed request head to the service, 503 until one is
//     installed; the body of a request is never read (a request that has
//     one is answered and the connection closed);
//   - keeps connections alive (HTTP/1.1 without "Connection: close"), sets
//     Content-Length itself, and sends a HEAD answer without its body;
//   - with a `server_name`, adds a Date and a Server header to every answer;
//   - streams a reply's file part with sendfile, never holding it in memory;
//   - keeps at most `max_connections` connections: when the table is full a
//     new one displaces the connection that has been idle longest (one
//     waiting for the service's answer is never displaced; when every
//     connection is waiting the new one is closed at once);
//   - reads a head of at most `max_head` bytes (longer: 431) within
//     `head_timeout` of its start (the accept, or the first byte of a later
//     request on a kept connection), however the bytes trickle in; a head
//     with a bare LF line end is answered 400 at once;
//   - waits at most `idle_timeout` for the next request on a kept
//     connection, and drops a connection when the reader does not take the
//     next 256 KiB of a reply within `send_timeout`.
// "Idle" is the time since the connection last got somewhere: its accept,
// the service's answer or a finished write step; the bytes of an unfinished
// head do not count, so a client that trickles a head is the first to go.
//
// stop() closes the listening socket and shuts every connection down, so no
// client, however slow, holds it up; it waits only for a service call in
// progress to answer.
//
//   auto server = TRY(HttpServer::start(options));
//   server->set_service([](HttpRequestHead r, HttpRespond respond) { respond(...); });
//   server->port();   // 41234
#pragma once  // Map: docs/architecture.md#http

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "http/http_head.h"
#include "http/http_response.h"

namespace corvale::http {

struct HttpServerOptions {
  // Dotted IPv4 address the server listens on.
  std::string bind_address = "127.0.0.1";
  size_t max_connections = 64;
  size_t max_head = kMaxRequestHead;
  // From the start of a request head to the blank line that ends it.
  std::chrono::milliseconds head_timeout{5000};
  // How long a kept connection waits for the first byte of its next request.
  std::chrono::milliseconds idle_timeout{15000};
  // How long one write step may take.
  std::chrono::milliseconds send_timeout{30000};
  // When set, a connection is untrusted until its first request this
  // approves (called on the connection's thread before the service); the
  // untrusted are held to `max_untrusted` and the time-outs below, the
  // trusted to `max_connections`, and neither kind displaces the other.
  // Empty: every connection is trusted from its accept.
  std::function<bool(const HttpRequestHead&)> trusts;
  size_t max_untrusted = 32;
  std::chrono::milliseconds untrusted_head_timeout{2000};
  std::chrono::milliseconds untrusted_idle_timeout{5000};
  // Bytes a second each connection's file part is sent at; 0: as fast as
  // the reader takes them. Tests use it to play over a slow link.
  uint64_t max_send_rate = 0;
  // The Server header's value; empty: neither a Server nor a Date header.
  std::string server_name;
  // The accepting thread's name (at most 15 bytes); empty: unnamed.
  std::string thread_name;
  // Takes the next connection from the listening socket (accept4 with
  // SOCK_CLOEXEC | SOCK_NONBLOCK when empty); a stand-in lets tests make
  // the accept fail.
  std::function<int(int listen_fd)> accept;
};

// Answers one request through `respond`, exactly once, from any thread.
using HttpService = std::function<void(HttpRequestHead request, HttpRespond respond)>;

class HttpServer {
 public:
  struct State;
  // Errors: the socket, bind, listen or thread step, with the system's text.
  static Result<std::unique_ptr<HttpServer>, Error> start(HttpServerOptions options = {});
  ~HttpServer();  // stop()
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const;
  // Connections open and not displaced.
  size_t connection_count() const;
  // False once the accepting loop has ended on an error of the listening
  // socket (or after stop()): no new connection is taken.
  bool accepting() const;
  // Replaces the service; an empty one answers 503.
  void set_service(HttpService service);
  // Closes the listening socket and every connection, and waits for their
  // threads to end.
  void stop();

 private:
  explicit HttpServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// The IMF-fixdate of `when` ("Sun, 06 Nov 1994 08:49:37 GMT"), the form of
// the Date header.
std::string http_date(std::chrono::system_clock::time_point when);

}  // namespace corvale::http
