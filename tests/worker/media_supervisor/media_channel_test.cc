// The media worker channel with the scripted stand-in worker: replies,
// heartbeats while waiting, the deadline, the worker's end and a lost lease.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media_fixture.h"
#include "support/await_task.h"
#include "worker/media_supervisor/media_channel.h"

namespace corvale::worker {
namespace {

using corvale::testing::FakeWorkerScript;

const std::string kOpened = "{\"AudioOpened\":{\"task_id\":$task_id}}";

MediaRequest open_audio(int64_t task_id = 42) {
  const std::string blob = scan::encode_path_blob("/lib/a.flac");
  return media_request::OpenAudio{task_id, std::vector<uint8_t>(blob.begin(), blob.end()),
                                  std::string(64, 'a'), std::nullopt};
}

class MediaChannelTest : public testing::MediaFixture {
 protected:
  std::string send(jobs::JobLease& job, MediaRequest request = open_audio()) {
    auto reply = corvale::testing::await_on_runtime(
        send_media_request(*supervisor_, job, std::move(request)));
    if (!reply.ok()) return to_string(reply.error());
    auto text = records::write_media_response(*reply);
    return text.ok() ? *text : "unwritable";
  }
  int64_t stored_until(int64_t job) { return *row(job).lease_until_ms; }
};

TEST_F(MediaChannelTest, SlowAndPiecewiseRepliesArriveWhileTheLeaseIsKept) {
  FakeWorkerScript script({"expect OpenAudio", "sleep 400", "send " + kOpened, "expect OpenAudio",
                           "send-pieces 4 150 " + kOpened, "hang"});
  start_worker();
  jobs::JobLease job = hold_audio_job();
  const int64_t first_until = job.lease_until_ms;
  EXPECT_EQ(send(job, open_audio(42)), "{\"AudioOpened\":{\"task_id\":42}}");
  EXPECT_GT(job.lease_until_ms, first_until);  // heartbeats ran during the wait
  EXPECT_EQ(stored_until(job.job_id), job.lease_until_ms);
  const int64_t second_until = job.lease_until_ms;
  EXPECT_EQ(send(job, open_audio(-7)), "{\"AudioOpened\":{\"task_id\":-7}}");
  EXPECT_GT(job.lease_until_ms, second_until);
}

TEST_F(MediaChannelTest, SilenceEndsWithTheDeadlineAfterTheLeaseWasKept) {
  FakeWorkerScript script({"expect OpenAudio", "hang"});
  start_worker();
  supervisor_->limits.request_deadline = std::chrono::milliseconds(400);
  supervisor_->processor = records::ProcessorInfo{};
  jobs::JobLease job = hold_audio_job();
  const int64_t first_until = job.lease_until_ms;
  EXPECT_EQ(send(job), "worker request timed out");
  EXPECT_GT(job.lease_until_ms, first_until);
  EXPECT_FALSE(supervisor_->processor.has_value());  // the worker is spent
}

TEST_F(MediaChannelTest, TheHeartbeatsAndTheDeadlineFollowTheSupervisorsClock) {
  auto clock = std::make_shared<ManualClock>();
  supervisor_->clock = clock;
  supervisor_->limits.request_deadline = std::chrono::milliseconds(100);
  // The clock stands still through a slow reply: no tick, no deadline.
  FakeWorkerScript slow(
      {"expect OpenAudio", "sleep 400", "send " + kOpened, "expect OpenAudio", "hang"});
  start_worker();
  jobs::JobLease job = hold_audio_job();
  const int64_t first_until = job.lease_until_ms;
  EXPECT_EQ(send(job, open_audio(42)), "{\"AudioOpened\":{\"task_id\":42}}");
  EXPECT_EQ(job.lease_until_ms, first_until);
  // The clock moves past the deadline while the worker stays silent.
  std::thread mover([clock] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    clock->advance(std::chrono::seconds(1));
  });
  EXPECT_EQ(send(job), "worker request timed out");
  mover.join();
}

TEST_F(MediaChannelTest, BrokenRepliesAndEndedWorkers) {
  struct Case {
    std::vector<std::string> script;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"expect OpenAudio", "exit 0"}, "worker process exited: media worker pipe closed"},
      {{"expect OpenAudio", "cut 5 " + kOpened, "exit 0"}, "worker pipe: early eof"},
      {{"expect OpenAudio", "bad-header", "hang"}, "worker protocol: invalid frame length"},
      {{"expect OpenAudio", "send {\"Opened\":{}}", "hang"}, "worker JSON: "},
  };
  for (const Case& c : cases) {
    FakeWorkerScript script(c.script);
    start_worker();
    jobs::JobLease job = hold_audio_job();
    const std::string got = send(job);
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << got;
  }
  supervisor_->worker.reset();
  jobs::JobLease job = hold_audio_job();
  EXPECT_EQ(send(job), "worker protocol: child not started");
}

