// libFuzzer target for the worker frame reader: arbitrary bytes go through a
// real pipe, and frames are read from it until the end of input or the first
// error. Every read ends (no hang, no crash, no leak); a frame that reads
// writes back to a body that reads to the same value. Run by scripts/fuzz.sh;
// the test suite replays corpus/worker_frame (fuzz_replay_worker_frame).
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/child_process.h"
#include "json/json.h"
#include "worker/protocol/frame.h"
#include "worker/protocol/pipe_end.h"

namespace corvale::worker::fuzz {

// Inputs stay below the pipe's capacity, so one blocking write takes all.
constexpr size_t kMaxInput = 60000;

void fail(const char* what) {
  std::fprintf(stderr, "worker frame fuzz: %s\n", what);
  std::abort();
}

asio::awaitable<void> read_all(PipeStream& in) {
  for (int frames = 0;; ++frames) {
    auto got = co_await read_frame<json::Value>(in);
    if (!got) {
      if (to_string(got.error()).empty()) fail("error without text");
      co_return;
    }
    if (!*got) co_return;
    const std::string text = json::to_json(**got);
    auto again = json::from_json<json::Value>(text, frame_read_options());
    if (!again || json::to_json(*again) != text) fail("a frame's value does not read back");
    if (frames > static_cast<int>(kMaxInput)) fail("more frames than input bytes");
  }
}

}  // namespace corvale::worker::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale;
  using namespace corvale::worker;
  if (size > fuzz::kMaxInput) return 0;
  static asio::io_context io;
  auto pipe = make_pipe();
  if (!pipe) fuzz::fail("no pipe");
  UniqueFd write_end = std::move(pipe->second);
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::write(write_end.get(), data + sent, size - sent);
    if (n <= 0) fuzz::fail("pipe write");
    sent += static_cast<size_t>(n);
  }
  write_end.reset();
  auto reader = open_pipe_end(io.get_executor(), std::move(pipe->first));
  if (!reader) fuzz::fail("no stream");
  asio::co_spawn(io, fuzz::read_all(*reader), [](std::exception_ptr e) {
    if (e) fuzz::fail("exception out of the reader");
  });
  io.run();
  io.restart();
  return 0;
}
