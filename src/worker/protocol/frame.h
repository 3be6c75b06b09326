// The worker frame codec: every message between a worker process and its
// parent, in both directions, is one frame.
//
//   offset 0, 4 bytes: body length N, unsigned 32-bit big-endian, 1..1048576
//   offset 4, N bytes: one JSON value, UTF-8, written compact
//
// Frames follow one another with nothing between them. Messages are JSON
// records with keys in declaration order, externally tagged variants, byte
// strings as arrays of numbers and absent optionals as null (the JSON kit's
// codecs, json/codec.h).
//
// read_frame<T>(in): one message, std::nullopt when the stream ended exactly
// at a frame boundary, or a WorkerError:
//   - end of input after 1..3 header bytes or inside the body: Pipe,
//     "early eof";
//   - N = 0 or N > 1048576: Protocol "invalid frame length", and nothing
//     more is read (the stream is then out of step);
//   - a body that is not one value of T (bad JSON or UTF-8, unknown variant,
//     missing or mistyped field, more than 128 nested levels, anything but
//     space, tab, CR or LF after the value): Json; the frame is consumed.
// The reader asks the stream for one byte, then the rest of the header, then
// exactly N bytes: it never reads past the current frame and keeps nothing
// between calls, so two frames that arrive together come back from two
// calls. The body buffer is sized from the checked header, never larger
// than 1 MiB.
//
// write_frame(out, message): serialises the whole message first, refuses a
// body of 0 or more than 1048576 bytes with Protocol "outgoing frame too
// large" before anything is written, then writes header and body completely
// (a write that accepts zero bytes is Pipe). Pipe ends have no user-space
// buffer, so every frame is on the pipe when the call returns. A body that
// holds bytes that are not UTF-8 (a file name inside an error message) is
// sent with U+FFFD in their place, so that the peer can read it; writers of
// path fields refuse such paths themselves before they get here.
//
// Both calls need exclusive use of their stream for their whole duration.
// A call abandoned part-way (cancelled by a deadline) leaves the stream
// inside a frame; such a stream carries no further frames.
//
//   auto reply = co_await read_frame<records::WorkerResponse>(child_stdout);
//   if (!reply) return Err{reply.error()};
//   if (!*reply) ...  // the worker closed its output between frames
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "json/json.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

// The largest body a frame may hold, on reading and on writing.
inline constexpr uint32_t kMaxFrameBytes = 1'048'576;
// The deepest nesting of arrays and objects a frame body may hold.
inline constexpr uint32_t kMaxFrameDepth = 128;

// One end of a worker pipe: the parent's ends of the child's standard input
// and output, or the worker's own standard streams (pipe_end.h).
using PipeStream = asio::posix::stream_descriptor;

// The body of the next frame, std::nullopt at a clean end of input.
asio::awaitable<Result<std::optional<std::string>, WorkerError>> read_frame_body(PipeStream& in);

// Writes one frame holding `body` (see write_frame for the checks).
asio::awaitable<Result<void, WorkerError>> write_frame_body(PipeStream& out, std::string body);

// The options every frame body is parsed with.
inline json::ReadOptions frame_read_options() {
  return json::ReadOptions{.max_bytes = kMaxFrameBytes, .max_depth = kMaxFrameDepth};
}

// Reads one frame and parses its body with `parse`, a callable
// (std::string_view body) -> Result<T, json::JsonError> that accepts only
// whitespace after the value.
template <class T, class Parse>
asio::awaitable<Result<std::optional<T>, WorkerError>> read_frame_with(PipeStream& in,
                                                                       Parse parse) {
  auto body = co_await read_frame_body(in);
  if (!body) co_return Err{std::move(body).error()};
  if (!*body) co_return std::optional<T>{};
  auto message = parse(std::string_view(**body));
  if (!message) co_return Err{json_error(std::move(message).error())};
  co_return std::optional<T>{std::move(*message)};
}

// Reads one frame as a T through its JSON codec.
template <class T>
asio::awaitable<Result<std::optional<T>, WorkerError>> read_frame(PipeStream& in) {
  return read_frame_with<T>(
      in, [](std::string_view body) { return json::from_json<T>(body, frame_read_options()); });
}

// Writes `message` as one frame through its JSON codec. The message is
// serialised at the call, so it need not outlive the returned awaitable.
template <class T>
asio::awaitable<Result<void, WorkerError>> write_frame(PipeStream& out, const T& message) {
  json::Writer w;
  json::write(w, message);
  return write_frame_body(out, w.take());
}

}  // namespace corvale::worker
