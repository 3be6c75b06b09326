// The media listener: the loopback HTTP server the web view's media
// elements, images and fetches read registered assets from, over the
// shared HTTP server (http/http_server.h), which holds the connection
// limits described below.
//
// WebKitGTK's <audio> and <video> cannot play from a custom URI scheme (its
// GStreamer back end has no handler for one), but play and seek from HTTP;
// so media bytes come from here instead of a scheme. Any local process can
// reach a loopback port, so the listener:
//   - binds 127.0.0.1 only, on a port the kernel picks at random;
//   - answers 403 unless the request has exactly one Host header equal to
//     "127.0.0.1:<port>" (no other name, no other port: a page elsewhere
//     cannot rebind a host name onto it);
//   - answers 404 to any target but "/<one segment>" (the responder then
//     wants a registered token of 122 random bits);
//   - hands each request to the service (the media gate and responder),
//     503 until set-up has installed one;
//   - streams a reply's file part with sendfile, never holding it in memory;
//   - keeps at most `max_connections` connections: when the table is full a
//     new one displaces the connection that has been idle longest (one
//     waiting for the service's answer is never displaced; when every
//     connection is waiting the new one is closed at once);
//   - reads a head of at most 16 KiB within `head_timeout` of its start
//     (the accept, or the first byte of a later request on a kept
//     connection), however the bytes trickle in; a head with a bare LF line
//     end is answered 400 at once;
//   - waits at most `idle_timeout` for the next request on a kept
//     connection, and drops a connection when the reader does not take the
//     next 256 KiB of a reply within `send_timeout`.
// "Idle" is the time since the connection last got somewhere: its accept,
// the service's answer or a finished write step; the bytes of an unfinished
// head do not count, so a client that trickles a head is the first to go.
//
//   auto listener = TRY(MediaListener::start());
//   registry base = listener->origin();            // "http://127.0.0.1:41234"
//   listener->set_service([](HttpRequestHead r, MediaRespond respond) { ... });
#pragma once  // Map: docs/architecture.md#shell

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "http/http_head.h"
#include "http/http_server.h"
#include "shell/media_scheme.h"

namespace corvale::shell {

using http::HttpRequestHead;

struct MediaListenerOptions {
  size_t max_connections = 64;
  // From the start of a request head to the blank line that ends it.
  std::chrono::milliseconds head_timeout{5000};
  // How long a kept connection waits for the first byte of its next request.
  std::chrono::milliseconds idle_timeout{15000};
  // How long one write step may take.
  std::chrono::milliseconds send_timeout{30000};
  // Bytes a second each connection's file part is sent at; 0: as fast as
  // the reader takes them. Tests use it to play over a slow link.
  uint64_t max_send_rate = 0;
};

// Answers one checked request through `respond`, exactly once, from any
// thread.
using MediaService = std::function<void(HttpRequestHead request, MediaRespond respond)>;

class MediaListener {
 public:
  struct State;
  static Result<std::unique_ptr<MediaListener>, Error> start(MediaListenerOptions options = {});
  ~MediaListener();  // stop()
  MediaListener(const MediaListener&) = delete;
  MediaListener& operator=(const MediaListener&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:<port>": the asset base of the registry and the
  // source the page's policy admits for media.
  std::string origin() const;
  // Connections open and not displaced.
  size_t connection_count() const;
  // Replaces the service; an empty one answers 503.
  void set_service(MediaService service);
  // Closes the listening socket and every connection, and waits for their
  // threads to end.
  void stop();

 private:
  MediaListener(std::shared_ptr<State> state, std::unique_ptr<http::HttpServer> server);
  std::shared_ptr<State> state_;
  std::unique_ptr<http::HttpServer> server_;
};

}  // namespace corvale::shell
