// The vision pass and attempt with the scripted stand-in worker: the
// handshake, worker reuse, the failure table, retries and the attempt
// limit, playback, the file check, held jobs and the shutdown.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "vision_fixture.h"
#include "worker/supervisor/vision_worker.h"

namespace corvale::worker {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::FakeWorkerScript;

// `$task_id` stands for the id of the task being answered; the failure table below shows that a
// reply with another id is a protocol error. The score 7000 is accepted, while 10001 is not.
const std::string kTagged =
    "send {\"TaggingSuccess\":{\"task_id\":$task_id,\"tags\":[[\"cat\",7000]],\"elapsed_ms\":5}}";

std::string task_failed(const std::string& code) {
  return "send {\"TaskFailed\":{\"task_id\":$task_id,\"error_code\":\"" + code +
         "\",\"message\":\"m\"}}";
}

// Joins script steps, as in handshake() + steps. It is found because the tests live in this
// namespace; argument-dependent lookup would search only `std`. The left side is a copy, so a
// temporary or a table entry can start the chain unchanged.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Gives the shutdown a value to wait for. `s` is a reference held across the co_await, so the
// supervisor has to live until the caller's wait ends.
asio::awaitable<bool> shut_down(VisionSupervisor& s) {
  co_await shutdown_vision_worker(s);
  co_return true;
}

class VisionPassTest : public testing::VisionFixture {
 protected:
  // Starts a worker without claiming a job. No attempt is there to stop a worker whose start
  // failed, so it stays in the supervisor for the test to look at.
  std::string ensure() {
    auto ready = await_on_runtime(ensure_vision_worker(*supervisor_));
    return ready.ok() ? "ready" : to_string(ready.error());
  }
  bool has_worker() const { return supervisor_->worker.has_value(); }
};

TEST_F(VisionPassTest, NoClaimableJobIsIdleAndStartsNothing) {
  FakeWorkerScript script({"exit 9"});
  EXPECT_EQ(pass_text(), "Idle");
  EXPECT_EQ(supervisor_->spawn_count, 0u);
  EXPECT_FALSE(has_worker());
}

TEST_F(VisionPassTest, AConfiguredWorkerServesTheFollowingJobsWithoutANewHandshake) {
  // One process plays the whole list: a second handshake would not match it. The final `hang`
  // keeps the process alive after the last reply.
  FakeWorkerScript script(handshake() + std::vector<std::string>{
                                            "expect RunVisionTagging", kTagged,
                                            "expect RunVisionTagging", kTagged, "hang"});
  const int64_t first = add_tagging_job();
  const int64_t second = add_tagging_job();
  EXPECT_EQ(pass_text().rfind("Completed(" + std::to_string(first) + ", ", 0), 0u);
  EXPECT_EQ(pass_text().rfind("Completed(" + std::to_string(second) + ", ", 0), 0u);
  EXPECT_EQ(supervisor_->spawn_count, 1u);
  EXPECT_EQ(row(first).state, "done");
  EXPECT_EQ(query("SELECT count(*) FROM tag_evidence"), 2);
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run WHERE active=1"), 2);
  EXPECT_EQ(pass_text(), "Idle");
}

TEST_F(VisionPassTest, HandshakeFailuresNameWhatWentWrong) {
  struct Case {
    std::vector<std::string> steps;
    std::string error;
  };
  // A closed output gives the same error as a wrong reply to Ping. The Configured reply for 64 `f`
  // characters is well formed, but its digest is not the supervisor's, so it is refused like a
  // reply of the wrong kind.
  const Case cases[] = {
      {{"expect Ping", configured()}, "worker protocol: expected Pong"},
      {{"expect Ping", "close-stdout", "hang"}, "worker protocol: expected Pong"},
      {{"expect Ping", "send \"Pong\"", "expect Configure", configured("onnx", std::string(64, 'f'))},
       "worker protocol: unexpected configuration response"},
      {{"expect Ping", "send \"Pong\"", "expect Configure", "send \"Pong\""},
       "worker protocol: unexpected configuration response"},
      {{"expect Ping", "send \"Pong\"", "expect Configure", "exit 0"},
       "worker process exited: EOF during model startup"},
      {{"expect Ping", "send \"Pong\"", "expect Configure",
        "send {\"InitializationFailed\":{\"error_code\":\"model_integrity\",\"message\":\"bad\"}}"},
       "worker initialization failed (model_integrity): bad"},
  };
  for (const Case& c : cases) {
    FakeWorkerScript script(c.steps);
    supervisor_->worker.reset();
    EXPECT_EQ(ensure(), c.error);
    ASSERT_TRUE(has_worker());  // left for the attempt to stop
    EXPECT_FALSE(supervisor_->worker->processor.has_value());
  }
  FakeWorkerScript good(handshake() + std::vector<std::string>{"hang"});
  EXPECT_EQ(ensure(), "ready");  // the unconfigured worker is replaced
  EXPECT_EQ(ensure(), "ready");  // and the configured one reused
  // One start for each of the 6 cases and one for the good script make 7; the second ready adds
  // none.
  EXPECT_EQ(supervisor_->spawn_count, std::size(cases) + 1);
}

TEST_F(VisionPassTest, TheFailureTableDecidesTheJobAndTheWorker) {
  struct Case {
    std::vector<std::string> task_steps;
    std::string outcome;  // with <id> for the job id
    std::string state;
    std::string code;
    bool worker_kept;
  };
  // Engine, protocol and crash faults are retried with a new worker. `file_changed` and
  // `decode_failed` concern the file alone, so the job ends and the worker is kept. A reply in
  // order but with an unacceptable score ends the job, and the worker is stopped too. A message
  // cut off by the exit counts as a crash, a bad header as a protocol fault.
  const Case cases[] = {
      {{"expect RunVisionTagging", task_failed("onnx_failed")}, "Retry(<id>)", "queued",
       "onnx_failed", false},
      {{"expect RunVisionTagging", task_failed("file_changed")}, "Blocked(<id>, file_changed)",
       "blocked", "file_changed", true},
      {{"expect RunVisionTagging", task_failed("decode_failed")}, "Failed(<id>, decode_failed)",
       "failed", "decode_failed", true},
      {{"expect RunVisionTagging",
        "send {\"TaggingSuccess\":{\"task_id\":1234567,\"tags\":[],\"elapsed_ms\":5}}"},
       "Retry(<id>)", "queued", "worker_protocol", false},
      {{"expect RunVisionTagging", "send \"Pong\""}, "Retry(<id>)", "queued", "worker_protocol",
       false},
      {{"expect RunVisionTagging", "cut 3 {\"Pong\":null}", "exit 0"}, "Retry(<id>)", "queued",
       "worker_crash", false},
      {{"expect RunVisionTagging", "exit 1"}, "Retry(<id>)", "queued", "worker_crash", false},
      {{"expect RunVisionTagging", "bad-header", "hang"}, "Retry(<id>)", "queued",
       "worker_protocol", false},
      {{"expect RunVisionTagging",
        "send {\"TaggingSuccess\":{\"task_id\":$task_id,\"tags\":[[\"a\",10001]],\"elapsed_ms\":5}}"},
       "Failed(<id>, invalid_result)", "failed", "invalid_result", false},
  };
  for (const Case& c : cases) {
    FakeWorkerScript script(handshake() + c.task_steps + std::vector<std::string>{"hang"});
    supervisor_->worker.reset();
    const int64_t job = add_tagging_job();
    std::string expected = c.outcome;
    // Replaces the four characters of `<id>`. Each outcome must contain it, or find returns npos
    // and replace throws.
    expected.replace(expected.find("<id>"), 4, std::to_string(job));
    EXPECT_EQ(pass_text(), expected) << c.code;
    EXPECT_EQ(row(job).state, c.state) << c.code;
    EXPECT_EQ(row(job).error_code, c.code);
    EXPECT_EQ(has_worker(), c.worker_kept) << c.code;
    EXPECT_FALSE(supervisor_->held_job.has_value());
    // A requeued job would fall due again after its delay and could be claimed in place of the
    // next case's job.
    exec("UPDATE job SET state='done' WHERE id=" + std::to_string(job));
  }
}

TEST_F(VisionPassTest, MissingEnginePartsBlockAtOnceAndOtherStartFailuresRetry) {
  struct Case {
    std::string code;
    std::string outcome;
  };
  // A missing part blocks the job on the first attempt, whereas a `model_integrity` failure is put
  // back for another try. All three come in the same kind of message, so the code alone decides.
  for (const Case& c : {Case{"runtime_missing", "Blocked(<id>, runtime_missing)"},
                        Case{"model_missing", "Blocked(<id>, model_missing)"},
                        Case{"model_integrity", "Retry(<id>)"}}) {
    FakeWorkerScript script({"expect Ping", "send \"Pong\"", "expect Configure",
                             "send {\"InitializationFailed\":{\"error_code\":\"" + c.code +
                                 "\",\"message\":\"no\"}}",
                             "hang"});
    const int64_t job = add_tagging_job();
    std::string expected = c.outcome;
    expected.replace(expected.find("<id>"), 4, std::to_string(job));
    EXPECT_EQ(pass_text(), expected);
    EXPECT_EQ(row(job).error_code, c.code);
    // Here the attempt has stopped the worker, unlike in the handshake test, where ensure() left
    // it in place.
    EXPECT_FALSE(has_worker());
    exec("UPDATE job SET state='done' WHERE id=" + std::to_string(job));
  }
}

TEST_F(VisionPassTest, AWhisperIdentityIsAnInvalidResultNotRetried) {
  // The digest is the expected one, so only the engine name `whisper` is wrong. The job fails on
  // its first attempt and no run is stored.
  FakeWorkerScript script({"expect Ping", "send \"Pong\"", "expect Configure",
                           configured("whisper"), "expect RunVisionTagging", kTagged, "hang"});
  const int64_t job = add_tagging_job();
  EXPECT_EQ(pass_text(), "Failed(" + std::to_string(job) + ", invalid_result)");
  EXPECT_FALSE(has_worker());
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run"), 0);
}

TEST_F(VisionPassTest, SilentWorkersTimeOutWhileTheLeaseIsKept) {
  // No answer to Configure: the start deadline.
  supervisor_->config.startup_deadline = std::chrono::milliseconds(400);
  FakeWorkerScript silent_start({"expect Ping", "send \"Pong\"", "expect Configure", "hang"});
  const int64_t first = add_tagging_job();
  EXPECT_EQ(pass_text(), "Retry(" + std::to_string(first) + ")");
  EXPECT_EQ(row(first).error_code, "worker_timeout");
  EXPECT_FALSE(has_worker());

  // No answer to the task: the task deadline, with heartbeats meanwhile.
  supervisor_->config.task_deadline = std::chrono::milliseconds(600);
  FakeWorkerScript silent_task(handshake() + std::vector<std::string>{"expect RunVisionTagging",
                                                                      "hang"});
  exec("UPDATE job SET state='done' WHERE id=" + std::to_string(first));
  const int64_t second = add_tagging_job();
  // Claimed by hand instead of through pass(), because the test needs the JobLease itself: the
  // attempt moves `lease_until_ms` on in the object it is given.
  auto claimed = MUST(jobs::claim_job_async(storage(), supervisor_->owner, digest(), "vision.wd14",
                                            "image", wall_ms(), 30'000));
  ASSERT_TRUE(claimed.has_value());
  jobs::JobLease job = *claimed;
  const int64_t claimed_until = job.lease_until_ms;
  auto outcome = await_on_runtime(services::run_vision_supervisor(*supervisor_, job));
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(jobs::describe(*outcome), "Retry(" + std::to_string(second) + ")");
  EXPECT_GT(job.lease_until_ms, claimed_until);
  EXPECT_EQ(row(second).error_code, "worker_timeout");
}

TEST_F(VisionPassTest, TheDeadlinesAndHeartbeatsFollowTheSupervisorsClock) {
  auto clock = std::make_shared<ManualClock>();
  supervisor_->clock = clock;
  // Shorter than the real pauses of 300 ms and 400 ms in the script below, so the first job could
  // not complete if real time counted.
  supervisor_->config.startup_deadline = std::chrono::milliseconds(100);
  supervisor_->config.task_deadline = std::chrono::milliseconds(100);
  auto claim = [&] {
    auto claimed = MUST(jobs::claim_job_async(storage(), supervisor_->owner, digest(),
                                              "vision.wd14", "image", wall_ms(), 30'000));
    EXPECT_TRUE(claimed.has_value());
    return *claimed;
  };
  // The clock stands still through a slow start and a slow reply: no
  // deadline passes and no heartbeat runs.
  FakeWorkerScript slow({"expect Ping", "sleep 300", "send \"Pong\"", "expect Configure",
                         configured(), "expect RunVisionTagging", "sleep 400", kTagged,
                         "expect RunVisionTagging", "hang"});
  const int64_t first = add_tagging_job();
  jobs::JobLease job = claim();
  const int64_t claimed_until = job.lease_until_ms;
  auto done = await_on_runtime(services::run_vision_supervisor(*supervisor_, job));
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(jobs::describe(*done).rfind("Completed(" + std::to_string(first) + ", ", 0), 0u);
  EXPECT_EQ(job.lease_until_ms, claimed_until);

  // The clock moves past the task deadline while the worker stays silent.
  const int64_t second = add_tagging_job();
  jobs::JobLease silent = claim();
  // The 100 ms are real time that lets the attempt reach the silent worker; the jump of 1 s then
  // passes the 100 ms deadline at once.
  std::thread mover([clock] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    clock->advance(std::chrono::seconds(1));
  });
  auto timed_out = await_on_runtime(services::run_vision_supervisor(*supervisor_, silent));
  // Joined before the ASSERT, which may return: destroying a thread that is still joinable ends
  // the program.
  mover.join();
  ASSERT_TRUE(timed_out.ok());
  EXPECT_EQ(jobs::describe(*timed_out), "Retry(" + std::to_string(second) + ")");
  EXPECT_EQ(row(second).error_code, "worker_timeout");
}

TEST_F(VisionPassTest, RetryableFailuresRequeueTwiceThenFail) {
  // Each attempt starts a new process, which plays the script from the beginning, so one script
  // gives three crashes.
  FakeWorkerScript script(handshake() + std::vector<std::string>{"expect RunVisionTagging",
                                                                 "exit 1"});
  const int64_t job = add_tagging_job();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const int64_t before = wall_ms();
    const std::string outcome = pass_text();
    const jobs::testing::JobRow r = row(job);
    EXPECT_EQ(r.attempts, attempt);
    EXPECT_EQ(r.error_code, "worker_crash");
    if (attempt < 3) {
      EXPECT_EQ(outcome, "Retry(" + std::to_string(job) + ")");
      EXPECT_EQ(r.state, "queued");
      // The pass reads the time somewhere between `before` and now, so the delay of 250 ms is
      // checked from both sides.
      EXPECT_GE(r.next_attempt_ms, before + 250);
      EXPECT_LE(r.next_attempt_ms, wall_ms() + 250);
      exec("UPDATE job SET next_attempt_ms=0 WHERE id=" + std::to_string(job));
    } else {
      EXPECT_EQ(outcome, "Failed(" + std::to_string(job) + ", worker_crash)");
      EXPECT_EQ(r.state, "failed");
    }
  }
}

TEST_F(VisionPassTest, AJobClaimedBeyondTheLimitFailsWithoutAWorker) {
  FakeWorkerScript script({"exit 9"});
  // The claim raises the stored 3 attempts to 4, past the limit of 3, so the job fails before a
  // worker is started.
  const int64_t job = add_tagging_job("", true, {.attempts = 3});
  EXPECT_EQ(pass_text(), "Failed(" + std::to_string(job) + ", attempt_limit)");
  EXPECT_EQ(row(job).attempts, 4);
  EXPECT_EQ(supervisor_->spawn_count, 0u);
}

TEST_F(VisionPassTest, PlaybackDuringTheHandshakeGivesTheJobBack) {
  FakeWorkerScript script({"expect Ping", "hang"});
  const int64_t job = add_tagging_job();
  std::thread playback([this] {
    // Meant to let the attempt reach its wait for a Pong that never comes; the fixture's poll of
    // 20 ms then notices playback quickly.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    playing_->store(true);
  });
  EXPECT_EQ(pass_text(), "Yielded(" + std::to_string(job) + ")");
  playback.join();
  EXPECT_FALSE(has_worker());
  EXPECT_EQ(row(job).state, "queued");
  // The claim had counted an attempt; giving the job back takes it off again, so playback does not
  // use up the tries.
  EXPECT_EQ(row(job).attempts, 0);
}

TEST_F(VisionPassTest, AChangedFileIsBlockedAndNothingIsCommitted) {
  FakeWorkerScript script(handshake() + std::vector<std::string>{"expect RunVisionTagging",
                                                                 kTagged, "hang"});
  // With no file on disk the row's size and time cannot be matched. The check comes after the
  // worker's good reply and before the commit, so the worker is kept and no run is stored.
  const int64_t job = add_tagging_job("", false);
  EXPECT_EQ(pass_text(), "Blocked(" + std::to_string(job) + ", file_changed)");
  EXPECT_TRUE(has_worker());
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run"), 0);
}

// The kind of a blocked job's cause is set where the pass decides the
// failure: the changed file (from the worker's reply or the check before the
// commit) is FileChanged, a missing model or runtime is Other.
TEST_F(VisionPassTest, ABlockedJobCarriesTheKindOfItsCause) {
  struct Case {
    std::vector<std::string> steps;
    bool on_disk;
    std::string code;
    jobs::StageFault fault;
  };
  // In the first case the file is in order and the worker reports the change; in the second the
  // worker reports success and the missing file is found afterwards.
  const Case cases[] = {
      {handshake() + std::vector<std::string>{"expect RunVisionTagging",
                                              task_failed("file_changed")},
       true, "file_changed", jobs::StageFault::FileChanged},
      {handshake() + std::vector<std::string>{"expect RunVisionTagging", kTagged}, false,
       "file_changed", jobs::StageFault::FileChanged},
      {{"expect Ping", "send \"Pong\"", "expect Configure",
        "send {\"InitializationFailed\":{\"error_code\":\"model_missing\",\"message\":\"no\"}}"},
       true, "model_missing", jobs::StageFault::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + (c.on_disk ? " (reply)" : " (stamp)"));
    FakeWorkerScript script(c.steps + std::vector<std::string>{"hang"});
    supervisor_->worker.reset();
    const int64_t job = add_tagging_job("", c.on_disk);
    auto outcome = pass();
    ASSERT_TRUE(outcome.ok()) << to_string(outcome.error());
    // Compares the whole outcome, because the text from describe, as used in the failure table,
    // shows the id and the code but not the fault.
    EXPECT_EQ(*outcome, jobs::StageOutcome(jobs::stage_outcome::Blocked{job, c.code, c.fault}));
    EXPECT_EQ(row(job).error_code, c.code);
    exec("UPDATE job SET state='done' WHERE id=" + std::to_string(job));
  }
}

TEST_F(VisionPassTest, APathThatIsNotUtf8GoesAsItsBlob) {
  FakeWorkerScript script(handshake() + std::vector<std::string>{"expect RunVisionTaggingNative",
                                                                 kTagged, "hang"});
  // The byte 0xFF occurs in no UTF-8 text, so the request has to be RunVisionTaggingNative. The
  // escape ends at the dot; a hex digit after it would be read as part of it.
  const int64_t job = add_tagging_job("bad\xff.png");
  EXPECT_EQ(pass_text().rfind("Completed(" + std::to_string(job) + ", ", 0), 0u);
}

TEST_F(VisionPassTest, APassEndingWithAnErrorLeavesItsJobForTheNextPass) {
  // An empty failure code cannot be recorded: the pass ends with the error.
  FakeWorkerScript script({"expect Ping", "send \"Pong\"", "expect Configure",
                           "send {\"InitializationFailed\":{\"error_code\":\"\",\"message\":\"\"}}",
                           "hang"});
  const int64_t job = add_tagging_job();
  EXPECT_EQ(pass_text().rfind("error: ", 0), 0u);
  // The job is kept here after the error, so that the next pass can put it back in the queue.
  ASSERT_TRUE(supervisor_->held_job.has_value());
  EXPECT_EQ(supervisor_->held_job->job_id, job);

  EXPECT_EQ(pass_text(), "Idle");  // the job waits out its retry delay
  EXPECT_FALSE(supervisor_->held_job.has_value());
  const jobs::testing::JobRow r = row(job);
  EXPECT_EQ(r.state, "queued");
  EXPECT_EQ(r.error_code, "supervisor_cancelled");
  EXPECT_EQ(r.attempts, 1);
}

TEST_F(VisionPassTest, ShutdownEndsAWorkerThatIgnoresIt) {
  FakeWorkerScript stubborn(handshake() + std::vector<std::string>{"ignore-shutdown", "read",
                                                                   "hang"});
  ASSERT_EQ(ensure(), "ready");
  // Read now, because the shutdown empties `worker`.
  const pid_t pid = supervisor_->worker->child.pid();
  const auto start = std::chrono::steady_clock::now();
  await_on_runtime(shut_down(*supervisor_));
  // The worker ignores the request, so the full grace of 300 ms has to pass before it is killed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, supervisor_->shutdown_grace);
  EXPECT_FALSE(has_worker());
  // Signal 0 only probes; a killed process not yet reaped would still be found and give 0.
  EXPECT_EQ(::kill(pid, 0), -1);  // killed and reaped

  FakeWorkerScript polite(handshake() + std::vector<std::string>{"read"});
  ASSERT_EQ(ensure(), "ready");
  await_on_runtime(shut_down(*supervisor_));
  EXPECT_FALSE(has_worker());
  await_on_runtime(shut_down(*supervisor_));  // nothing to do
}

}  // namespace
}  // namespace corvale::worker
