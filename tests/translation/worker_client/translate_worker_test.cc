// The translate worker client against the scripted stand-in worker, which
// records its starts and every request (the real worker with the real
// language-model server: tests/worker/runner/translate_worker_client_test.cc).
#include "translation/worker_client/translate_worker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "json/value.h"
#include "support/await_task.h"
#include "support/files.h"
#include "support/process_end.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "translation/engine/server_fixture.h"
#include "worker/fake_worker/fake_worker_script.h"
#include "worker/protocol/pipe_end.h"

namespace corvale::translation {
namespace {

using namespace std::chrono_literals;
using corvale::testing::await_on_runtime;
using corvale::testing::fake_worker_path;
using corvale::testing::FakeWorkerScript;
using corvale::testing::ScopedEnv;
using corvale::testing::TempDir;

// Answers a Configure for revision r1. Tests that use it must ask for r1, since a Ready that names
// another revision is refused as an unexpected configure response.
constexpr char kReadyR1[] = R"(send {"Ready":{"revision":"r1","threads":4,"gpu":false}})";

struct Start {
  int64_t pid = 0;
  int64_t nice = 0;
  std::vector<std::string> args;
};

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(corvale::testing::read_file(path));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Sets just the fields these tests vary or compare; the rest of the config keeps its defaults.
records::EngineConfig config_of(std::string revision, uint64_t threads, bool quiet,
                                std::string pack_dir = "/packs/a") {
  records::EngineConfig c;
  c.pack_dir = std::move(pack_dir);
  c.runtime_path = "/engines/llama-server";
  c.spec.revision = std::move(revision);
  c.threads = threads;
  c.quiet = quiet;
  return c;
}

std::string text(const TranslateWorkerError& e) { return to_string(e); }

class TranslateWorkerTest : public ::testing::Test {
 protected:
  // Writing to a pipe whose reader has gone would by default end the whole test process with
  // SIGPIPE. Ignoring the signal turns that into a write error the client can return.
  static void SetUpTestSuite() { worker::ignore_broken_pipe_signal(); }
  void SetUp() override {
    // The limits belong to the slot, so a test can tighten them between calls.
    slot_.limits.configure = 10s;
    slot_.limits.shutdown_write = 2s;
    slot_.limits.exit_wait = 3s;
  }
  void TearDown() override { await_on_runtime(stop_translate_worker(slot_)); }

  Result<void, TranslateWorkerError> ensure(const records::EngineConfig& config) {
    return await_on_runtime(ensure_translate_worker(slot_, config));
  }
  Result<worker::translate_response::Translated, TranslateWorkerError> translate(
      std::vector<std::string> lines) {
    // One empty context list per line, sized before lines is moved away in the call below.
    std::vector<std::vector<std::string>> context(lines.size());
    return await_on_runtime(translate_lines(slot_, "ko", std::move(lines), std::move(context), {}));
  }
  void stop() { await_on_runtime(stop_translate_worker(slot_)); }

  // Entries are in the order of the starts, so back() is the latest worker. The log keeps growing
  // over a test and includes workers that have ended. Each line needs all three members, because
  // the lookups are dereferenced at once.
  std::vector<Start> starts() const {
    std::vector<Start> out;
    for (const std::string& line : lines_of(dir_ / "starts")) {
      auto v = MUST(json::parse(line));
      Start s;
      v.find("pid")->get_i64(s.pid);
      v.find("nice")->get_i64(s.nice);
      for (const auto& a : *v.find("args")->as_array()) s.args.push_back(*a.as_string());
      out.push_back(s);
    }
    return out;
  }
  // The variant name of every request the stand-ins read, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const std::string& line : lines_of(dir_ / "requests")) {
      auto v = MUST(json::parse(line));
      // A request is logged either as a bare string, which is the name itself, or as an object
      // whose first key is the name: {"Translate":{...}} gives Translate.
      if (const std::string* name = v.as_string())
        out.push_back(*name);
      else
        out.push_back(v.as_object()->front().first);
    }
    return out;
  }

  // Members are built in this order and destroyed in reverse, so the folder exists before the
  // paths taken from it and outlives everything below. The variables and the script are in place
  // before a test can start a worker, which inherits the environment at that point.
  TempDir dir_;
  ScopedEnv log_{"CORVALE_FAKE_WORKER_LOG", dir_ / "requests"};
  ScopedEnv starts_{"CORVALE_FAKE_WORKER_STARTS", dir_ / "starts"};
  FakeWorkerScript script_{{"serve"}};
  TranslateWorkerSlot slot_ = new_translate_worker_slot(fake_worker_path(), false);
};

