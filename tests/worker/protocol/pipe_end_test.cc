// The pipe ends: a child's piped standard streams as the parent's channel,
// and a process's own standard streams as the worker's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

#include "base/child_process.h"
#include "pipe_fixture.h"
#include "worker/protocol/frame.h"
#include "worker/protocol/pipe_end.h"

namespace corvale::worker {
namespace {

// `cat` echoes every frame the parent writes to its standard input back on
// its standard output, so the exchange runs through a real child's pipes.
TEST(PipeEnd, ChildPipesCarryFramesBothWays) {
  SpawnSpec spec;
  spec.program = "cat";
  spec.in = Stdio::Pipe;
  spec.out = Stdio::Pipe;
  Child child = MUST(Child::spawn(spec));
  asio::io_context io;
  PipeStream to_child = MUST(open_pipe_end(io.get_executor(), std::move(child.stdin_fd())));
  PipeStream from_child = MUST(open_pipe_end(io.get_executor(), std::move(child.stdout_fd())));

  std::optional<Result<std::optional<std::string>, WorkerError>> first, second;
  spawn_checked(io, [&]() -> asio::awaitable<void> {
    EXPECT_TRUE((co_await write_frame(to_child, std::string("one"))).ok());
    first.emplace(co_await read_frame<std::string>(from_child));
    EXPECT_TRUE((co_await write_frame(to_child, std::string("two\ttabs"))).ok());
    to_child.close();  // cat ends, and its output ends after the frame
    second.emplace(co_await read_frame<std::string>(from_child));
    auto end = co_await read_frame<std::string>(from_child);
    EXPECT_TRUE(end.ok() && !end->has_value());
  });
  io.run();
  ASSERT_TRUE(first && first->ok() && second && second->ok());
  EXPECT_EQ(***first, "one");
  EXPECT_EQ(***second, "two\ttabs");
  EXPECT_TRUE(MUST(child.wait()).success());
}

// The worker's streams are duplicates: descriptors 0 and 1 may be anything
// afterwards, and closing the streams leaves them open.
TEST(PipeEnd, StandardStreamsAreDuplicatesOfZeroAndOne) {
  auto [in_read, in_write] = MUST(make_pipe());
  auto [out_read, out_write] = MUST(make_pipe());
  const int saved_in = ::dup(0);
  const int saved_out = ::dup(1);
  ASSERT_GE(saved_in, 0);
  ASSERT_GE(saved_out, 0);
  ::dup2(in_read.get(), 0);
  ::dup2(out_write.get(), 1);
  asio::io_context io;
  auto streams = open_standard_streams(io.get_executor());
  ::dup2(saved_in, 0);
  ::dup2(saved_out, 1);
  ::close(saved_in);
  ::close(saved_out);
  in_read.reset();
  out_write.reset();
  ASSERT_TRUE(streams.ok()) << to_string(streams.error());

  PipeStream feed = MUST(open_pipe_end(io.get_executor(), std::move(in_write)));
  PipeStream drain = MUST(open_pipe_end(io.get_executor(), std::move(out_read)));
  std::optional<Result<std::optional<std::string>, WorkerError>> request, reply;
  spawn_checked(io, [&]() -> asio::awaitable<void> {
    EXPECT_TRUE((co_await write_frame(feed, std::string("Ping"))).ok());
    request.emplace(co_await read_frame<std::string>(streams->in));
    EXPECT_TRUE((co_await write_frame(streams->out, std::string("Pong"))).ok());
    reply.emplace(co_await read_frame<std::string>(drain));
  });
  io.run();
  ASSERT_TRUE(request && request->ok() && reply && reply->ok());
  EXPECT_EQ(***request, "Ping");
  EXPECT_EQ(***reply, "Pong");
}

}  // namespace
}  // namespace corvale::worker
