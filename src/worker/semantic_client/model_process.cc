#include "worker/semantic_client/model_process.h"

#include <asio/buffer.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <system_error>
#include <utility>

namespace corvale::worker {

bool Utf8LineCheck::feed(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size && !broken_; ++i) {
    const uint8_t b = bytes[i];
    if (needed_ > 0) {
      // A '\n' inside a sequence fails here too: it is below 0x80.
      if (b < low_ || b > high_) {
        broken_ = true;
        break;
      }
      --needed_;
      low_ = 0x80;
      high_ = 0xBF;
      continue;
    }
    if (b < 0x80) continue;
    if (b >= 0xC2 && b <= 0xDF) {
      needed_ = 1;
    } else if (b == 0xE0) {
      needed_ = 2;
      low_ = 0xA0;  // no overlong three-byte forms
    } else if (b == 0xED) {
      needed_ = 2;
      high_ = 0x9F;  // no surrogates
    } else if (b >= 0xE1 && b <= 0xEF) {
      needed_ = 2;
    } else if (b == 0xF0) {
      needed_ = 3;
      low_ = 0x90;  // no overlong four-byte forms
    } else if (b >= 0xF1 && b <= 0xF3) {
      needed_ = 3;
    } else if (b == 0xF4) {
      needed_ = 3;
      high_ = 0x8F;  // nothing past U+10FFFF
    } else {
      broken_ = true;
    }
  }
  return !broken_;
}

asio::awaitable<void> end_model_process(ModelProcess process) {
  WorkerChild& child = process.child;
  if (!child.has_exited()) child.kill();
  child.close_input();
  co_await wait_for_exit(child);
  // Dropping the handle reaps the child.
}

asio::awaitable<void> drain_model_stderr(PipeStream pipe) {
  std::array<uint8_t, kModelStderrBuffer> buffer{};
  Utf8LineCheck check;
  for (;;) {
    std::error_code ec;
    const size_t n = co_await pipe.async_read_some(asio::buffer(buffer),
                                                   asio::redirect_error(asio::use_awaitable, ec));
    // The lines are dropped as they are checked; a line that is not UTF-8
    // ends the drain as a read error does.
    if (n > 0 && !check.feed(buffer.data(), n)) break;
    if (ec || n == 0) break;
  }
  std::error_code ignored;
  pipe.close(ignored);
}

}  // namespace corvale::worker
