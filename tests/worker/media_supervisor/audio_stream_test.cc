// The audio stream with the scripted stand-in worker: the provider test and
// the restart it asks for, resuming after committed chunks, untrusted
// replies, the yield tests and the pacing wait.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "jobs/audio/audio_catalogue.h"
#include "jobs/audio/chunk_commit.h"
#include "records/media_response.h"
#include "worker/media_supervisor/audio_stream.h"
#include "worker/media_supervisor/stream_rules.h"

namespace corvale::worker {
namespace {

using namespace std::chrono_literals;
using resources_budget::PaceMode;
using corvale::testing::FakeWorkerScript;
using testing::ready_reply;

const std::string kOpened = "send {\"AudioOpened\":{\"task_id\":$task_id}}";

std::string chunk_reply(int64_t job, uint64_t index, bool last = false, uint64_t elapsed = 40) {
  records::ChunkResult c = jobs::testing::chunk(index, last);
  c.elapsed_ms = elapsed;
  return "send " + MUST(records::write_media_response(records::media::Chunk{job, c}));
}

// Standard rules that also move the test clock, as if each commit took time.
class SlowRules : public jobs::TranscriptRules {
 public:
  SlowRules(std::shared_ptr<ManualClock> clock, std::chrono::nanoseconds step)
      : clock_(std::move(clock)), step_(step) {}
  std::vector<records::TranscriptSegment> split_items(
      const records::TranscriptSegment& line) const override {
    return base().split_items(line);
  }
  jobs::OverlapVerdict duplicates_overlapping_segment(
      std::span<const records::TranscriptSegment> tail,
      const records::TranscriptSegment& line) const override {
    return base().duplicates_overlapping_segment(tail, line);
  }
  jobs::JunkFilterResult filter_junk_segments(std::span<const records::TranscriptSegment> recent,
                                              std::vector<records::TranscriptSegment> lines,
                                              bool is_last) const override {
    clock_->advance(step_);
    return base().filter_junk_segments(recent, std::move(lines), is_last);
  }

