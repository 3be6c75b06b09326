/*
 * Puts three checks in front of the media service: the Host header, the shape of the target, then
 * whether a service is installed. The handler inside the HTTP server shares one State with the
 * listener object, so the service can be swapped under the mutex while requests are served. start
 * must bind the server first, since the admitted Host value contains the port it was given.
 */
#include "shell/media_listener.h"

#include <mutex>
#include <string_view>
#include <utility>

namespace corvale::shell {

// What the checks before the service need: the one Host value admitted and
// the service set-up installs.
struct MediaListener::State {
  // Written once in start before the handler is installed and only read afterwards, so it needs no
  // lock.
  std::string host;  // "127.0.0.1:<port>"
  std::mutex mu;
  MediaService service;
};

namespace {

// "/<segment>" with a query allowed; nothing that names a folder.
bool is_asset_target(std::string_view target) {
  // The query is cut off first, so "/abc?x=/y" passes as "/abc", while "/" and "/a/b" fail.
  const std::string_view path = target.substr(0, target.find('?'));
  return path.size() > 1 && path.front() == '/' && path.find('/', 1) == std::string_view::npos;
}

}  // namespace

Result<std::unique_ptr<MediaListener>, Error> MediaListener::start(MediaListenerOptions options) {
  http::HttpServerOptions server_options;
  server_options.bind_address = "127.0.0.1";
  server_options.max_connections = options.max_connections;
  server_options.head_timeout = options.head_timeout;
  server_options.idle_timeout = options.idle_timeout;
  server_options.send_timeout = options.send_timeout;
  server_options.max_send_rate = options.max_send_rate;
  auto started = http::HttpServer::start(std::move(server_options));
  if (!started.ok())
    return Err{Error{"media listener: " + std::string(started.error().message)}};
  std::unique_ptr<http::HttpServer> server = std::move(started).value();
  auto state = std::make_shared<State>();
  state->host = "127.0.0.1:" + std::to_string(server->port());
  // The host and the target are checked before the service is asked, and
  // the host before the target.
  server->set_service([state](HttpRequestHead request, MediaRespond respond) {
    auto hosts = http::header_values(request, "Host");
    if (hosts.size() != 1 || hosts.front() != state->host) {
      respond(MediaResponse::empty(403));
      return;
    }
    if (!is_asset_target(request.target)) {
      respond(MediaResponse::empty(404));
      return;
    }
    MediaService service;
    {
      // The service is copied under the lock and called outside it, so a slow one does not hold up
      // set_service, stop or other requests.
      std::lock_guard lock(state->mu);
      service = state->service;
    }
    if (!service) {
      respond(MediaResponse::empty(503));
      return;
    }
    service(std::move(request), std::move(respond));
  });
  return std::unique_ptr<MediaListener>(new MediaListener(std::move(state), std::move(server)));
}

MediaListener::MediaListener(std::shared_ptr<State> state, std::unique_ptr<http::HttpServer> server)
    : state_(std::move(state)), server_(std::move(server)) {}

MediaListener::~MediaListener() { stop(); }

uint16_t MediaListener::port() const { return server_->port(); }

size_t MediaListener::connection_count() const { return server_->connection_count(); }

std::string MediaListener::origin() const { return "http://" + state_->host; }

void MediaListener::set_service(MediaService service) {
  std::lock_guard lock(state_->mu);
  state_->service = std::move(service);
}

void MediaListener::stop() {
  {
    std::lock_guard lock(state_->mu);
    // Cleared before the server stops, so a request checked in between gets 503; a copy already
    // taken by the handler may still run.
    state_->service = nullptr;
  }
  server_->stop();
}

}  // namespace corvale::shell
