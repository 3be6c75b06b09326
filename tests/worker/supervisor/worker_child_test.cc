// The worker child layer, with the scripted stand-in worker.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/value.h"
#include "support/files.h"
#include "worker/fake_worker/fake_worker_script.h"
#include "worker/protocol/pipe_end.h"
#include "worker/supervisor/worker_child.h"

namespace corvale::worker {
namespace {

using testing::fake_worker_path;
using testing::FakeWorkerScript;

// Runs `task` alone on `io` to its end.
template <class T>
T run_on(asio::io_context& io, asio::awaitable<T> task) {
  // The coroutine fills this slot, so `T` needs no default constructor. By the time run() returns,
  // it holds the result, unless an exception has already left this function.
  std::optional<T> out;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(task)); },
      [](std::exception_ptr e) {
        // Rethrowing inside the completion handler sends the exception out of io.run() and so into
        // the calling test.
        if (e) std::rethrow_exception(e);
      });
  io.run();
  // run() leaves the context stopped once it runs out of work. Without restart() the next run_on()
  // on the same context would return at once with an empty slot.
  io.restart();
  return std::move(*out);
}

struct Report {
  int64_t pid = 0, pgid = 0, nice = 0, grandchild = 0;
  std::vector<int64_t> fds;
  std::vector<std::string> args;
};

// Takes one frame from the worker's output, so the script must have a "report" step and nothing
// may have read that frame before. A failed read and an ended stream both record a test failure
// and give a Report of zeros.
Report read_report(asio::io_context& io, WorkerChild& child) {
  auto body = run_on(io, read_frame_body(child.output()));
  EXPECT_TRUE(body.ok() && body->has_value());
  if (!body.ok() || !*body) return {};
  auto value = MUST(json::parse(**body));
  const json::Value& r = *value.find("Report");
  Report out;
  r.find("pid")->get_i64(out.pid);
  r.find("pgid")->get_i64(out.pgid);
  r.find("nice")->get_i64(out.nice);
  r.find("grandchild")->get_i64(out.grandchild);
  // emplace_back() appends a zero and returns a reference to it, which get_i64() then overwrites
  // in place.
  for (const auto& fd : *r.find("fds")->as_array()) fd.get_i64(out.fds.emplace_back());
  for (const auto& a : *r.find("args")->as_array()) out.args.push_back(*a.as_string());
  return out;
}

// Whether `pid` is gone or only a zombie now, looking a bounded number of
// times for the kill to take effect.
bool ends(int64_t pid) {
  for (int i = 0; i < 200000; ++i) {
    // The state letter follows the program name in parentheses, as in "1234 (name) Z 1", so ") Z"
    // marks a zombie. An empty text is taken to mean that the process is gone.
    const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty() || stat.find(") Z") != std::string::npos) return true;
    std::this_thread::yield();
  }
  return false;
}

class WorkerChildTest : public ::testing::Test {
 protected:
  // Writing to a pipe with no reader raises SIGPIPE, whose default action would end the whole test
  // program before the write could return an error.
  static void SetUpTestSuite() { ignore_broken_pipe_signal(); }
  WorkerChild start(bool below_normal = false) {
    auto child = WorkerChild::start(
        io_.get_executor(), {fake_worker_path(), {"--worker", "--media-worker"}, below_normal});
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : to_string(child.error()));
    return std::move(*child);
  }
  // As a fixture member it outlives every child and stream that a test body holds as a local.
  asio::io_context io_;
};