TEST_F(TranslateWorkerTest, ReusesAReadyWorkerUntilRevisionThreadsOrQuietChange) {
  ASSERT_TRUE(ensure(config_of("r1", 4, false)));
  ASSERT_TRUE(ensure(config_of("r1", 4, false)));
  // Another pack folder alone is no reason to restart.
  ASSERT_TRUE(ensure(config_of("r1", 4, false, "/packs/b")));
  // Three calls, one start: the second and third found a ready worker with the same revision,
  // threads and quiet setting.
  EXPECT_EQ(slot_.starts, 1u);
  // Still the folder the running worker was started with, not the one from the latest call.
  EXPECT_EQ(slot_.pack_dir, "/packs/a");
  EXPECT_EQ(slot_.state, 1);
  EXPECT_EQ(slot_.revision, "r1");
  EXPECT_EQ(slot_.threads, 4u);
  EXPECT_FALSE(slot_.gpu);
  EXPECT_EQ(slot_.last_gpu, false);

  // Each call changes exactly one of the three settings, first threads, then quiet, then revision,
  // so every one forces a restart and the count goes from 1 to 4.
  ASSERT_TRUE(ensure(config_of("r1", 2, false)));
  ASSERT_TRUE(ensure(config_of("r1", 2, true)));
  ASSERT_TRUE(ensure(config_of("r2", 2, true)));
  EXPECT_EQ(slot_.starts, 4u);
  EXPECT_EQ(slot_.threads, 2u);
  EXPECT_TRUE(slot_.quiet);
  EXPECT_EQ(slot_.revision, "r2");
  // Each replaced worker was asked to shut down before the next one started.
  EXPECT_EQ(requests(), (std::vector<std::string>{"Configure", "Shutdown", "Configure", "Shutdown",
                                                  "Configure", "Shutdown", "Configure"}));
  const auto started = starts();
  ASSERT_EQ(started.size(), 4u);
  // Leaves out the last worker, which is still serving. Writing the bound as i + 1 also avoids
  // subtracting from an unsigned size.
  for (size_t i = 0; i + 1 < started.size(); ++i)
    EXPECT_TRUE(corvale::testing::process_ended(static_cast<pid_t>(started[i].pid)));
  EXPECT_EQ(started[0].args, (std::vector<std::string>{"--translate-worker"}));
}

TEST_F(TranslateWorkerTest, TestSlotsAddTheTestFlag) {
  // Must be set before the first ensure, because the flag is passed on the command line of the new
  // process.
  slot_.test = true;
  ASSERT_TRUE(ensure(config_of("r1", 4, false)));
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_EQ(starts()[0].args, (std::vector<std::string>{"--translate-worker", "--test-worker"}));
}

TEST_F(TranslateWorkerTest, PriorityFollowsQuietAndTheLastReportedGpu) {
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  // The priority is chosen at the start of a process, so each call here changes threads or quiet
  // to force a new one.
  ASSERT_TRUE(ensure(config_of("r1", 4, false)));  // first start: normal
  ASSERT_TRUE(ensure(config_of("r1", 2, false)));  // the last worker had no GPU
  ASSERT_TRUE(ensure(config_of("r1", 2, true)));   // quiet: idle
  slot_.last_gpu = true;
  ASSERT_TRUE(ensure(config_of("r1", 8, false)));  // the last worker ran on a GPU
  const auto started = starts();
  ASSERT_EQ(started.size(), 4u);
  EXPECT_EQ(started[0].nice, own);
  // The expected value is never below the test's own: started at nice 0 it is 10, started at nice
  // 12 it stays 12, since an ordinary process cannot raise its priority.
  EXPECT_EQ(started[1].nice, std::max(own, 10));
  EXPECT_EQ(started[2].nice, 19);
  EXPECT_EQ(started[3].nice, own);
}

