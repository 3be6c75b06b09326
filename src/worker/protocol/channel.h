// The worker channels: one message written, or the next one read, on the
// pipes of a worker process. Each is the frame codec (frame.h) for one
// message type; the pipe ends are borrowed exclusively for the call.
//
// Parent side:
//   write_worker_request(stdin, request)  one request to the image-tagging
//       worker; a request that cannot be serialised (a path that is not
//       UTF-8) is Json and nothing is written
//   read_worker_response(stdout)  the image-tagging worker's next reply,
//       std::nullopt when its output ended between frames
//   write_media_request(stdin, request)  one request to a media worker, as
//       write_worker_request
//   write_translate_request / write_semantic_request / write_preview_request
//       likewise for the translation, semantic and preview workers
//   read_translate_response / read_semantic_response / read_preview_response
//       their next reply, std::nullopt when the output ended between frames
// Worker side:
//   read_worker_request(stdin)  the image-tagging worker's next request
//       (parse_worker_request), std::nullopt at a clean end of input
//   read_media_request(stdin)   the media worker's next request
//       (parse_media_request_body), likewise
//   read_translate_request / read_semantic_request / read_preview_request
//       likewise, by parse_translate_request, parse_semantic_request and
//       parse_preview_request
// A worker writes its replies with write_frame (frame.h).
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <optional>

#include "base/result.h"
#include "records/worker_response.h"
#include "worker/protocol/frame.h"
#include "worker/protocol/media_request.h"
#include "worker/protocol/preview_messages.h"
#include "worker/protocol/semantic_messages.h"
#include "worker/protocol/translate_request.h"
#include "worker/protocol/worker_error.h"
#include "worker/protocol/worker_request.h"

namespace corvale::worker {

asio::awaitable<Result<void, WorkerError>> write_worker_request(PipeStream& worker_stdin,
                                                                const WorkerRequest& request);
asio::awaitable<Result<std::optional<records::WorkerResponse>, WorkerError>> read_worker_response(
    PipeStream& worker_stdout);
asio::awaitable<Result<void, WorkerError>> write_media_request(PipeStream& worker_stdin,
                                                               const MediaRequest& request);
asio::awaitable<Result<void, WorkerError>> write_translate_request(PipeStream& worker_stdin,
                                                                   const TranslateRequest& request);
asio::awaitable<Result<std::optional<TranslateResponse>, WorkerError>> read_translate_response(
    PipeStream& worker_stdout);
asio::awaitable<Result<void, WorkerError>> write_semantic_request(PipeStream& worker_stdin,
                                                                  const SemanticRequest& request);
asio::awaitable<Result<std::optional<SemanticResponse>, WorkerError>> read_semantic_response(
    PipeStream& worker_stdout);
asio::awaitable<Result<void, WorkerError>> write_preview_request(PipeStream& worker_stdin,
                                                                 const PreviewRequest& request);
asio::awaitable<Result<std::optional<PreviewResponse>, WorkerError>> read_preview_response(
    PipeStream& worker_stdout);

asio::awaitable<Result<std::optional<WorkerRequest>, WorkerError>> read_worker_request(
    PipeStream& stdin_stream);
asio::awaitable<Result<std::optional<MediaRequest>, WorkerError>> read_media_request(
    PipeStream& stdin_stream);
asio::awaitable<Result<std::optional<TranslateRequest>, WorkerError>> read_translate_request(
    PipeStream& stdin_stream);
asio::awaitable<Result<std::optional<SemanticRequest>, WorkerError>> read_semantic_request(
    PipeStream& stdin_stream);
asio::awaitable<Result<std::optional<PreviewRequest>, WorkerError>> read_preview_request(
    PipeStream& stdin_stream);

}  // namespace corvale::worker