TEST_F(MediaChannelTest, ALostLeaseEndsTheWaitAndTheLateReplyStaysUnread) {
  // The reply comes well after the first heartbeat (every 50 ms) has found
  // the lease gone, even when a loaded machine delays that heartbeat.
  FakeWorkerScript script({"expect OpenAudio", "sleep 2500", "send " + kOpened, "hang"});
  start_worker();
  jobs::JobLease job = hold_audio_job();
  exec("UPDATE job SET lease_owner='someone else' WHERE id=" + std::to_string(job.job_id));
  EXPECT_EQ(send(job),
            "CAS mismatch: lease owner, fencing token, input revision or expiry changed");
  // The reply the worker wrote later is still on the pipe.
  auto late = corvale::testing::await_on_runtime(read_frame_body(supervisor_->worker->output()));
  ASSERT_TRUE(late.ok() && late->has_value());
  EXPECT_EQ(**late, "{\"AudioOpened\":{\"task_id\":42}}");
}

TEST_F(MediaChannelTest, AnOverdueHeartbeatComesBeforeTheRequest) {
  supervisor_->limits.heartbeat = std::chrono::seconds(10);
  {
    FakeWorkerScript script({"expect OpenAudio", "send " + kOpened, "hang"});
    start_worker();
    jobs::JobLease job = hold_audio_job();
    // Last set 20 s ago: more than one interval.
    job.lease_until_ms -= 20'000;
    exec("UPDATE job SET lease_until_ms=" + std::to_string(job.lease_until_ms) +
         " WHERE id=" + std::to_string(job.job_id));
    const int64_t before = job.lease_until_ms;
    EXPECT_EQ(send(job), "{\"AudioOpened\":{\"task_id\":42}}");
    EXPECT_GE(job.lease_until_ms, before + 20'000);
  }
  {
    // A heartbeat that fails: nothing reaches the worker.
    FakeWorkerScript script({"expect Ping", "send \"Pong\"", "hang"});
    start_worker();
    jobs::JobLease job = hold_audio_job();
    job.lease_until_ms -= 20'000;
    exec("UPDATE job SET lease_owner='someone else', lease_until_ms=" +
         std::to_string(job.lease_until_ms) + " WHERE id=" + std::to_string(job.job_id));
    EXPECT_EQ(send(job),
              "CAS mismatch: lease owner, fencing token, input revision or expiry changed");
    auto pong = corvale::testing::await_on_runtime([&]() -> asio::awaitable<std::string> {
      auto sent = co_await write_frame_body(supervisor_->worker->input(), std::string("\"Ping\""));
      if (!sent.ok()) co_return std::string("not sent");
      auto reply = co_await read_frame_body(supervisor_->worker->output());
      if (!reply.ok() || !*reply) co_return std::string("no reply");
      std::string text = std::move(**reply);
      co_return text;
    }());
    EXPECT_EQ(pong, "\"Pong\"");
  }
}

}  // namespace
}  // namespace corvale::worker