// Whatever goes wrong after the process has started, ensure must leave no process, state 0 and no
// revision behind, and the worker must really have ended.
TEST_F(TranslateWorkerTest, FailedConfigurationStopsTheWorker) {
  struct Case {
    std::vector<std::string> script;
    std::string error;  // the text, or its start when it ends in "…"
  };
  // The rows separate failures that look alike. A known reply of the wrong kind is a protocol
  // error, an unknown one a JSON error. A pipe that closes between frames means the worker exited,
  // while one that closes inside a frame is an early eof.
  const Case cases[] = {
      {{"expect Configure", R"(send {"Ready":{"revision":"r0","threads":4,"gpu":false}})", "read"},
       "translation worker: worker protocol: unexpected configure response"},
      {{"expect Configure", R"(send {"Translated":{"lines":[],"elapsed_ms":0}})", "read"},
       "translation worker: worker protocol: unexpected configure response"},
      {{"expect Configure", R"(send {"Failed":{"code":"model_missing","message":"no model"}})",
        "read"},
       "translation worker initialization failed (model_missing): no model"},
      {{"expect Configure", "read"}, "translation worker timed out"},
      {{"expect Configure", "exit 0"},
       "translation worker: worker process exited: translation worker pipe closed"},
      {{"expect Configure", R"(cut 5 {"Ready":{"revision":"r1","threads":4,"gpu":false}})",
        "exit 0"},
       "translation worker: worker pipe: early eof"},
      {{"expect Configure", R"(send {"Done":{}})", "read"}, "translation worker: worker JSON: …"},
  };
  // Short, because the row whose worker never answers has to wait out this whole limit.
  slot_.limits.configure = 500ms;
  slot_.limits.exit_wait = 10s;
  for (const auto& c : cases) {
    // Rewritten before ensure so that the worker started in this round follows the new script.
    script_.rewrite(c.script);
    // The counter runs on over all rows, so each is measured against its own starting value. A
    // worker that starts and then fails to configure still counts as a start.
    const uint64_t before = slot_.starts;
    auto done = ensure(config_of("r1", 4, false));
    ASSERT_FALSE(done) << c.error;
    const std::string got = text(done.error());
    // The ellipsis takes three bytes in UTF-8; they are cut off and the rest is compared as a
    // prefix, which leaves the JSON parser's own wording open.
    if (c.error.ends_with("…"))
      EXPECT_TRUE(got.starts_with(c.error.substr(0, c.error.size() - 3))) << got;
    else
      EXPECT_EQ(got, c.error);
    EXPECT_EQ(slot_.starts, before + 1);
    EXPECT_FALSE(slot_.process.has_value()) << c.error;
    EXPECT_EQ(slot_.state, 0);
    EXPECT_FALSE(slot_.revision.has_value());
    EXPECT_TRUE(corvale::testing::process_ended(static_cast<pid_t>(starts().back().pid))) << c.error;
  }
}

TEST_F(TranslateWorkerTest, AnExecutableThatCannotStartIsAPipeError) {
  slot_.executable = dir_ / "no-such-worker";
  // Subscribed before the attempt, so the receiver belongs to the same watch the failed start
  // would publish to.
  WatchReceiver<bool> rx = slot_.running.subscribe();
  auto done = ensure(config_of("r1", 4, false));
  ASSERT_FALSE(done);
  EXPECT_TRUE(text(done.error()).starts_with("translation worker: worker pipe: ")) << text(done.error());
  // Unlike a worker that fails to configure, a process that never came to life is not counted, and
  // the pack folder is not recorded either.
  EXPECT_EQ(slot_.starts, 0u);
  EXPECT_FALSE(slot_.process.has_value());
  EXPECT_FALSE(slot_.pack_dir.has_value());
  EXPECT_FALSE(rx.value());
}

TEST_F(TranslateWorkerTest, TranslateRepliesAreCheckedAndLeaveTheWorkerInPlace) {
  // A single process works through these steps in order, so each Translate below meets the next
  // scripted reply. The closing serve answers the fourth one normally.
  script_.rewrite({"expect Configure", kReadyR1,
                   "expect Translate",  // one line short
                   R"(send {"Translated":{"lines":["a"],"elapsed_ms":3}})",
                   "expect Translate",
                   R"(send {"Failed":{"code":"context_overflow","message":"too long"}})",
                   "expect Translate", kReadyR1, "serve"});
  ASSERT_TRUE(ensure(config_of("r1", 4, false)));
  const std::vector<std::string> two = {"一", "二"};

  // Two lines were sent and one came back. The count has to match, as lines are paired with their
  // translations by position.
  auto short_reply = translate(two);
  ASSERT_FALSE(short_reply);
  EXPECT_EQ(text(short_reply.error()),
            "translation worker: worker protocol: unexpected translate response");
  auto failed = translate(two);
  ASSERT_FALSE(failed);
  EXPECT_EQ(text(failed.error()), "translation failed (context_overflow): too long");
  // Ready is a valid message but no answer to Translate, so it is refused just like the short
  // reply.
  auto ready = translate(two);
  ASSERT_FALSE(ready);
  EXPECT_EQ(text(ready.error()),
            "translation worker: worker protocol: unexpected translate response");
  // None of these touched the slot: the same ready process answers next.
  EXPECT_EQ(slot_.state, 1);
  EXPECT_EQ(slot_.starts, 1u);
  auto good = translate(two);
  ASSERT_TRUE(good) << text(good.error());
  EXPECT_EQ(good->lines, (std::vector<std::string>{"ko:一", "ko:二"}));
  EXPECT_EQ(good->elapsed_ms, 1u);
}