TEST_F(WorkerChildTest, OnlyStandardStreamsOwnGroupAndPriority) {
  FakeWorkerScript script({"report", "hang"});
  for (bool below_normal : {false, true}) {
    WorkerChild child = start(below_normal);
    EXPECT_EQ(child.below_normal(), below_normal);
    EXPECT_FALSE(child.has_exited());
    const Report r = read_report(io_, child);
    EXPECT_EQ(r.pid, child.pid());
    EXPECT_EQ(r.fds, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(r.pgid, r.pid);  // leads a group of its own
    EXPECT_EQ(r.args, (std::vector<std::string>{"--worker", "--media-worker"}));
    errno = 0;
    const int own_nice = ::getpriority(PRIO_PROCESS, 0);
    if (!below_normal) {
      EXPECT_EQ(r.nice, own_nice);
    } else if (own_nice <= kBelowNormalNice) {
      // Checked only when the test itself runs at this nice value or a lower one, since an
      // unprivileged process cannot lower its nice value to reach it.
      EXPECT_EQ(r.nice, kBelowNormalNice);
    }
  }
}

TEST_F(WorkerChildTest, DestroyingTheHandleEndsTheWorkerAndItsGrandchild) {
  FakeWorkerScript script({"grandchild", "report", "hang"});
  // Declared outside the block so that the process ids are still known after the handle is
  // destroyed.
  Report r;
  {
    WorkerChild child = start();
    r = read_report(io_, child);
    // A zero id would make the checks below pass for nothing, because there is no /proc/0/stat and
    // ends() would return true.
    ASSERT_GT(r.grandchild, 0);
  }
  EXPECT_TRUE(ends(r.pid));
  EXPECT_TRUE(ends(r.grandchild));
  // Clears away a grandchild that survived, so that a failed run leaves no process behind.
  if (!ends(r.grandchild)) ::kill(static_cast<pid_t>(r.grandchild), SIGKILL);
}

TEST_F(WorkerChildTest, WritingToAnEndedWorkerIsAPipeError) {
  FakeWorkerScript script({"close-stdout", "exit 7"});
  WorkerChild child = start();
  // Its output ends: the stand-in closed it on its way out.
  auto end = run_on(io_, read_frame_body(child.output()));
  ASSERT_TRUE(end.ok());
  // The end of the stream is a successful read holding no frame, not an error.
  EXPECT_FALSE(end->has_value());
  bool exited = false;
  // The worker closes its output before it exits, so the end seen above does not prove that its
  // input pipe has lost its reader. The write below has to wait for the exit itself.
  for (int i = 0; i < 200000 && !exited; ++i) {
    exited = child.has_exited();
    if (!exited) std::this_thread::yield();
  }
  ASSERT_TRUE(exited);
  auto written = run_on(io_, write_frame_body(child.input(), std::string("\"Ping\"")));
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(std::holds_alternative<worker_error::Pipe>(written.error()))
      << to_string(written.error());
}

TEST_F(WorkerChildTest, ErrorOutputIsPipedOnlyWhenAskedAndTakenOnce) {
  FakeWorkerScript script({"report", "stderr 100", "hang"});
  {
    WorkerChild inherited = start();
    EXPECT_FALSE(inherited.take_error_output().valid());
  }
  WorkerSpawn spawn{fake_worker_path(), {"--semantic-worker"}};
  spawn.pipe_error_output = true;
  auto started = WorkerChild::start(io_.get_executor(), spawn);
  ASSERT_TRUE(started.ok()) << to_string(started.error());
  WorkerChild child = std::move(*started);
  const Report r = read_report(io_, child);
  // With error output piped the worker still sees just three descriptors, so no spare pipe end has
  // leaked into it.
  EXPECT_EQ(r.fds, (std::vector<int64_t>{0, 1, 2}));
  UniqueFd error_fd = child.take_error_output();
  ASSERT_TRUE(error_fd.valid());
  EXPECT_FALSE(child.take_error_output().valid());
  PipeStream error = MUST(open_pipe_end(io_.get_executor(), std::move(error_fd)));
  // The read ends when these 100 bytes are full. It cannot wait for the end of the stream, because
  // the worker hangs with its error output open.
  std::string got(100, '\0');
  auto read = [&]() -> asio::awaitable<size_t> {
    co_return co_await asio::async_read(error, asio::buffer(got), asio::use_awaitable);
  };
  EXPECT_EQ(run_on(io_, read()), 100u);
  // The 64th byte is a newline: 63 + 1 + 36 = 100.
  EXPECT_EQ(got, std::string(63, 'e') + "\n" + std::string(36, 'e'));
  // Killed on request; the handle still reaps it.
  child.kill();
  EXPECT_TRUE(ends(child.pid()));
}

TEST_F(WorkerChildTest, AStartFailureNamesTheProgram) {
  auto child = WorkerChild::start(io_.get_executor(), {"/nonexistent/corvale", {"--worker"}, true});
  ASSERT_FALSE(child.ok());
  EXPECT_NE(to_string(child.error()).find("/nonexistent/corvale"), std::string::npos);
}

TEST_F(WorkerChildTest, AwaitedStartServesFrames) {
  FakeWorkerScript script({"expect Ping", "send \"Pong\"", "expect Shutdown"});
  // Each failure becomes the returned text and so shows up in the final comparison. The ASSERT
  // macros use a plain `return`, which a coroutine does not allow.
  auto exchange = [&]() -> asio::awaitable<std::string> {
    WorkerSpawn spawn;
    spawn.exe = fake_worker_path();
    spawn.args.push_back("--worker");
    auto child = co_await start_worker_child(std::move(spawn));
    if (!child.ok()) co_return to_string(child.error());
    auto sent = co_await write_frame_body(child->input(), std::string("\"Ping\""));
    if (!sent.ok()) co_return to_string(sent.error());
    auto reply = co_await read_frame_body(child->output());
    if (!reply.ok() || !*reply) co_return std::string("no reply");
    std::string text = std::move(**reply);
    co_return text;
  };
  EXPECT_EQ(run_on(io_, exchange()), "\"Pong\"");
}

}  // namespace
}  // namespace corvale::worker
