// The model process client against the scripted stand-in worker (one script
// a test, rewritten for the next process where a test replaces one), and
// once against the real semantic worker with the tiny encoders.
#include "worker/semantic_client/semantic_service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/value.h"
#include "runtime/runtime.h"
#include "scan/path_blob.h"
#include "semantic/config/scene_labels.h"
#include "support/await_task.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "worker/fake_worker/fake_worker_script.h"
#include "worker/fake_worker/vector_reply.h"
#include "worker/protocol/pipe_end.h"
#include "worker/semantic/semantic_pack.h"

namespace corvale::worker {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::fake_worker_path;
using corvale::testing::FakeWorkerScript;
using corvale::testing::ScopedEnv;
using corvale::testing::TempDir;
using corvale::testing::vector_reply;
namespace sq = semantic_request;

// The constant of the same name in semantic_pack.h lives in the testing namespace, which this file
// does not import, so the two do not clash.
constexpr size_t kDim = 768;

// 1, 2, ..., 7, 1, 2, ... : a vector that is not of unit length.
std::vector<float> ramp(size_t n) {
  std::vector<float> v(n);
  // Index 0 gives 1, index 6 gives 7 and index 7 gives 1 again. No value is zero, and the second
  // is twice the first, a ratio that must survive scaling to unit length.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i % 7 + 1);
  return v;
}

double norm(const float* v, size_t n) {
  double sum = 0;
  // The sum is kept in double so that rounding here stays far below the 1e-5 tolerance of the
  // callers.
  for (size_t i = 0; i < n; ++i) sum += double(v[i]) * v[i];
  return std::sqrt(sum);
}

// The start of a stand-in that is made ready and then follows `rest`.
std::vector<std::string> ready_then(std::vector<std::string> rest) {
  // The client configures a new process before its first request, so a script that should get as
  // far as a request has to begin with these two steps.
  std::vector<std::string> steps{"expect Configure", "send \"Ready\""};
  steps.insert(steps.end(), rest.begin(), rest.end());
  return steps;
}

// Signal 0 delivers nothing and only tests whether the process exists. A child that has exited but
// has not been waited for still exists, so true means that the client has also reaped it.
bool pid_gone(int64_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH; }

struct Start {
  int64_t pid = 0;
  std::vector<std::string> args;
};

class SemanticClientTest : public ::testing::Test {
 protected:
  // Writing to a worker that has died would otherwise raise SIGPIPE and kill the test program.
  // With the signal ignored, the write fails with EPIPE.
  static void SetUpTestSuite() { ignore_broken_pipe_signal(); }

  // A service over the stand-in worker with the memory budget `memory_mib`.
  std::shared_ptr<SemanticService> service(const char* memory_mib = "16384") {
    // The budget reads this variable through memory_env below, so it is set before the budget is
    // built. A second call to service() drops the earlier setting and installs its own.
    memory_.emplace("QUILLORY_MEMORY_MIB", std::string(memory_mib));
    resources_budget::BudgetDeps deps;
    deps.clock = system_clock();
    // Machine facts, energy saver and processor count are fixed, so that the outcome depends on
    // memory_mib and not on the machine that runs the tests.
    deps.machine_facts = [] { return probes::MachineFacts{32768, 8}; };
    deps.energy_saver_on = [] { return false; };
    deps.memory_env = []() -> std::optional<std::string> {
      const char* v = std::getenv("QUILLORY_MEMORY_MIB");
      return v ? std::optional<std::string>(v) : std::nullopt;
    };
    deps.logical_processors = [] { return uint64_t{8}; };
    // Neither waiting nor scheduling does anything here: a callback handed to schedule is dropped,
    // so no budget timer runs during a test.
    deps.sleep = [](std::chrono::milliseconds) {};
    deps.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
    // This destroys the budget of an earlier call, to which that call's service holds a bare
    // pointer. A test must be done with one service before it asks for the next, as the loops do
    // by ending its scope.
    budget_ = std::make_unique<resources_budget::ResourceBudget>(std::move(deps));
    records::semantic::Config config;
    config.vision_path = "/pack/vision.onnx";
    config.revision = "fake-rev";
    // The catalogue is opened at the first call and shared by later services of the same test,
    // since dir_ and its file stay the same.
    if (!storage_)
      storage_.emplace(
          MUST(storage::open_storage(dir_ / "catalog.sqlite", storage::StorageConfig{})));
    auto s = std::make_shared<SemanticService>(config, dir_ / "vectors", *storage_);
    s->model_executable = fake_worker_path();
    s->budget = budget_.get();
    // These limits are wide enough that a slow machine does not reach them; they bound a hang.
    // Tests about timeouts lower them on the returned service.
    s->limits.configure = std::chrono::seconds(20);
    s->limits.request = std::chrono::seconds(20);
    return s;
  }

