// The preview pool with the scripted stand-in worker: reuse, the three
// slots, admission, precedence, supersession, failures and replacement,
// abandoned requests, the idle stop and the workers' process settings.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>
#include <asio/experimental/awaitable_operators.hpp>

#include "pool_fixture.h"
#include "worker/preview_supervisor/preview_worker.h"

namespace corvale::worker {
namespace {

using namespace testing_support;
namespace pr = preview_response;

using Pool = PreviewPoolTest;

// Two requests in sequence share one worker: the first starts it, the second finds slot 0 filled
// and idle and skips the start. Everything checked below follows from that: one recorded start,
// two logged requests in the order they were sent, and a second slot that was never filled.
TEST_F(Pool, FirstRequestStartsOneWorkerAndTheNextReusesIt) {
  make_pool();
  auto first = run(waveform("a.flac"));
  ASSERT_TRUE(first.ok()) << to_string(first.error());
  ASSERT_TRUE(std::holds_alternative<pr::Waveform>(*first));
  EXPECT_EQ(std::get<pr::Waveform>(*first), (pr::Waveform{{0.5f, 1.0f}, 1200}));
  auto second = run(waveform("b.flac"));
  ASSERT_TRUE(second.ok()) << to_string(second.error());
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_EQ(starts()[0].args, std::vector<std::string>{"--preview-worker"});
  EXPECT_EQ(logged(), (std::vector<std::string>{serialize_preview_request(waveform("a.flac")),
                                                serialize_preview_request(waveform("b.flac"))}));
  // Each finished request raised the generation and started an idle timer.
  EXPECT_EQ(pool_->generation.load(), 2u);
  // The fixture's timers record the delay asked for, so the ten seconds are checked without
  // waiting for them. A second request adds a timer of its own and the first one stays, which is
  // why a timer can later fire out of date.
  EXPECT_EQ(timers_.delays(), (std::vector<std::chrono::nanoseconds>{10s, 10s}));
  auto held = slots();
  ASSERT_TRUE(held[0].has_value());
  EXPECT_FALSE(held[0]->busy);
  EXPECT_FALSE(held[1].has_value());
}

// The gate holds a worker's reply back until a token is dropped, so the test decides when a slot
// becomes free.
TEST_F(Pool, FourSimultaneousRequestsRunOnThreeWorkers) {
  script_.rewrite(gated());
  make_pool();
  std::vector<std::future<PreviewResult>> pending;
  for (int i = 0; i < 4; ++i) pending.push_back(start_plain("f" + std::to_string(i)));
  // Both conditions are needed. The log shows that three workers have read their requests, and the
  // queue count shows that the fourth request has arrived and found no slot. Dropping a token
  // earlier could let the fourth run without ever having waited.
  ASSERT_TRUE(eventually([&] { return logged().size() == 3 && pool_->queue.waiting() == 1; }));
  EXPECT_EQ(starts().size(), 3u);
  drop_tokens(1);  // one request ends; the fourth takes its slot
  ASSERT_TRUE(eventually([&] { return logged().size() == 4; }));
  // One token before and three now cover the four requests. With fewer, a get() below would block
  // on a reply that never comes.
  drop_tokens(3);
  for (auto& p : pending) {
    auto r = p.get();
    EXPECT_TRUE(r.ok()) << to_string(r.error());
  }
  EXPECT_EQ(starts().size(), 3u);
  // The two counts are separate: three permits for slots and 64 for admission. Both must be back
  // at their full value once the requests have ended, or later requests would find less room.
  EXPECT_EQ(pool_->queue.available(), 3u);
  EXPECT_EQ(pool_->admission.available(), 64u);
}

TEST_F(Pool, WithSixtyFourAdmittedTheNextIsRefusedAtOnce) {
  script_.rewrite(gated());
  make_pool();
  std::vector<std::future<PreviewResult>> pending;
  for (int i = 0; i < 64; ++i) pending.push_back(start_plain("m" + std::to_string(i)));
  // Admission counts running and queued requests together: of the 64 admitted here, 3 are with
  // workers and 61 wait in the queue.
  ASSERT_TRUE(eventually([&] { return pool_->admission.available() == 0 && logged().size() == 3; }));
  // This call blocks until it has a result while the gate is still shut, so its return shows that
  // the refusal did not wait for a slot.
  auto refused = run(waveform("one-too-many"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), (PreviewFailure{PreviewFailure::Kind::Busy, {}}));
  EXPECT_EQ(to_string(refused.error()), "PREVIEW_BUSY");
  // Nothing has finished yet and a refusal does not count, so the generation is still 0. After the
  // 64 tokens it is 64, which again leaves out the refused request.
  EXPECT_EQ(pool_->generation.load(), 0u);
  drop_tokens(64);
  for (auto& p : pending) EXPECT_TRUE(p.get().ok());
  EXPECT_EQ(pool_->admission.available(), 64u);
  EXPECT_EQ(pool_->generation.load(), 64u);
  EXPECT_EQ(starts().size(), 3u);
}

TEST_F(Pool, InteractiveRequestOvertakesPlainRequestsThatQueuedEarlier) {
  script_.rewrite(gated());
  make_pool();
  std::vector<std::future<PreviewResult>> pending;
  for (int i = 0; i < 3; ++i) pending.push_back(start_plain("busy" + std::to_string(i)));
  // All three slots must be taken before the next requests start, otherwise plain1 could go
  // straight to a worker and there would be no queue to overtake.
  ASSERT_TRUE(eventually([&] { return logged().size() == 3; }));
  pending.push_back(start_plain("plain1"));
  pending.push_back(start_plain("plain2"));
  ASSERT_TRUE(eventually([&] { return pool_->queue.waiting() == 2; }));
  // The latest medium is set before the request starts, because an interactive request whose
  // medium is no longer the latest is superseded when it gets its slot.
  latest_waveform_media.store(7);
  pending.push_back(start_interactive("wanted", 7));
  ASSERT_TRUE(
      eventually([&] { return pool_->queue.waiting() == 3 && pool_->priority_waiting == 1; }));
  // A single token frees a single slot, so the fourth log entry names the request that was chosen:
  // "wanted", although plain1 and plain2 had queued before it.
  drop_tokens(1);
  ASSERT_TRUE(eventually([&] { return logged().size() == 4; }));
  EXPECT_EQ(logged()[3], serialize_preview_request(waveform("wanted")));
  // One token earlier and five now match the six requests: three busy, two plain and the
  // interactive one.
  drop_tokens(5);
  for (auto& p : pending) EXPECT_TRUE(p.get().ok());
  EXPECT_EQ(pool_->priority_waiting.load(), 0u);
  EXPECT_EQ(logged().size(), 6u);
}

TEST_F(Pool, OlderInteractiveRequestIsSupersededWhenItReachesASlot) {
  script_.rewrite(gated());
  make_pool();
  std::vector<std::future<PreviewResult>> busy;
  for (int i = 0; i < 3; ++i) busy.push_back(start_plain("busy" + std::to_string(i)));
  ASSERT_TRUE(eventually([&] { return logged().size() == 3; }));
  latest_waveform_media.store(101);
  auto a = start_interactive("media-a", 101);
  ASSERT_TRUE(eventually([&] { return pool_->queue.waiting() == 1; }));
  // A is already queued for medium 101 when the latest becomes 102. It stays in the queue, which
  // is why the next wait expects two requests there and not one.
  latest_waveform_media.store(102);
  auto b = start_interactive("media-b", 102);
  ASSERT_TRUE(eventually([&] { return pool_->queue.waiting() == 2; }));
  // The freed slot goes to A first, which sees 102 instead of its own 101 and gives up without
  // using a worker. The slot then passes to B, so this one token is enough for both outcomes.
  drop_tokens(1);
  auto superseded = a.get();
  ASSERT_FALSE(superseded.ok());
  EXPECT_EQ(superseded.error(), (PreviewFailure{PreviewFailure::Kind::Superseded, {}}));
  EXPECT_EQ(to_string(superseded.error()), "PREVIEW_SUPERSEDED");
  ASSERT_TRUE(eventually([&] { return logged().size() == 4; }));
  EXPECT_EQ(logged()[3], serialize_preview_request(waveform("media-b")));
  drop_tokens(3);
  EXPECT_TRUE(b.get().ok());
  for (auto& p : busy) EXPECT_TRUE(p.get().ok());
  // Three busy requests and B ran; A touched neither a worker nor the count.
  EXPECT_EQ(pool_->generation.load(), 4u);
  EXPECT_EQ(starts().size(), 3u);
  EXPECT_EQ(pool_->admission.available(), 64u);
}

TEST_F(Pool, ChannelFailuresReplaceTheWorker) {
  struct Case {
    std::vector<std::string> script;
    std::string mentions;
  };
  const std::vector<Case> cases = {
      {{"read", "exit 0"}, "preview pipe closed"},
      {{"read", "bad-header"}, "invalid frame length"},
      {{"read", "header 1048577"}, "invalid frame length"},
      {{"read", "cut 5 " + kWaveformReply}, "early eof"},
      {{"read", "send {\"Waveform\":{\"peaks\":\"loud\",\"duration_ms\":1}}"}, "worker JSON: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mentions);
    // The start log is emptied for each case, so the counts of one and two below belong to this
    // case alone.
    testing::write_file(starts_path_, "");
    script_.rewrite(c.script);
    make_pool();
    auto failed = run(waveform("x.flac"));
    ASSERT_FALSE(failed.ok());
    // The five cases range from a closed pipe to a complete frame whose JSON has the wrong type.
    // All of them end as Lost, because after any of these the position or state of the channel can
    // no longer be relied on.
    EXPECT_EQ(failed.error().kind, PreviewFailure::Kind::Lost);
    const std::string text = to_string(failed.error());
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with the prefix.
    EXPECT_EQ(text.rfind("PREVIEW_FAILED: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
    EXPECT_FALSE(slots()[0].has_value());
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_TRUE(testing::process_ended(static_cast<pid_t>(starts()[0].pid)));
    // The next request starts a fresh worker.
    script_.rewrite(serving());
    EXPECT_TRUE(run(waveform("x.flac")).ok());
    EXPECT_EQ(starts().size(), 2u);
    // The failed exchange counts as well as the successful one, so the generation is 2.
    EXPECT_EQ(pool_->generation.load(), 2u);
  }
}

// A Failed reply is a well-formed answer about one file, so the channel is still in step and the
// worker is kept idle for the next request. The script answers twice from one process to prove it,
// and the message reaches the caller without the PREVIEW_FAILED prefix.
TEST_F(Pool, FailedReplyPassesItsMessageAndKeepsTheWorker) {
  script_.rewrite({"read", R"(send {"Failed":{"message":"thumbnail exceeds IPC budget"}})", "read",
                   "send " + kWaveformReply});
  make_pool();
  auto failed = run(waveform("big.jpg"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            (PreviewFailure{PreviewFailure::Kind::Refused, "thumbnail exceeds IPC budget"}));
  EXPECT_EQ(to_string(failed.error()), "thumbnail exceeds IPC budget");
  auto held = slots();
  ASSERT_TRUE(held[0].has_value());
  EXPECT_FALSE(held[0]->busy);
  EXPECT_TRUE(run(waveform("a.flac")).ok());
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(Pool, NoReplyWithinTheLimitKillsTheWorker) {
  // The worker is started under the normal limit; only then is the limit
  // cut short, so that a slow machine still starting the process cannot
  // run out the 200 ms before the worker has even recorded its start.
  script_.rewrite({"read", "send " + kWaveformReply, "read", "hang"});
  make_pool();
  ASSERT_TRUE(run(waveform("quick.flac")).ok());
  ASSERT_EQ(starts().size(), 1u);
  // The running pool is changed directly, so the first exchange had the normal limit and the
  // second, which meets "hang", has 200 ms.
  pool_->options.limits.exchange = 200ms;
  auto failed = run(waveform("slow.flac"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            (PreviewFailure{PreviewFailure::Kind::Lost, "TimedOut (no reply within 200ms)"}));
  EXPECT_EQ(to_string(failed.error()), "PREVIEW_FAILED: TimedOut (no reply within 200ms)");
  EXPECT_FALSE(slots()[0].has_value());
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_TRUE(testing::process_ended(static_cast<pid_t>(starts()[0].pid)));
  EXPECT_EQ(pool_->generation.load(), 2u);
}

TEST_F(Pool, WorkerThatCannotStartLeavesTheSlotEmpty) {
  PreviewPoolOptions options;
  // The options are built by hand to name a program that does not exist. The failure is of kind
  // Start, its text names the program, and to_string adds no prefix to it.
  options.executable = dir_ / "no-such-program";
  options.schedule = timers_.scheduler();
  pool_ = new_preview_pool(std::move(options));
  auto failed = run(waveform("a.flac"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, PreviewFailure::Kind::Start);
  EXPECT_NE(failed.error().text.find("no-such-program"), std::string::npos) << failed.error().text;
  EXPECT_EQ(to_string(failed.error()), failed.error().text);
  EXPECT_FALSE(slots()[0].has_value());
}

TEST_F(Pool, AbandonedRequestLeavesBusyAndTheNextRequestReplacesTheWorker) {
  using namespace asio::experimental::awaitable_operators;
  script_.rewrite(gated());
  make_pool();
  // The caller gives up once the worker has the request.
  auto worker_has_it = [this]() -> asio::awaitable<void> {
    while (logged().empty()) co_await runtime::sleep_for(5ms);
  };
  auto abandoned = [&]() -> asio::awaitable<void> {
    // The || operator finishes with whichever side ends first and cancels the other, so the
    // request is dropped after the worker has read it but before the gate lets a reply out.
    co_await (request_preview(pool_, waveform("left.flac")) || worker_has_it());
  };
  testing::await_on_runtime(abandoned());
  auto held = slots();
  ASSERT_TRUE(held[0].has_value());
  // The mark stays set on purpose: a late reply to left.flac could still arrive in the pipe and be
  // taken for the answer to the next request. The permits are returned all the same, so the next
  // request can enter the slot, see the mark and replace the worker.
  EXPECT_TRUE(held[0]->busy);
  const pid_t old_pid = held[0]->pid;
  EXPECT_EQ(pool_->queue.available(), 3u);
  EXPECT_EQ(pool_->admission.available(), 64u);
  EXPECT_EQ(pool_->generation.load(), 0u);

  script_.rewrite(serving());
  auto next = run(waveform("next.flac"));
  ASSERT_TRUE(next.ok()) << to_string(next.error());
  EXPECT_TRUE(testing::process_ended(old_pid));
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_NE(slots()[0]->pid, old_pid);
  // The old worker never saw the second request: the new one read it first.
  EXPECT_EQ(logged().size(), 2u);
}

TEST_F(Pool, IdleWorkersStopTenSecondsAfterTheLastRequest) {
  make_pool();
  std::vector<std::future<PreviewResult>> pending;
  script_.rewrite(gated());
  for (int i = 0; i < 3; ++i) pending.push_back(start_plain("w" + std::to_string(i)));
  ASSERT_TRUE(eventually([&] { return logged().size() == 3; }));
  drop_tokens(4);  // the three, and one more for the request at second 9
  for (auto& p : pending) ASSERT_TRUE(p.get().ok());
  std::vector<pid_t> pids;
  for (const auto& s : starts()) pids.push_back(static_cast<pid_t>(s.pid));
  ASSERT_EQ(pids.size(), 3u);

  // A request finishing at second 9 moves the stop to second 19.
  timers_.advance_to(9s);
  ASSERT_TRUE(run(waveform("again.flac")).ok());
  // The timers set by the first three requests fire here with an older generation. The fourth
  // request has raised it to 4, so they stop nothing, and the direct call with 3 repeats that
  // case.
  timers_.advance_to(10s);
  testing::await_on_runtime(stop_idle_preview_workers(pool_, 3));  // a stale timer: no effect
  // Signal 0 delivers nothing and only reports whether the process exists.
  for (pid_t pid : pids) EXPECT_EQ(::kill(pid, 0), 0);
  EXPECT_EQ(starts().size(), 3u);

  // The timer's stop runs as a detached task holding the pool; the test
  // waits for that task to let go of the pool rather than polling the
  // slots, whose locks the stop would find taken and skip.
  timers_.advance_to(19s);
  ASSERT_TRUE(eventually([&] { return pool_.use_count() == 1; }));
  for (pid_t pid : pids) EXPECT_TRUE(testing::process_ended(pid));
  for (const auto& held : slots()) EXPECT_FALSE(held.has_value());
}

TEST_F(Pool, WorkerIgnoringItsClosedInputIsKilledAfterTheGrace) {
  script_.rewrite({"read", "send " + kWaveformReply, "hang"});
  make_pool(PreviewLimits{.exit_grace = 200ms});
  ASSERT_TRUE(run(waveform("a.flac")).ok());
  const pid_t pid = slots()[0]->pid;
  // Passing the current generation makes the stop count as up to date. The worker is in "hang" and
  // does not react to its closed input, so the 200 ms grace runs out and it is killed.
  testing::await_on_runtime(stop_idle_preview_workers(pool_, pool_->generation.load()));
  EXPECT_TRUE(testing::process_ended(pid));
  EXPECT_FALSE(slots()[0].has_value());
}

TEST_F(Pool, WorkersRunBelowNormalInTheirOwnGroupAndEndWithThePool) {
  make_pool();
  ASSERT_TRUE(run(waveform("a.flac")).ok());
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_EQ(starts()[0].nice, 10);
  const auto pid = static_cast<pid_t>(starts()[0].pid);
  // A process group id equal to the pid means that the worker leads a group of its own, separate
  // from the test's.
  EXPECT_EQ(::getpgid(pid), pid);
  // Dropping the test's reference destroys the pool, and the worker must be gone by the time
  // reset() returns.
  pool_.reset();
  EXPECT_TRUE(testing::process_ended(pid));
}

// These helpers build the text inside Lost failures; to_string puts PREVIEW_FAILED in front of it.
// The timeout text prints the limit in its own unit, 300s here and 200ms in the pool test above.
TEST(PreviewFailureText, NamesTheKindAndItsText) {
  EXPECT_EQ(describe_preview_failure(exited_error("preview pipe closed")),
            "Exited (worker process exited: preview pipe closed)");
  EXPECT_EQ(describe_preview_failure(pipe_error(early_eof())), "Pipe (worker pipe: early eof)");
  EXPECT_EQ(describe_preview_failure(protocol_error("invalid frame length")),
            "Protocol (worker protocol: invalid frame length)");
  EXPECT_EQ(describe_preview_timeout(300s), "TimedOut (no reply within 300s)");
}

}  // namespace
}  // namespace corvale::worker