TEST_F(TranslateWorkerTest, TheRequestCarriesTargetLinesContextAndHints) {
  ASSERT_TRUE(ensure(config_of("r1", 4, false)));
  records::Hints hints;
  hints.terms = {{"先輩", "선배"}};
  hints.tone = records::SpeechLevel::Banmal;
  hints.strict = true;
  // One list per line: the single line to translate has one earlier line as its context.
  std::vector<std::vector<std::string>> context(1);
  context[0].push_back("前の行");
  auto done = await_on_runtime(translate_lines(slot_, "ko", {"行くよ"}, context, hints));
  ASSERT_TRUE(done) << text(done.error());
  const auto logged = lines_of(dir_ / "requests");
  // The first entry is the Configure from ensure, the second the Translate. Shutdown is sent only
  // later, in TearDown.
  ASSERT_EQ(logged.size(), 2u);
  // Compared as raw text, so the member order, the terms as pairs and the lower-case tone name are
  // all part of the format being pinned.
  EXPECT_EQ(logged[1],
            R"({"Translate":{"target":"ko","lines":["行くよ"],"context":[["前の行"]],)"
            R"("hints":{"terms":[["先輩","선배"]],"tone":"banmal","strict":true}}})");
}

TEST_F(TranslateWorkerTest, ExchangeWithoutAProcessWritesNothing) {
  const worker::TranslateRequest request{worker::translate_request::Shutdown{}};
  auto reply = await_on_runtime(exchange_translate_request(slot_, request));
  ASSERT_FALSE(reply);
  EXPECT_EQ(worker::to_string(reply.error()), "worker protocol: worker not started");
  EXPECT_EQ(slot_.starts, 0u);
  EXPECT_FALSE(corvale::testing::present(dir_ / "requests"));
}

TEST_F(TranslateWorkerTest, ReplyFramesAreBoundedAndTheirEndIsTold) {
  // A Translated reply whose body is exactly the largest frame.
  const std::string head = R"({"Translated":{"lines":[")";
  const std::string tail = R"("],"elapsed_ms":1}})";
  // The JSON around the text takes 25 + 19 = 44 bytes, so 1048532 letters fill the body to exactly
  // 1048576 bytes. The row with header 1048577 is a single byte above that.
  const std::string largest = head + std::string(1048576 - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(largest.size(), 1048576u);
  struct Case {
    std::string step;   // script lines after the Translate is read
    std::string error;  // empty: the reply is read
  };
  // The largest frame must be read and a header one byte larger refused. The last two rows differ
  // in where the pipe ends: before any reply, or after part of one.
  const Case cases[] = {
      {"bad-header", "translation worker: worker protocol: invalid frame length"},
      {"header 1048577", "translation worker: worker protocol: invalid frame length"},
      {"send " + largest, ""},
      {"exit 0", "translation worker: worker process exited: translation worker pipe closed"},
      {R"(cut 9 {"Translated":{"lines":["a"],"elapsed_ms":1}})" "\nexit 0",
       "translation worker: worker pipe: early eof"},
  };
  for (const auto& c : cases) {
    script_.rewrite({"expect Configure", kReadyR1, "expect Translate", c.step, "hang"});
    ASSERT_TRUE(ensure(config_of("r1", 4, false)));
    auto reply = translate({"一"});
    if (c.error.empty()) {
      ASSERT_TRUE(reply) << text(reply.error());
      // The translated text must come back whole, without the JSON that surrounded it.
      EXPECT_EQ(reply->lines[0].size(), largest.size() - head.size() - tail.size());
    } else {
      ASSERT_FALSE(reply) << c.error;
      EXPECT_EQ(text(reply.error()), c.error);
    }
    // The slot is the caller's to stop.
    EXPECT_TRUE(slot_.process.has_value());
    EXPECT_EQ(slot_.state, 1);
    // This bounds how long stop waits for the worker to end, so 100 ms instead of the fixture's 3
    // s keeps the rounds short.
    slot_.limits.exit_wait = 100ms;
    // Needed before the next round too: the config does not change, so a worker left ready would
    // be reused and the new script never run.
    stop();
  }
}