  // Blocks the calling thread until the coroutine has finished on the runtime, so tests that need
  // two calls at once run it on threads of their own.
  static Result<std::vector<float>, std::string> call(SemanticService& s, SemanticRequest r) {
    return await_on_runtime(embed(s, std::move(r)));
  }

  // Entries come in the order of the log, so the first is the oldest process and the last the
  // newest.
  std::vector<Start> starts() const {
    std::vector<Start> out;
    std::istringstream lines(corvale::testing::read_file(dir_ / "starts.txt"));
    for (std::string line; std::getline(lines, line);) {
      auto v = MUST(json::parse(line));
      Start s;
      v.find("pid")->get_i64(s.pid);
      for (const auto& a : *v.find("args")->as_array()) s.args.push_back(*a.as_string());
      out.push_back(s);
    }
    return out;
  }

  // The requests the stand-ins read, one body a line.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    std::istringstream lines(corvale::testing::read_file(dir_ / "requests.txt"));
    // The first 40 characters are enough to recognise the kind of request, which is what the tests
    // look at besides the number of lines.
    for (std::string line; std::getline(lines, line);) out.push_back(line.substr(0, 40));
    return out;
  }

  // Declared first because the two log paths below are built from it. Destruction runs the other
  // way, so the budget and the storage go before the folder that holds the catalogue.
  TempDir dir_;
  ScopedEnv starts_env_{"CORVALE_FAKE_WORKER_STARTS", std::string(dir_ / "starts.txt")};
  ScopedEnv log_env_{"CORVALE_FAKE_WORKER_LOG", std::string(dir_ / "requests.txt")};
  std::optional<ScopedEnv> memory_;
  std::optional<storage::Storage> storage_;
  std::unique_ptr<resources_budget::ResourceBudget> budget_;
};

