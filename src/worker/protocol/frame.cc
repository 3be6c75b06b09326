#include "worker/protocol/frame.h"

#include <asio/buffer.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <array>

#include "base/utf8.h"

namespace corvale::worker {

namespace {

// How a read of a fixed number of bytes ended.
enum class Fill { Full, Empty, Short };

struct FillResult {
  Fill fill = Fill::Full;
  std::error_code error;  // set when the stream failed
};

// Reads exactly `buf.size()` bytes, asking each time for only the bytes
// still missing. Ends early at end of input (Empty when nothing arrived,
// Short otherwise) or on a stream error.
asio::awaitable<FillResult> fill_exactly(PipeStream& in, asio::mutable_buffer buf) {
  size_t got = 0;
  while (got < buf.size()) {
    std::error_code ec;
    const size_t n = co_await in.async_read_some(asio::buffer(buf + got),
                                                 asio::redirect_error(asio::use_awaitable, ec));
    got += n;
    if (ec == asio::error::eof || (!ec && n == 0)) {
      co_return FillResult{got == 0 ? Fill::Empty : Fill::Short, {}};
    }
    if (ec) co_return FillResult{Fill::Short, ec};
  }
  co_return FillResult{};
}

}  // namespace

asio::awaitable<Result<std::optional<std::string>, WorkerError>> read_frame_body(PipeStream& in) {
  std::array<unsigned char, 4> header{};
  // The first byte alone: end of input here is the end of the conversation.
  FillResult first = co_await fill_exactly(in, asio::buffer(header.data(), 1));
  if (first.error) co_return Err{pipe_error(io_error(first.error))};
  if (first.fill == Fill::Empty) co_return std::optional<std::string>{};

  FillResult rest = co_await fill_exactly(in, asio::buffer(header.data() + 1, 3));
  if (rest.error) co_return Err{pipe_error(io_error(rest.error))};
  if (rest.fill != Fill::Full) co_return Err{pipe_error(early_eof())};

  const uint32_t length = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) |
                          (uint32_t{header[2]} << 8) | uint32_t{header[3]};
  // Checked before anything is allocated or read for the body.
  if (length == 0 || length > kMaxFrameBytes) {
    co_return Err{protocol_error("invalid frame length")};
  }

  std::string body(length, '\0');
  FillResult content = co_await fill_exactly(in, asio::buffer(body.data(), body.size()));
  if (content.error) co_return Err{pipe_error(io_error(content.error))};
  if (content.fill != Fill::Full) co_return Err{pipe_error(early_eof())};
  co_return std::optional<std::string>{std::move(body)};
}

asio::awaitable<Result<void, WorkerError>> write_frame_body(PipeStream& out, std::string body) {
  // Bytes that are not UTF-8 can only stand inside strings (the structure
  // is ASCII), so replacing them keeps the document well formed.
  if (!is_well_formed_utf8(body)) body = utf8_lossy(body);
  if (body.empty() || body.size() > kMaxFrameBytes) {
    co_return Err{protocol_error("outgoing frame too large")};
  }

  const auto length = static_cast<uint32_t>(body.size());
  const std::array<unsigned char, 4> header{
      static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
      static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};

  // Header and body leave in as few system calls as the pipe allows; a
  // partial write is continued with the rest.
  std::array<asio::const_buffer, 2> parts{asio::buffer(header), asio::buffer(body)};
  size_t remaining = header.size() + body.size();
  while (remaining > 0) {
    std::error_code ec;
    const size_t n =
        co_await out.async_write_some(parts, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Err{pipe_error(io_error(ec))};
    if (n == 0) co_return Err{pipe_error(write_zero())};
    remaining -= n;
    size_t skip = n;
    for (auto& part : parts) {
      const size_t used = std::min(skip, part.size());
      part += used;
      skip -= used;
    }
  }
  co_return Result<void, WorkerError>{};
}

}  // namespace corvale::worker
