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

asio::awaitable<Result<void, WorkerError>> write_translate_request(
    PipeStream& worker_stdin, const TranslateRequest& request) {
  return write_serialized(worker_stdin, serialize_translate_request(request));
}

asio::awaitable<Result<std::optional<TranslateResponse>, WorkerError>> read_translate_response(
    PipeStream& worker_stdout) {
  return read_frame_with<TranslateResponse>(worker_stdout, parse_translate_response);
}

asio::awaitable<Result<void, WorkerError>> write_semantic_request(PipeStream& worker_stdin,
                                                                  const SemanticRequest& request) {
  return write_serialized(worker_stdin, serialize_semantic_request(request));
}

asio::awaitable<Result<std::optional<SemanticResponse>, WorkerError>> read_semantic_response(
    PipeStream& worker_stdout) {
  return read_frame_with<SemanticResponse>(worker_stdout, parse_semantic_response);
}

asio::awaitable<Result<void, WorkerError>> write_preview_request(PipeStream& worker_stdin,
                                                                 const PreviewRequest& request) {
  return write_frame(worker_stdin, request);
}

asio::awaitable<Result<std::optional<PreviewResponse>, WorkerError>> read_preview_response(
    PipeStream& worker_stdout) {
  return read_frame_with<PreviewResponse>(worker_stdout, parse_preview_response);
}

asio::awaitable<Result<std::optional<WorkerRequest>, WorkerError>> read_worker_request(
    PipeStream& stdin_stream) {
  return read_frame_with<WorkerRequest>(stdin_stream, parse_worker_request);
}

asio::awaitable<Result<std::optional<MediaRequest>, WorkerError>> read_media_request(
    PipeStream& stdin_stream) {
  return read_frame_with<MediaRequest>(stdin_stream, parse_media_request_body);
}

asio::awaitable<Result<std::optional<TranslateRequest>, WorkerError>> read_translate_request(
    PipeStream& stdin_stream) {
  return read_frame_with<TranslateRequest>(stdin_stream, parse_translate_request);
}

asio::awaitable<Result<std::optional<SemanticRequest>, WorkerError>> read_semantic_request(
    PipeStream& stdin_stream) {
  return read_frame_with<SemanticRequest>(stdin_stream, parse_semantic_request);
}

asio::awaitable<Result<std::optional<PreviewRequest>, WorkerError>> read_preview_request(
    PipeStream& stdin_stream) {
  return read_frame_with<PreviewRequest>(stdin_stream, parse_preview_request);
}

}  // namespace corvale::worker