 private:
  static const jobs::TranscriptRules& base() { return jobs::standard_transcript_rules(); }
  std::shared_ptr<ManualClock> clock_;
  std::chrono::nanoseconds step_;
};

class AudioStreamTest : public testing::ClientFixture {
 protected:
  std::vector<std::string> opening(const std::string& provider) {
    return {"expect Configure", ready_reply(provider), "expect OpenAudio", kOpened};
  }
  void commit_before(const jobs::JobLease& job, uint64_t chunks, const std::string& provider) {
    for (uint64_t i = 0; i < chunks; ++i) {
      auto done = jobs::commit_chunk(storage(), job, testing::speech_processor(supervisor_->config_digest, provider),
                                     wall_ms(), jobs::testing::chunk(i),
                                     jobs::standard_transcript_rules());
      ASSERT_TRUE(done.ok()) << to_string(done.error());
    }
  }
};

TEST(StreamRulesTest, ProvidersFocusAndPace) {
  for (const char* gpu : {"vulkan", "metal", "metal-x"}) EXPECT_TRUE(is_gpu_provider(gpu)) << gpu;
  for (const char* cpu : {"vulkan1", "cpu", "", "meta", "Vulkan"})
    EXPECT_FALSE(is_gpu_provider(cpu)) << cpu;
  EXPECT_TRUE(is_focus_media(7, 7));
  EXPECT_FALSE(is_focus_media(7, 8));
  EXPECT_FALSE(is_focus_media(7, 0));
  EXPECT_TRUE(is_focus_media(std::nullopt, 0));  // no file row: focus when none is set
  EXPECT_FALSE(is_focus_media(std::nullopt, 3));
  EXPECT_EQ(stream_pace_mode(2, false, true, false), PaceMode::Max);
  EXPECT_EQ(stream_pace_mode(1, false, false, true), PaceMode::Normal);
  EXPECT_EQ(stream_pace_mode(2, false, false, false), PaceMode::Quiet);
  EXPECT_EQ(stream_pace_mode(2, true, true, true), PaceMode::Quiet);
  EXPECT_EQ(stream_pace_mode(0, false, true, true), PaceMode::Quiet);
  EXPECT_EQ(stream_parallel(PaceMode::Max, true), 3u);
  EXPECT_EQ(stream_parallel(PaceMode::Max, false), 1u);
  EXPECT_EQ(stream_parallel(PaceMode::Normal, true), 1u);
  EXPECT_TRUE(chunk_was_slow(7501, 10'000));
  EXPECT_FALSE(chunk_was_slow(7500, 10'000));
  EXPECT_FALSE(chunk_was_slow(UINT64_MAX / 2, UINT64_MAX));
}

TEST_F(AudioStreamTest, AProcessorRunInANormalWorkerAsksForARestartBelowNormal) {
  std::vector<std::string> steps = opening("cpu");
  steps.insert(steps.end(), {"expect NextChunk", "send {\"Eof\":{\"task_id\":$task_id,\"chunks\":0}}",
                             "hang"});
  FakeWorkerScript script(steps);
  jobs::JobLease job = hold_job("audio", "a.flac");
  MediaTaskOutcome outcome;
  EXPECT_EQ(run(job, &outcome), "ok");
  EXPECT_EQ(outcome, (MediaTaskOutcome{0, false}));
  EXPECT_EQ(row(job.job_id).state, "done");
  EXPECT_TRUE(supervisor_->restart_requested);
  EXPECT_TRUE(marker_file_exists(marker_path_));

  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  jobs::JobLease next = hold_job("audio", "b.flac");
  EXPECT_EQ(run(next), "ok");
  EXPECT_EQ(supervisor_->spawn_count, 2u);
  EXPECT_TRUE(supervisor_->started_below_normal);
  EXPECT_FALSE(supervisor_->restart_requested);
  if (own <= kBelowNormalNice) {
    EXPECT_EQ(worker_nice(), kBelowNormalNice);
  }

  // A GPU worker removes the marker and keeps its priority.
  steps = opening("vulkan");
  steps.insert(steps.end(), {"expect NextChunk", "send {\"Eof\":{\"task_id\":$task_id,\"chunks\":0}}",
                             "hang"});
  script.rewrite(steps);
  supervisor_->processor.reset();
  jobs::JobLease gpu = hold_job("audio", "c.flac");
  EXPECT_EQ(run(gpu), "ok");
  EXPECT_FALSE(marker_file_exists(marker_path_));
  EXPECT_FALSE(supervisor_->restart_requested);
}

TEST_F(AudioStreamTest, AResumedJobSkipsItsCommittedChunksBeforeThePacingWait) {
  jobs::JobLease job = hold_job("audio", "a.flac");
  commit_before(job, 3, "vulkan");
  budget_->set_budget_level(0);
  budget_->charge_background_work(PaceMode::Quiet, false, 10s);  // a long GPU pause is owed
  supervisor_->limits.heartbeat = 2s;
  std::vector<std::string> steps = opening("vulkan");
  for (int i = 0; i < 3; ++i) {
    steps.push_back("expect NextChunk \"skip_committed\":true");
    steps.push_back("send {\"Skipped\":{\"task_id\":$task_id,\"index\":$index}}");
  }
  steps.insert(steps.end(),
               {"expect NextChunk \"index\":3,\"skip_committed\":false,\"threads\":2,\"parallel\":1",
                chunk_reply(job.job_id, 3, true), "expect NextChunk \"index\":4",
                "send {\"Eof\":{\"task_id\":$task_id,\"chunks\":4}}", "hang"});
  FakeWorkerScript script(steps);
  MediaTaskOutcome outcome;
  EXPECT_EQ(run(job, &outcome), "ok");
  EXPECT_EQ(outcome, (MediaTaskOutcome{4, false}));
  EXPECT_EQ(row(job.job_id).state, "done");
  EXPECT_EQ(log(), (std::vector<std::string>{"Configure", "OpenAudio", "NextChunk 0 skip",
                                             "NextChunk 1 skip", "NextChunk 2 skip", "sleep",
                                             "sleep", "sleep", "sleep", "sleep", "NextChunk 3",
                                             "NextChunk 4"}));
}

TEST_F(AudioStreamTest, OutOfSequenceRepliesCloseNothing) {
  struct Case {
    uint64_t committed;
    std::string reply;  // to NextChunk 0
  };
  const std::vector<Case> cases = {
      {1, "chunk 0"},  // a chunk below the committed count
      {0, "send {\"Skipped\":{\"task_id\":$task_id,\"index\":0}}"},  // a skip at the count
      {0, "send {\"Eof\":{\"task_id\":$task_id,\"chunks\":1}}"},     // not the next index
      {0, "send {\"Eof\":{\"task_id\":999999,\"chunks\":0}}"},      // another task
      {0, "other task chunk"},
      {0, "send {\"AudioOpened\":{\"task_id\":$task_id}}"},
  };
  for (const Case& c : cases) {
    jobs::JobLease job = hold_job("audio", "a" + std::to_string(job_count_++) + ".flac");
    commit_before(job, c.committed, "cpu");
    std::string reply = c.reply;
    if (reply == "chunk 0") reply = chunk_reply(job.job_id, 0);
    if (reply == "other task chunk") reply = chunk_reply(job.job_id + 1000, 0);
    std::vector<std::string> steps = opening("cpu");
    steps.insert(steps.end(), {"expect NextChunk", reply, "hang"});
    FakeWorkerScript script(steps);
    supervisor_->processor.reset();
    EXPECT_EQ(run(job), "worker protocol: invalid audio response or sequence") << c.reply;
    EXPECT_EQ(row(job.job_id).state, "running") << c.reply;
    EXPECT_EQ(query("SELECT count(*) FROM audio_chunk_receipt WHERE parent_job_id=" +
                    std::to_string(job.job_id)),
              static_cast<int64_t>(c.committed));
  }
}

TEST_F(AudioStreamTest, OpeningFailuresAndAMissingHint) {
  jobs::JobLease job = hold_job("audio", "a.flac");
  hint_ = Err{std::string("no names")};
  FakeWorkerScript script({"expect Configure", ready_reply("cpu"),
                           "expect OpenAudio \"hint\":null",
                           "send {\"AudioOpened\":{\"task_id\":12345}}", "hang"});
  EXPECT_EQ(run(job), "worker protocol: expected audio stream open");
  hint_ = std::optional<std::string>("田中、佐藤。");
  script.rewrite({"expect Configure", ready_reply("cpu"), "expect OpenAudio \"hint\":\"田中、佐藤。\"",
                  "send {\"Failed\":{\"code\":\"decode\",\"message\":\"bad file\"}}", "hang"});
  supervisor_->processor.reset();
  EXPECT_EQ(run(job), "worker initialization failed (decode): bad file");
}

TEST_F(AudioStreamTest, AQueuedJobOfTheFocusMediaMakesTheRunningJobYield) {
  const int64_t focus_file =
      add_file(add_media(), 1, "present");
  add_job(focus_file, {.digest = supervisor_->config_digest});
  budget_->set_budget_focus(media_of_file(focus_file));
  jobs::JobLease job = hold_job("audio", "a.flac");
  std::vector<std::string> steps = opening("cpu");
  steps.insert(steps.end(), {"expect NextChunk", chunk_reply(job.job_id, 0), "hang"});
  FakeWorkerScript script(steps);
  MediaTaskOutcome outcome;
  EXPECT_EQ(run(job, &outcome), "ok");
  EXPECT_EQ(outcome, (MediaTaskOutcome{1, true}));
  const jobs::testing::JobRow r = row(job.job_id);
  EXPECT_EQ(r.state, "queued");
  EXPECT_EQ(r.attempts, 0);
  EXPECT_EQ(r.lease_owner, std::nullopt);
}

TEST_F(AudioStreamTest, PausingSubtitlesDuringAWaitGivesTheJobBack) {
  budget_->set_budget_level(0);  // quiet: the processor rests after each chunk
  jobs::JobLease job = hold_job("audio", "a.flac");
  std::vector<std::string> steps = opening("cpu");
  steps.insert(steps.end(), {"expect NextChunk", chunk_reply(job.job_id, 0, false, 4000), "hang"});
  FakeWorkerScript script(steps);
  on_sleep = [this] {
    set_setting("subtitles.paused", "1");
    budget_->set_budget_focus(424242);  // a budget change wakes the wait
  };
  // The sleep ends well after the wake-up: when both are in, the wait picks
  // one at random, and a loaded machine could otherwise let the sleep's end
  // arrive before the wait looked.
  sleep_wall = std::chrono::milliseconds(300);
  MediaTaskOutcome outcome;
  EXPECT_EQ(run(job, &outcome), "ok");
  EXPECT_EQ(outcome, (MediaTaskOutcome{1, true}));
  EXPECT_EQ(row(job.job_id).state, "queued");
  EXPECT_EQ(sleeps_.size(), 1u);
}

TEST_F(AudioStreamTest, PowerSavingGivesTheJobBackAfterSixtySecondsOfActiveTime) {
  world_.saver = true;
  supervisor_->limits.heartbeat = 5s;
  deps_.rules = std::make_shared<SlowRules>(world_.clock, 10s);
  on_hint = [this] { world_.clock->advance(30s); };
  jobs::JobLease job = hold_job("audio", "a.flac");
  std::vector<std::string> steps = opening("vulkan");
  for (uint64_t i = 0; i < 3; ++i) {
    steps.push_back("expect NextChunk \"index\":" + std::to_string(i));
    steps.push_back(chunk_reply(job.job_id, i, false, 10'000));
  }
  steps.push_back("hang");
  FakeWorkerScript script(steps);
  MediaTaskOutcome outcome;
  EXPECT_EQ(run(job, &outcome), "ok");
  // Active time 40 s, 50 s, then 60 s: the 10 s GPU rests do not count.
  EXPECT_EQ(outcome, (MediaTaskOutcome{3, true}));
  EXPECT_EQ(sleeps_, (std::vector<std::chrono::nanoseconds>{5s, 5s, 5s, 5s}));
}

TEST_F(AudioStreamTest, ALongPauseIsWaitedInHeartbeatStepsWithAHeartbeatAfterEach) {
  budget_->set_budget_level(0);
  supervisor_->limits.heartbeat = 300ms;
  jobs::JobLease job = hold_job("audio", "a.flac");
  std::vector<std::string> steps = opening("cpu");
  steps.insert(steps.end(), {"expect NextChunk \"index\":0", chunk_reply(job.job_id, 0, false, 4000),
                             "expect NextChunk \"index\":1", chunk_reply(job.job_id, 1, true),
                             "expect NextChunk \"index\":2",
                             "send {\"Eof\":{\"task_id\":$task_id,\"chunks\":2}}", "hang"});
  FakeWorkerScript script(steps);
  // Each sleep makes the heartbeat due; the next sleep sees whether it ran.
  std::vector<int64_t> seen;
  std::vector<int64_t> lowered;
  on_sleep = [&] {
    seen.push_back(job.lease_until_ms);
    job.lease_until_ms -= 60'000;
    lowered.push_back(job.lease_until_ms);
  };
  MediaTaskOutcome outcome;
  EXPECT_EQ(run(job, &outcome), "ok");
  EXPECT_EQ(outcome, (MediaTaskOutcome{2, false}));
  // 4 s of recognition in quiet pace: a 1 s rest; 40 ms: 10 ms.
  EXPECT_EQ(sleeps_, (std::vector<std::chrono::nanoseconds>{300ms, 300ms, 300ms, 100ms, 10ms}));
  ASSERT_EQ(seen.size(), 5u);
  for (size_t i = 1; i < 4; ++i) EXPECT_GT(seen[i], lowered[i - 1]) << i;
  EXPECT_EQ(row(job.job_id).state, "done");
}

}  // namespace
}  // namespace corvale::worker