TEST_F(TranslateWorkerTest, StopAsksFirstAndKillsOnlyAWorkerThatStays) {
  corvale::translation::testing_support::StandIn stand_in;
  TempDir pack;
  // Starts a separate process and writes its id into server.pid, as if a worker had left its
  // server running. The test holds the Child, so it can see whether stop ended that process.
  auto leftover_server = [&] {
    SpawnSpec server;
    server.program = stand_in.program();
    server.args = {"--port", "0"};
    auto child = MUST(Child::spawn(server));
    corvale::testing::write_file(pack / "server.pid", std::to_string(child.pid()));
    return child;
  };

  // A worker that ends on Shutdown: nothing is cleaned up after it.
  Child kept = leftover_server();
  ASSERT_TRUE(ensure(config_of("r1", 4, false, pack.path())));
  const auto before = std::chrono::steady_clock::now();
  stop();
  // The fixture's exit_wait is 3 s, so returning sooner means the worker ended by itself and was
  // not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
  // The server is still alive and its pid file still there: after an orderly end stop touches
  // neither.
  EXPECT_FALSE(kept.has_exited());
  EXPECT_TRUE(corvale::testing::present(pack / "server.pid"));
  // Stop left this process alone, so the test must end it and collect its status itself.
  kept.kill();
  (void)kept.wait();

  // A worker that ignores it: killed after the limit, and the server named
  // in the pack folder is ended.
  script_.rewrite({"ignore-shutdown", "serve"});
  // A worker that ignores Shutdown uses up the whole limit, so a short one is set before the
  // second half.
  slot_.limits.exit_wait = 200ms;
  ASSERT_TRUE(ensure(config_of("r1", 4, false, pack.path())));
  Child left = leftover_server();
  stop();
  EXPECT_TRUE(corvale::testing::process_ended(static_cast<pid_t>(starts().back().pid)));
  // The outer check is for the wait itself succeeding, the inner one for the process having ended
  // within the 5 s.
  auto status = left.wait_for(5s);
  ASSERT_TRUE(status && status->has_value());
  // The signal shows that the server was killed and did not exit by itself.
  EXPECT_EQ((*status)->signal, SIGKILL);
  EXPECT_FALSE(corvale::testing::present(pack / "server.pid"));

  // Both workers read a Shutdown, including the one that ignored it, so asking comes before
  // killing in either case.
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"Configure", "Shutdown", "Configure", "Shutdown"}));
  // The stop kept what the next start and the engine plan need.
  EXPECT_EQ(slot_.pack_dir, pack.path());
  EXPECT_EQ(slot_.last_gpu, false);
  EXPECT_FALSE(slot_.process.has_value());
  EXPECT_EQ(slot_.state, 0);
}

TEST_F(TranslateWorkerTest, RunningWatchTellsWhetherAProcessExists) {
  // Taken before any start, so it starts at false and can notice the change that ensure publishes.
  WatchReceiver<bool> early = slot_.running.subscribe();
  EXPECT_FALSE(early.value());
  ASSERT_TRUE(ensure(config_of("r1", 4, false)));
  EXPECT_TRUE(early.has_changed());
  EXPECT_TRUE(early.value());
  // A receiver that joins while a worker runs sees the current value at once, without waiting for
  // the next change.
  WatchReceiver<bool> while_running = slot_.running.subscribe();
  EXPECT_TRUE(while_running.value());
  stop();
  EXPECT_FALSE(early.value());
  WatchReceiver<bool> late = slot_.running.subscribe();
  EXPECT_FALSE(late.value());
  // A failed start publishes true, then false.
  script_.rewrite({"expect Configure", "exit 0"});
  EXPECT_FALSE(ensure(config_of("r1", 4, false)));
  // The value is false before and after the failed start, so only has_changed can show that
  // something was published in between.
  EXPECT_TRUE(late.has_changed());
  EXPECT_FALSE(late.value());
}

}  // namespace
}  // namespace corvale::translation
