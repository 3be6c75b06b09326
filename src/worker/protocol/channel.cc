#include "worker/protocol/channel.h"

#include <string>
#include <utility>

namespace corvale::worker {

namespace {

// Writes an already serialised body, or reports why there is none.
asio::awaitable<Result<void, WorkerError>> write_serialized(
    PipeStream& out, Result<std::string, json::JsonError> body) {
  if (!body) co_return Err{json_error(std::move(body).error())};
  co_return co_await write_frame_body(out, std::move(*body));
}

Result<std::string, json::JsonError> serialize_media_request(const MediaRequest& request) {
  json::Writer w;
  TRY(write_media_request(w, request));
  return w.take();
}

}  // namespace

asio::awaitable<Result<void, WorkerError>> write_worker_request(PipeStream& worker_stdin,
                                                                const WorkerRequest& request) {
  return write_serialized(worker_stdin, serialize_worker_request(request));
}

asio::awaitable<Result<std::optional<records::WorkerResponse>, WorkerError>> read_worker_response(
    PipeStream& worker_stdout) {
  return read_frame<records::WorkerResponse>(worker_stdout);
}

asio::awaitable<Result<void, WorkerError>> write_media_request(PipeStream& worker_stdin,
                                                               const MediaRequest& request) {
  return write_serialized(worker_stdin, serialize_media_request(request));
}

asio::awaitable<Result<std::optional<WorkerRequest>, WorkerError>> read_worker_request(
    PipeStream& stdin_stream) {
  return read_frame_with<WorkerRequest>(stdin_stream, parse_worker_request);
}

asio::awaitable<Result<std::optional<MediaRequest>, WorkerError>> read_media_request(
    PipeStream& stdin_stream) {
  return read_frame_with<MediaRequest>(stdin_stream, parse_media_request_body);
}

}  // namespace corvale::worker