TEST_F(SemanticClientTest, RepliesAreCheckedBeforeAnyoneUsesThem) {
  std::vector<float> fifth_zero = ramp(9'216);
  // Only label 4, counted from zero, becomes zeros: values 3,072 to 3,839. The vector as a whole
  // still has a length, so just a check row by row can find the empty one.
  std::fill(fifth_zero.begin() + 4 * kDim, fifth_zero.begin() + 5 * kDim, 0.0f);
  // A text or image reply must have 768 values and a labels reply 12 x 768 = 9,216; the wrong
  // sizes lie one below and one above. The worker's own error text is passed on unchanged, while a
  // Ready in answer to a request counts as a closed process.
  const struct {
    const char* what;
    SemanticRequest request;
    std::vector<std::string> reply;  // the stand-in's steps after the request
    std::string error;               // empty: a good reply
    size_t values = 0;
  } cases[] = {
      {"767 values", sq::Text{"a"}, {vector_reply(ramp(767))}, "invalid embedding dimension/value"},
      {"769 values",
       sq::Image{{0x61, 0}},
       {vector_reply(ramp(769))},
       "invalid embedding dimension/value"},
      {"768 zeros",
       sq::Text{"a"},
       {vector_reply(std::vector<float>(kDim, 0.0f))},
       "empty embedding"},
      {"a good text vector", sq::Text{"a"}, {vector_reply(ramp(kDim))}, "", kDim},
      {"a good image vector", sq::Image{{0x61, 0}}, {vector_reply(ramp(kDim))}, "", kDim},
      {"9,215 label values", sq::Labels{}, {vector_reply(ramp(9'215))}, "invalid label vectors"},
      {"9,217 label values", sq::Labels{}, {vector_reply(ramp(9'217))}, "invalid label vectors"},
      {"768 values to Labels", sq::Labels{}, {vector_reply(ramp(kDim))}, "invalid label vectors"},
      {"a zero fifth label", sq::Labels{}, {vector_reply(fifth_zero)}, "empty embedding"},
      {"good label vectors", sq::Labels{}, {vector_reply(ramp(9'216))}, "", 9'216},
      {"the worker's error",
       sq::Text{"a"},
       {"send {\"Error\":\"text model missing\"}"},
       "text model missing"},
      {"Ready to a request", sq::Text{"a"}, {"send \"Ready\""}, "model process closed"},
      {"output closed", sq::Text{"a"}, {"close-stdout", "hang"}, "model process closed"},
      {"a zero length prefix",
       sq::Text{"a"},
       {"bad-header", "hang"},
       "worker protocol: invalid frame length"},
      {"a frame cut short",
       sq::Text{"a"},
       {"cut 5 {\"Vector\":[1]}", "close-stdout", "hang"},
       "worker pipe: early eof"},
  };
  for (const auto& c : cases) {
    // The step is a plain read rather than an expect with a kind, because the cases send Text,
    // Image and Labels requests.
    std::vector<std::string> steps = ready_then({"read"});
    steps.insert(steps.end(), c.reply.begin(), c.reply.end());
    steps.push_back("hang");
    FakeWorkerScript script(steps);
    auto s = service();
    auto got = call(*s, c.request);
    // A bad reply does not empty the slot. The process stays there with its mark set, and the next
    // call is the one that replaces it.
    ASSERT_TRUE(s->model_slot.process.has_value()) << c.what;
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
      ASSERT_EQ(got->size(), c.values) << c.what;
      // Each piece of 768 values must have length 1 by itself: one pass for a text or an image,
      // twelve for the labels.
      for (size_t at = 0; at < got->size(); at += kDim)
        EXPECT_NEAR(norm(got->data() + at, kDim), 1.0, 1e-5) << c.what << " piece " << at / kDim;
      // Same direction as what was sent.
      EXPECT_NEAR((*got)[1] / (*got)[0], 2.0, 1e-5) << c.what;
      // A cleared mark means that the exchange ended in order and the process may serve the next
      // call.
      EXPECT_FALSE(s->model_slot.process->in_flight) << c.what;
    } else {
      ASSERT_FALSE(got.ok()) << c.what;
      EXPECT_EQ(got.error(), c.error) << c.what;
      // Never used again.
      EXPECT_TRUE(s->model_slot.process->in_flight) << c.what;
    }
  }
}

TEST_F(SemanticClientTest, AFailedConfigureFailsTheCallAndTheNextCallReplacesTheWorker) {
  const struct {
    const char* what;
    std::vector<std::string> answer;
    std::string error;
  } cases[] = {
      {"an error reply", {"send {\"Error\":\"bad pack\"}"}, "bad pack"},
      {"a vector", {vector_reply(ramp(kDim))}, "model initialization failed"},
      {"output closed", {"close-stdout"}, "model initialization failed"},
  };
  for (const auto& c : cases) {
    // The log is shared by all cases of this test, so it is removed to let the count of 2 below
    // cover one case. In the first round there is no file yet, and the failed removal is ignored.
    std::remove((dir_ / "starts.txt").c_str());
    std::vector<std::string> steps{"expect Configure"};
    steps.insert(steps.end(), c.answer.begin(), c.answer.end());
    steps.push_back("hang");
    FakeWorkerScript script(steps);
    auto s = service();
    auto first = call(*s, sq::Text{"a"});
    ASSERT_FALSE(first.ok()) << c.what;
    EXPECT_EQ(first.error(), c.error) << c.what;
    ASSERT_TRUE(s->model_slot.process.has_value()) << c.what;
    // The mark is set before Configure has been answered, so a failure there leaves it standing
    // just as a failed request does.
    EXPECT_TRUE(s->model_slot.process->in_flight) << c.what;

    // The first process is still in the slot, hanging. The new script is for the process that the
    // second call starts in its place.
    script.rewrite(ready_then({"expect Text", vector_reply(ramp(kDim)), "hang"}));
    auto second = call(*s, sq::Text{"a"});
    ASSERT_TRUE(second.ok()) << c.what << ": " << second.error();
    const std::vector<Start> started = starts();
    ASSERT_EQ(started.size(), 2u) << c.what;
    // By the time the second call returns, the old process must have been ended and waited for,
    // and only the new one may still run.
    EXPECT_TRUE(pid_gone(started[0].pid)) << c.what;
    EXPECT_FALSE(pid_gone(started[1].pid)) << c.what;
    EXPECT_EQ(started[1].args, std::vector<std::string>{"--semantic-worker"}) << c.what;
  }
}

TEST_F(SemanticClientTest, SilentWorkersRunIntoTheLimitsAndAreReplaced) {
  const struct {
    const char* what;
    std::vector<std::string> steps;
    std::string error;
  } cases[] = {
      {"no answer to Configure", {"expect Configure", "hang"}, "model initialization timed out"},
      {"no answer to the request", ready_then({"expect Text", "hang"}), "model request timed out"},
  };
  for (const auto& c : cases) {
    std::remove((dir_ / "starts.txt").c_str());
    FakeWorkerScript script(c.steps);
    auto s = service();
    // Both limits are short in both cases, so the script decides which one is hit: the first never
    // answers Configure, the second answers it and then falls silent. The limits also hold for the
    // second call, whose new worker must answer within them.
    s->limits.configure = std::chrono::milliseconds(300);
    s->limits.request = std::chrono::milliseconds(300);
    auto first = call(*s, sq::Text{"a"});
    ASSERT_FALSE(first.ok()) << c.what;
    EXPECT_EQ(first.error(), c.error) << c.what;

    script.rewrite(ready_then({"expect Text", vector_reply(ramp(kDim)), "hang"}));
    auto second = call(*s, sq::Text{"a"});
    ASSERT_TRUE(second.ok()) << c.what << ": " << second.error();
    const std::vector<Start> started = starts();
    ASSERT_EQ(started.size(), 2u) << c.what;
    EXPECT_TRUE(pid_gone(started[0].pid)) << c.what;
  }
}

TEST_F(SemanticClientTest, ConcurrentCallsNeverInterleaveTheirFrames) {
  // The stand-in exits when a request arrives before it has answered the
  // one before.
  FakeWorkerScript script(
      ready_then({"expect Text first", "no-input 300", vector_reply(ramp(kDim)),
                  "expect Text second", "no-input 100", vector_reply(ramp(kDim)), "hang"}));
  auto s = service();
  auto one = std::async(std::launch::async, [&] { return call(*s, sq::Text{"first"}); });
  // The second call comes while the first is in its exchange.
  for (int i = 0; i < 2000 && requests().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto two = std::async(std::launch::async, [&] { return call(*s, sq::Text{"second"}); });
  auto a = one.get();
  auto b = two.get();
  EXPECT_TRUE(a.ok()) << a.error();
  EXPECT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(SemanticClientTest, TheMemoryBudgetChoosesOneShotOrPersistentWorkers) {
  // The border lies between the two budgets. At 8,192 MiB each call has its own process, hence two
  // starts and two Configures; at 8,193 MiB one process serves both calls and stays alive.
  const struct {
    const char* memory_mib;
    size_t starts;
    size_t configures;
    bool alive_after;
  } cases[] = {{"8192", 2, 2, false}, {"8193", 1, 1, true}};
  for (const auto& c : cases) {
    std::remove((dir_ / "starts.txt").c_str());
    std::remove((dir_ / "requests.txt").c_str());
    // The script can serve two texts in one process. A one-shot process is ended after its first
    // answer, so it does not get to the second half.
    FakeWorkerScript script(ready_then({"expect Text", vector_reply(ramp(kDim)), "expect Text",
                                        vector_reply(ramp(kDim)), "hang"}));
    auto s = service(c.memory_mib);
    for (int i = 0; i < 2; ++i) {
      auto got = call(*s, sq::Text{"a"});
      ASSERT_TRUE(got.ok()) << c.memory_mib << ": " << got.error();
      const std::vector<Start> started = starts();
      ASSERT_FALSE(started.empty());
      // Checked after each call and not just at the end: a one-shot process must already be gone
      // when its call returns.
      EXPECT_EQ(!pid_gone(started.back().pid), c.alive_after) << c.memory_mib << " call " << i;
    }
    EXPECT_EQ(starts().size(), c.starts) << c.memory_mib;
    size_t configures = 0;
    // The comparison adds 1 for a Configure and 0 for other requests, so the Text lines in the log
    // are not counted.
    for (const std::string& r : requests()) configures += r.starts_with("{\"Configure\"");
    EXPECT_EQ(configures, c.configures) << c.memory_mib;
    EXPECT_EQ(s->model_slot.process.has_value(), c.alive_after) << c.memory_mib;
  }
}

TEST_F(SemanticClientTest, ACallerThatStopsWaitingLeavesTheMarkAndTheNextCallReplacesTheWorker) {
  using namespace asio::experimental::awaitable_operators;
  FakeWorkerScript script(ready_then({"expect Text", "hang"}));
  auto s = service();
  auto abandoned = [&]() -> asio::awaitable<bool> {
    // The operator || finishes with the first side that completes and cancels the other. After 300
    // ms the timer wins, far below the 20 s request limit, so the call ends by cancellation and
    // not by its own timeout.
    auto race = embed(*s, sq::Text{"a"}) || runtime::sleep_for(std::chrono::milliseconds(300));
    auto first = co_await std::move(race);
    // Index 1 is the timer; index 0 would mean that embed had returned by itself.
    co_return first.index() == 1;
  };
  ASSERT_TRUE(await_on_runtime(abandoned()));
  ASSERT_TRUE(s->model_slot.process.has_value());
  EXPECT_TRUE(s->model_slot.process->in_flight);
  // The lock went back with the caller.
  EXPECT_EQ(s->model_slot.lock.available(), 1u);

  script.rewrite(ready_then({"expect Text", vector_reply(ramp(kDim)), "hang"}));
  auto next = call(*s, sq::Text{"a"});
  ASSERT_TRUE(next.ok()) << next.error();
  const std::vector<Start> started = starts();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(pid_gone(started[0].pid));
}

TEST_F(SemanticClientTest, AnAbandonedOneShotCallEndsItsWorker) {
  using namespace asio::experimental::awaitable_operators;
  FakeWorkerScript script(ready_then({"expect Text", "hang"}));
  // With 8,192 MiB the worker belongs to one call, so cancelling that call has to end the process
  // too; there is no later call here that would replace it.
  auto s = service("8192");
  auto abandoned = [&]() -> asio::awaitable<bool> {
    auto race = embed(*s, sq::Text{"a"}) || runtime::sleep_for(std::chrono::milliseconds(300));
    auto first = co_await std::move(race);
    co_return first.index() == 1;
  };
  ASSERT_TRUE(await_on_runtime(abandoned()));
  const std::vector<Start> started = starts();
  // One start proves that a process was running when the call was abandoned, so the next check is
  // about a real process id.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(pid_gone(started[0].pid));
  EXPECT_FALSE(s->model_slot.process.has_value());
}

TEST_F(SemanticClientTest, AWorkerWritingMuchToItsErrorOutputDoesNotStall) {
  FakeWorkerScript script({"expect Configure", "stderr 10000000", "send \"Ready\"", "expect Text",
                           "stderr 1000000", vector_reply(ramp(kDim)), "hang"});
  auto s = service();
  auto got = call(*s, sq::Text{"a"});
  EXPECT_TRUE(got.ok()) << got.error();
}

TEST_F(SemanticClientTest, StopWaitsForTheExchangeThenEndsTheWorker) {
  auto s = service();
  // An empty slot: nothing to wait for.
  await_on_runtime(stop_model_process(*s));
  EXPECT_FALSE(s->model_slot.process.has_value());

  FakeWorkerScript script(
      ready_then({"expect Text", "sleep 300", vector_reply(ramp(kDim)), "hang"}));
  auto pending = std::async(std::launch::async, [&] { return call(*s, sq::Text{"a"}); });
  for (int i = 0; i < 2000 && requests().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The Text must have been read before the stop begins. Otherwise the stop could find an empty
  // slot and return at once, and the test would not exercise the wait.
  ASSERT_EQ(requests().size(), 2u);
  await_on_runtime(stop_model_process(*s));
  // The exchange ended well: the worker answers only 300 ms after the
  // request and only the stop ends it, so the stop waited for the answer.
  // The caller's thread may still be handing the result over when the stop
  // returns; the wait only bounds a hang.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto got = pending.get();
  EXPECT_TRUE(got.ok()) << got.error();
  EXPECT_FALSE(s->model_slot.process.has_value());
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_TRUE(pid_gone(starts()[0].pid));
}

TEST_F(SemanticClientTest, AFailedStartNamesTheProgramAndLeavesTheSlotEmpty) {
  auto s = service();
  s->model_executable = std::string(dir_ / "no-such-worker");
  auto got = call(*s, sq::Text{"a"});
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().find("no-such-worker"), std::string::npos) << got.error();
  // A program that cannot be started must be reported as such, not as the pipe failure that would
  // follow from writing to it.
  EXPECT_FALSE(got.error().starts_with("worker pipe: ")) << got.error();
  // No process came into being, so there is nothing to mark or to replace, unlike after a failed
  // Configure.
  EXPECT_FALSE(s->model_slot.process.has_value());
}

TEST(ModelStderrDrain, LinesAreCheckedAsUtf8AsTheyStream) {
  // A sequence may be split between pieces, as in the Japanese case, so the checker has to
  // remember where it stopped. A line end inside a sequence makes it invalid, even when the
  // missing byte opens the next line.
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    bool valid;
  } cases[] = {
      {"plain lines", {"one\r\n", "two\n", "three"}, true},
      {"Japanese cut across pieces", {"\xE6\x97", "\xA5\xE6\x9C\xAC\n"}, true},
      {"four-byte form", {"\xF0\x9F\x8E\xA7\n"}, true},
      {"a stray continuation byte", {"ok\n", "\x80\n"}, false},
      {"an overlong form", {"\xC0\x80\n"}, false},
      {"an overlong three-byte form", {"\xE0\x80\x80\n"}, false},
      {"a surrogate", {"\xED\xA0\x80\n"}, false},
      {"past U+10FFFF", {"\xF4\x90\x80\x80\n"}, false},
      {"a sequence cut by the line end", {"\xE6\x97\n", "\xA5\n"}, false},
      {"0xFF", {"\xFF"}, false},
  };
  for (const auto& c : cases) {
    Utf8LineCheck check;
    bool ok = true;
    // The feed call stands before && ok, so later pieces are still fed after a failure and an
    // early false is kept.
    for (const std::string& p : c.pieces)
      ok = check.feed(reinterpret_cast<const uint8_t*>(p.data()), p.size()) && ok;
    EXPECT_EQ(ok, c.valid) << c.what;
  }
}

TEST(ModelStderrDrain, AnInvalidLineEndsTheDrainAndClosesThePipe) {
  // This test does not use the fixture, so it ignores the signal itself; the last write below
  // would otherwise kill the program.
  ignore_broken_pipe_signal();
  using namespace asio::experimental::awaitable_operators;
  // The valid text is longer than a pipe holds by default on Linux, 65,536 bytes, so the writer
  // finishes only if the drain keeps reading. The drain then goes on waiting, because the writing
  // end is still open, and the timer wins.
  const struct {
    const char* what;
    std::string text;
    bool ends;  // before the writer closes its end
  } cases[] = {
      {"valid lines", std::string(100'000, 'a') + "\n" + "b\n", false},
      {"an invalid line", "fine\n\xFFnot fine\nmore\n", true},
  };
  for (const auto& c : cases) {
    auto ends = MUST(make_pipe());
    UniqueFd read_end = std::move(ends.first);
    UniqueFd write_end = std::move(ends.second);
    // Writing needs a thread of its own, since the long text blocks until the drain, started
    // further down, takes bytes out of the pipe.
    auto writer = std::async(std::launch::async, [&, fd = write_end.get()] {
      size_t at = 0;
      while (at < c.text.size()) {
        const ssize_t n = ::write(fd, c.text.data() + at, c.text.size() - at);
        if (n <= 0) return false;
        // A write may take just part of the text, so the next one goes on from where it stopped.
        at += static_cast<size_t>(n);
      }
      return true;
    });
    PipeStream pipe = MUST(open_pipe_end(runtime::task_executor(), std::move(read_end)));
    auto run = [&]() -> asio::awaitable<bool> {
      auto race =
          drain_model_stderr(std::move(pipe)) || runtime::sleep_for(std::chrono::milliseconds(500));
      auto first = co_await std::move(race);
      // Index 0 means that the drain ended by itself within the 500 ms, which is expected for the
      // invalid line and not for the valid ones.
      co_return first.index() == 0;
    };
    EXPECT_EQ(await_on_runtime(run()), c.ends) << c.what;
    EXPECT_TRUE(writer.get()) << c.what;
    if (c.ends) {
      // The reading end is closed: the writer now fails instead of blocking.
      EXPECT_EQ(::write(write_end.get(), "x", 1), -1) << c.what;
      EXPECT_EQ(errno, EPIPE) << c.what;
    }
  }
}

// The real semantic worker with the tiny encoders: one persistent process
// serves a text, the labels and an image.
TEST(SemanticClientRealWorker, TextLabelsAndImageThroughOneProcess) {
  ignore_broken_pipe_signal();
  TempDir dir;
  const std::string folder = dir / "data/com.quillory.organizer";
  ScopedEnv models("QUILLORY_MODELS", std::nullopt);
  // Set before the first embed starts the worker, which inherits the environment and accepts a
  // runtime from this data folder.
  ScopedEnv data_home("XDG_DATA_HOME", std::string(dir / "data"));
  const std::string runtime = inference::testing::copy_runtime(folder);
  ASSERT_TRUE(inference::testing::make_models(folder));
  // The runtime and the models must already be in place, since their paths and digests go into the
  // config here.
  const records::semantic::Config config = testing::semantic_pack(folder, runtime);
  const std::string image = dir / "white.png";
  corvale::testing::write_file(image, testing::png_of(6, 6, 3, [](uint32_t, uint32_t) {
                                 return std::vector<uint8_t>{255, 255, 255};
                               }));
  const std::string blob = scan::encode_path_blob(image);

  resources_budget::BudgetDeps deps;
  deps.clock = system_clock();
  deps.machine_facts = [] { return probes::MachineFacts{32768, 8}; };
  deps.energy_saver_on = [] { return false; };
  // A budget above 8,192 MiB makes the worker persistent, which the comparison of process ids
  // below depends on.
  deps.memory_env = [] { return std::optional<std::string>("16384"); };
  deps.logical_processors = [] { return uint64_t{8}; };
  deps.sleep = [](std::chrono::milliseconds) {};
  deps.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
  // Declared before the service, which keeps a bare pointer to it, so the budget is destroyed
  // after the service.
  resources_budget::ResourceBudget budget(std::move(deps));
  SemanticService s(config, dir / "vectors",
                    MUST(storage::open_storage(dir / "catalog.sqlite", storage::StorageConfig{})));
  s.model_executable = SEMANTIC_DRIVER_PATH;
  s.budget = &budget;

  auto text = await_on_runtime(embed(s, sq::Text{"abc"}));
  ASSERT_TRUE(text.ok()) << text.error();
  testing::expect_near_vectors(*text, testing::text_vector("abc"), "text");
  ASSERT_TRUE(s.model_slot.process.has_value());
  // The process starts with the first embed, so its id can be taken only now. It is compared after
  // the labels and the image to show that neither caused a new start.
  const pid_t pid = s.model_slot.process->child.pid();

  auto labels = await_on_runtime(embed(s, sq::Labels{}));
  ASSERT_TRUE(labels.ok()) << labels.error();
  ASSERT_EQ(labels->size(), 9'216u);
  const auto& table = semantic::scene_labels();
  for (size_t i = 0; i < table.size(); ++i) {
    const std::vector<float> row(labels->begin() + i * kDim, labels->begin() + (i + 1) * kDim);
    testing::expect_near_vectors(row, testing::text_vector(std::string(table[i].prompt)),
                                 std::string(table[i].key));
  }

  auto picture =
      await_on_runtime(embed(s, sq::Image{std::vector<uint8_t>(blob.begin(), blob.end())}));
  ASSERT_TRUE(picture.ok()) << picture.error();
  testing::expect_near_vectors(*picture, testing::image_vector({1.0, 1.0, 1.0}), "image");
  ASSERT_TRUE(s.model_slot.process.has_value());
  EXPECT_EQ(s.model_slot.process->child.pid(), pid);

  // A persistent process outlives its calls, so it is stopped here explicitly, and the checks
  // confirm that the slot is empty and the child reaped.
  await_on_runtime(stop_model_process(s));
  EXPECT_FALSE(s.model_slot.process.has_value());
  EXPECT_TRUE(pid_gone(pid));
}

}  // namespace
}  // namespace corvale::worker
