// The media job loop with the scripted stand-in worker and a scripted (or
// the real) subtitle-file reader: settling a held job, the sidecar road and
// its fall-back, the outcome table, the attempt budget, lost leases and the
// retirement of the worker with its GPU trial marker.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/sidecar/sidecar_chunks.h"
#include "jobs/audio/chunk_commit.h"
#include "jobs/lease/claim.h"
#include "jobs/media_queue/media_enqueue.h"
#include "services/media/media_stage.h"
#include "storage/write_again.h"
#include "worker/media_supervisor/client_fixture.h"
#include "worker/media_supervisor/media_jobs.h"
#include "worker/media_supervisor/sidecar_road.h"

namespace corvale::worker {
namespace {

using corvale::testing::FakeWorkerScript;
using testing::kOcrReady;
using testing::ready_reply;

// Cues every `step_ms` from 0 to `until_ms`, each 1 s long.
std::vector<audio::Cue> cues_every(uint64_t step_ms, uint64_t until_ms) {
  // The end is exclusive: a step of 2000 up to 10000 gives five cues, at 0, 2000, 4000, 6000 and
  // 8000, the last ending at 9000. The start time in the text keeps the lines distinct.
  std::vector<audio::Cue> cues;
  for (uint64_t at = 0; at < until_ms; at += step_ms)
    cues.push_back({at, at + 1000, "台詞" + std::to_string(at), std::nullopt});
  return cues;
}

// Runs single passes of the media job loop against a catalogue, a scripted worker and a subtitle
// reader that the test controls. A test picks the stage, queues jobs, sets sidecar_ or replaces
// the reader, then calls pass() and compares the outcome text, the job row and the supervisor's
// state.
class MediaJobsTest : public testing::ClientFixture {
 protected:
  // The base set-up comes first because its deps_ and markers_ are used here. The reader looks at
  // sidecar_ when it is called, so a test can set the subtitles later; left empty, it reports no
  // subtitle file. Each path asked for is recorded in sidecar_reads_.
  void SetUp() override {
    ClientFixture::SetUp();
    loop_deps_.client = deps_;
    loop_deps_.read_sidecar =
        [this](const std::string& path) -> std::optional<audio::SidecarSubtitles> {
      sidecar_reads_.push_back(path);
      return sidecar_;
    };
    gpu_marker_ = *markers_->gpu_trial_marker();
  }

  // Speech recognition instead of the fixture's OCR configuration.
  void use_audio_supervisor() {
    // The supervisor is replaced as a whole, so changes made to the earlier one are lost. Tests
    // call this first and adjust limits or the digest afterwards.
    MediaSupervisorLimits limits =
        application_media_limits(corvale::testing::fake_worker_path(),
                                 records::AudioConfig{testing::whisper_config()}, false);
    limits.heartbeat = std::chrono::milliseconds(50);
    limits.request_deadline = std::chrono::seconds(20);
    supervisor_.emplace(MUST(new_media_supervisor(storage(), std::move(limits))));
    supervisor_->clock = system_clock();
  }

  // A queued job of the supervisor's stage for a real file `name`, keyed
  // as the stage's enqueue keys it (so the enqueue adds no second job),
  // with `attempts` before its claim.
  int64_t queue_job(const std::string& name, int64_t attempts = 0) {
    // The stage follows from the current supervisor's configuration, so the supervisor has to be
    // chosen before a job is queued.
    const bool ocr = std::holds_alternative<records::OcrConfig>(supervisor_->limits.config);
    jobs::testing::MediaSpec media;
    if (ocr) media.role = "cover";
    const jobs::JobLease held = hold_job(ocr ? "ocr" : "audio", name, media);
    // hold_job returns a job that is already leased; this takes the lease away and makes the job
    // claimable. The key contains the configuration digest, so a test that changes the digest must
    // do so before it queues jobs, or the enqueue would not recognise them as its own.
    exec("UPDATE job SET state='queued',lease_owner=NULL,lease_until_ms=NULL,attempts=" +
         std::to_string(attempts) + ",idempotency_key=stage||':'||file_id||':1:" +
         supervisor_->config_digest + "' WHERE id=" + std::to_string(held.job_id));
    return held.job_id;
  }

  // Runs one pass to its end and turns either result into text, such as "Completed(5, 2)" for job
  // 5 with two chunks, so that a test compares a single string.
  std::string pass(jobs::ClaimScope scope = jobs::ClaimScope::Any{}) {
    auto r = corvale::testing::await_on_runtime(services::run_media_jobs(scope, *supervisor_, loop_deps_));
    return r.ok() ? jobs::describe(*r) : "error: " + to_string(r.error());
  }

  // Lets a table of expected outcomes be written before the job ids exist. The first "<id>" is
  // replaced; text without one is returned unchanged.
  std::string with_id(std::string text, int64_t job) {
    const size_t at = text.find("<id>");
    if (at != std::string::npos) text.replace(at, 4, std::to_string(job));
    return text;
  }

  // The argument is placed directly after FROM, so it may carry joins and a WHERE clause as well
  // as a table name.
  int64_t count(const std::string& what) { return query("SELECT count(*) FROM " + what); }

  // An earlier attempt at `job` that committed `group` as its first chunk,
  // then ended: the job is queued again with that chunk's receipt kept.
  void commit_earlier_chunk(int64_t job, const audio::SidecarChunk& group) {
    // The claim takes any job of the stage, so the given job must be the only claimable one. It
    // also counts as an attempt, which the update below leaves in place: the next pass is the
    // job's second attempt.
    jobs::JobLease earlier =
        MUST(jobs::claim_job(storage(), jobs::ClaimScope::Any{}, supervisor_->owner,
                             supervisor_->config_digest, "audio", "audio", wall_ms(), 60'000))
            .value();
    records::ChunkResult first;
    first.start_ms = group.start_ms;
    first.end_ms = group.end_ms;
    first.owned_end_ms = group.owned_end_ms;
    first.speech = group.cues;
    // A failed assertion here leaves this helper but not the test that called it, which is why
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(jobs::commit_chunk(storage(), earlier,
                                   sidecar_processor(supervisor_->config_digest), wall_ms(), first,
                                   jobs::standard_transcript_rules())
                    .ok());
    exec("UPDATE job SET state='queued',lease_owner=NULL,lease_until_ms=NULL WHERE id=" +
         std::to_string(job));
  }

  MediaJobDeps loop_deps_;
  std::optional<audio::SidecarSubtitles> sidecar_;
  std::vector<std::string> sidecar_reads_;
  std::string gpu_marker_;
};

// The script would end a worker at once with status 9, but the spawn count of 0 shows that none
// was started. Both stages are tried, since the OCR pass does extra work before it looks for a
// job.
TEST_F(MediaJobsTest, AnEmptyQueueIsIdleWithoutAWorker) {
  FakeWorkerScript script({"exit 9"});
  EXPECT_EQ(pass(), "Idle");  // OCR: the density re-queue and the link stage run first
  use_audio_supervisor();
  EXPECT_EQ(pass(), "Idle");
  EXPECT_EQ(supervisor_->spawn_count, 0u);
  EXPECT_FALSE(supervisor_->worker.has_value());
}

// A pass that was dropped midway leaves its lease in held_job and its worker running. The next
// pass has to record the failure, stop the worker and clear held_job before it looks for work.
// With a budget of three attempts, a job on its first goes back to the queue and a job on its
// third fails.
TEST_F(MediaJobsTest, AnAbandonedPassIsSettledByTheNextBeforeItClaims) {
  use_audio_supervisor();
  struct Case {
    int64_t attempts;
    std::string state;
  };
  for (const Case& c : {Case{1, "queued"}, Case{3, "failed"}}) {
    FakeWorkerScript script({"hang"});
    // The claim below adds one attempt, so the job is queued with one fewer than the case expects
    // to find at the end.
    const int64_t job = queue_job("a" + std::to_string(c.attempts) + ".flac", c.attempts - 1);
    // The claim of the abandoned pass, its worker still running.
    jobs::JobLease held =
        MUST(jobs::claim_job(storage(), jobs::ClaimScope::Any{}, supervisor_->owner,
                             supervisor_->config_digest, "audio", "audio", wall_ms(), 60'000))
            .value();
    ASSERT_EQ(held.job_id, job);
    // Setting the lease by hand puts the supervisor in the state that an interrupted pass leaves
    // behind.
    supervisor_->held_job = held;
    start_worker();
    corvale::testing::write_file(gpu_marker_, "");

    // Taken before the pass, so the delay check below holds however long the pass takes: the next
    // attempt lies at least 250 ms after this moment.
    const int64_t before = wall_ms();
    // A scope that holds nothing: the pass settles, prepares and finds no job.
    EXPECT_EQ(pass(jobs::ClaimScope::OnlyMedia{0}), "Idle");
    EXPECT_FALSE(supervisor_->worker.has_value());
    EXPECT_FALSE(supervisor_->held_job.has_value());
    EXPECT_FALSE(std::filesystem::exists(gpu_marker_));  // the worker was still running
    const jobs::testing::JobRow r = row(job);
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.error_code, "cancelled_exchange");
    EXPECT_EQ(r.attempts, c.attempts);
    EXPECT_GE(r.next_attempt_ms, before + 250);
    // Takes the job out of the queue, because the next case claims with an open scope and expects
    // to get its own job.
    exec("UPDATE job SET state='done' WHERE id=" + std::to_string(job));
  }
}

// Settling with an outdated lease must not write to the job, which may belong to another owner by
// now. The supervisor still lets go of the lease, so later passes do not try to settle it again.
TEST_F(MediaJobsTest, ASettledJobWhoseLeaseIsGoneIsLeftAlone) {
  use_audio_supervisor();
  FakeWorkerScript script({"exit 9"});
  const int64_t job = queue_job("a.flac");
  jobs::JobLease held =
      MUST(jobs::claim_job(storage(), jobs::ClaimScope::Any{}, supervisor_->owner,
                           supervisor_->config_digest, "audio", "audio", wall_ms(), 60'000))
          .value();
  supervisor_->held_job = held;
  // Raising the token has the effect of another owner's claim: the lease held above no longer
  // matches the row. The job stays running with an unexpired lease, so the pass cannot claim it
  // either and ends idle.
  exec("UPDATE job SET fencing_token=fencing_token+1 WHERE id=" + std::to_string(job));
  EXPECT_EQ(pass(), "Idle");
  EXPECT_FALSE(supervisor_->held_job.has_value());
  EXPECT_EQ(row(job).state, "running");
  EXPECT_EQ(row(job).error_code, std::nullopt);
}

TEST_F(MediaJobsTest, AUsableSubtitleFileFinishesTheJobWithoutAWorker) {
  use_audio_supervisor();
  FakeWorkerScript script({"exit 9"});
  // The real reader takes the place of the scripted one, so this test covers finding the files by
  // the track's name as well as parsing them.
  loop_deps_.read_sidecar = audio::read_sidecar_subtitles;
  const int64_t job = queue_job("track01.flac");
  corvale::testing::write_file(dir_ / "library/track01.srt",
                               "1\n00:00:01,000 --> 00:00:03,000\nおはよう\n\n"
                               "2\n00:00:40,000 --> 00:00:42,000\nおやすみ\n");
  // The language part of the name makes this file a translation into English, while track01.srt
  // supplies the transcript itself.
  corvale::testing::write_file(dir_ / "library/track01.en.srt",
                               "1\n00:00:01,000 --> 00:00:03,000\nGood morning\n");
  // Subscribed before the pass, so that the notice sent during it is received.
  auto notices = supervisor_->progress->subscribe();

  // The two lines start 39 s apart and end up in two chunks, hence the 2 here, two receipts and
  // two speech spans.
  EXPECT_EQ(pass(), "Completed(" + std::to_string(job) + ", 2)");
  EXPECT_EQ(supervisor_->spawn_count, 0u);
  EXPECT_EQ(row(job).state, "done");
  EXPECT_FALSE(supervisor_->held_job.has_value());
  EXPECT_EQ(count("audio_chunk_receipt r JOIN analysis_run a ON a.id=r.asr_run_id WHERE "
                  "a.processor_id='sidecar:subtitle-file' AND r.parent_job_id=" +
                  std::to_string(job)),
            2);
  EXPECT_EQ(count("analysis_span WHERE kind='speech'"), 2);
  EXPECT_EQ(count("transcript_translation WHERE model_revision='sidecar' AND target_lang='en' AND "
                  "text='Good morning'"),
            1);
  auto notice = notices.try_receive();
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->value, (MediaProgressNotice{job, 2, true}));
}

// With transcription off, a track that has a subtitle file is finished from it. A track without
// one is claimed, found to have none and cancelled with the missing-model code, and the attempt
// counted by its claim is given back.
TEST_F(MediaJobsTest, WithoutARecogniserSubtitleFilesAreReadAndOtherTracksSetAside) {
  use_audio_supervisor();
  // Set before the jobs are queued, because their keys are built from this digest.
  supervisor_->config_digest = std::string(jobs::kSidecarOnlyDigest);
  loop_deps_.transcribe = false;
  loop_deps_.read_sidecar = audio::read_sidecar_subtitles;
  FakeWorkerScript script({"exit 9"});
  const int64_t with_file = queue_job("track01.flac");
  const int64_t without = queue_job("track02.flac");
  corvale::testing::write_file(dir_ / "library/track01.srt",
                               "1\n00:00:01,000 --> 00:00:03,000\nおはよう\n");

  EXPECT_EQ(pass(), "Completed(" + std::to_string(with_file) + ", 1)");
  EXPECT_EQ(pass(), "Yielded(" + std::to_string(without) + ", 0)");
  EXPECT_EQ(pass(), "Idle");  // the set-aside job is not queued again
  EXPECT_EQ(supervisor_->spawn_count, 0u);
  EXPECT_FALSE(supervisor_->held_job.has_value());
  EXPECT_EQ(row(with_file).state, "done");
  const jobs::testing::JobRow aside = row(without);
  EXPECT_EQ(aside.state, "cancelled");
  EXPECT_EQ(aside.error_code, std::string(jobs::kSpeechModelMissing));
  EXPECT_EQ(aside.attempts, 0);  // the look at the folder is not an attempt
}

// The five cues span 9 s and fit into one chunk. The empty third field means that the subtitle
// file came without translations.
TEST_F(MediaJobsTest, WithoutTranslationTracksNothingIsTranslated) {
  use_audio_supervisor();
  FakeWorkerScript script({"exit 9"});
  sidecar_ = audio::SidecarSubtitles{"x.srt", cues_every(2000, 10'000), {}};
  const int64_t job = queue_job("a.flac");
  EXPECT_EQ(pass(), "Completed(" + std::to_string(job) + ", 1)");
  EXPECT_EQ(count("transcript_translation"), 0);
}

// The translations are written apart from the transcript, after it is complete, so an error there
// is logged and changes neither the outcome nor the job's state.
TEST_F(MediaJobsTest, AFailingTranslationWriteLeavesTheFinishedTranscript) {
  use_audio_supervisor();
  FakeWorkerScript script({"exit 9"});
  const std::vector<audio::Cue> cues = cues_every(2000, 10'000);
  // The transcript cues are valid; what makes the write fail is the language name, which is not a
  // valid tag.
  sidecar_ = audio::SidecarSubtitles{"x.srt", cues, {{"Not a tag!", cues}}};
  const int64_t job = queue_job("a.flac");
  ::testing::internal::CaptureStderr();
  const std::string outcome = pass();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome, "Completed(" + std::to_string(job) + ", 1)");
  EXPECT_EQ(row(job).state, "done");
  EXPECT_NE(err.find("media analysis audio job " + std::to_string(job) +
                     ": subtitle translations not stored ("),
            std::string::npos)
      << err;
  EXPECT_EQ(count("transcript_translation"), 0);
}

// A trigger keeps the translation write busy past its budget on every try:
// the transcript stands, and the user is told the translations were lost.
TEST_F(MediaJobsTest, ATranslationWriteThatOverrunsEveryTryIsReportedToTheUser) {
  use_audio_supervisor();
  FakeWorkerScript script({"exit 9"});
  std::vector<std::string> reports;
  loop_deps_.client.report_analysis_error = [&reports](std::string_view code) {
    reports.emplace_back(code);
  };
  const std::vector<audio::Cue> cues = cues_every(2000, 10'000);
  sidecar_ = audio::SidecarSubtitles{"x.srt", cues, {{"en", cues}}};
  const int64_t job = queue_job("a.flac");
  // Each inserted translation makes SQLite count three million generated rows inside the same
  // write, which uses up the time budget on every try, not just the first.
  exec(
      "CREATE TRIGGER slow_translation AFTER INSERT ON transcript_translation BEGIN SELECT "
      "count(*) FROM (WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE "
      "i<3000000) SELECT i FROM c); END");
  wall_clock_->tick_monotonic();
  ::testing::internal::CaptureStderr();
  const std::string outcome = pass();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome, "Completed(" + std::to_string(job) + ", 1)");
  EXPECT_EQ(row(job).state, "done");
  EXPECT_EQ(reports, std::vector<std::string>{std::string(kSidecarTranslationsLost)});
  EXPECT_NE(err.find("media analysis audio job " + std::to_string(job) +
                     ": subtitle translations not stored ("),
            std::string::npos)
      << err;
  // Counts how often the overrun message occurs in the log. One per permitted try shows that the
  // write was repeated up to its limit and then given up.
  size_t rollbacks = 0;
  for (size_t at = err.find("ran past its"); at != std::string::npos;
       at = err.find("ran past its", at + 1))
    ++rollbacks;
  EXPECT_EQ(rollbacks, static_cast<size_t>(storage::kWriteAgainTries));
  EXPECT_EQ(count("transcript_translation"), 0);
  // All five transcript lines are still there, so the rollbacks took back the translations alone.
  EXPECT_EQ(count("analysis_span WHERE kind='speech'"), static_cast<int64_t>(cues.size()));
}

// Queueing new jobs that runs past its write budget on every try queues
// nothing new this pass, but the pass still claims and finishes the job
// that was waiting.
TEST_F(MediaJobsTest, AnEnqueueThatOverrunsEveryTryLeavesTheWaitingJobToRun) {
  use_audio_supervisor();
  FakeWorkerScript script({"exit 9"});
  const std::vector<audio::Cue> cues = cues_every(2000, 10'000);
  sidecar_ = audio::SidecarSubtitles{"x.srt", cues, {}};
  const int64_t job = queue_job("a.flac");
  // A second requested track without a job: the enqueue would insert one,
  // and a trigger keeps that insert busy past its budget.
  const int64_t second = queue_job("b.flac");
  const int64_t second_file = query("SELECT file_id FROM job WHERE id=" + std::to_string(second));
  exec("DELETE FROM job WHERE id=" + std::to_string(second));
  // The WHEN condition limits the delay to the second file's job, so writes for the waiting job
  // keep their normal speed.
  exec("CREATE TRIGGER slow_enqueue AFTER INSERT ON job WHEN NEW.file_id=" +
       std::to_string(second_file) +
       " BEGIN SELECT count(*) FROM (WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM "
       "c WHERE i<3000000) SELECT i FROM c); END");
  wall_clock_->tick_monotonic();
  ::testing::internal::CaptureStderr();
  const std::string outcome = pass();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome, "Completed(" + std::to_string(job) + ", 1)") << err;
  EXPECT_EQ(row(job).state, "done");
  EXPECT_NE(err.find("media analysis audio: new jobs not queued this pass ("), std::string::npos)
      << err;
  // The slow insert was rolled back on every try, so no job for the second file remains.
  EXPECT_EQ(count("job WHERE file_id=" + std::to_string(second_file)), 0);
}

TEST_F(MediaJobsTest, TheSidecarRoadResumesAfterTheChunksOfAnEarlierAttempt) {
  use_audio_supervisor();
  FakeWorkerScript script({"exit 9"});
  const std::vector<audio::Cue> cues = cues_every(2000, 80'000);
  const std::vector<audio::SidecarChunk> groups = audio::chunk_sidecar_cues(cues, std::nullopt);
  // At least three groups leave two or more to write after the one committed in advance, so the
  // pass has to continue over a chunk boundary.
  ASSERT_GE(groups.size(), 3u);
  sidecar_ = audio::SidecarSubtitles{"x.srt", cues, {}};

  // An earlier attempt committed the first group, then ended.
  const int64_t job = queue_job("a.flac");
  ASSERT_NO_FATAL_FAILURE(commit_earlier_chunk(job, groups[0]));

  // The outcome counts all chunks of the transcript, including the one from the earlier attempt.
  // The receipt count below equals the number of groups, so the first was not written twice.
  EXPECT_EQ(pass(),
            "Completed(" + std::to_string(job) + ", " + std::to_string(groups.size()) + ")");
  EXPECT_EQ(row(job).state, "done");
  EXPECT_EQ(count("audio_chunk_receipt WHERE parent_job_id=" + std::to_string(job)),
            static_cast<int64_t>(groups.size()));
}

// Once a chunk from the subtitle file is stored, falling back to the recogniser would mix two
// sources in one transcript. The attempt therefore ends with an error and is tried again. It is
// the job's second of three attempts, hence Retry and not Failed.
TEST_F(MediaJobsTest, ASidecarThatCannotContinueItsOwnChunksFailsTheAttempt) {
  use_audio_supervisor();
  FakeWorkerScript script({"exit 9"});
  // The subtitle file changed between two attempts: its new windows do not
  // continue the chunk committed from the old one.
  const std::vector<audio::Cue> old_cues = cues_every(2000, 80'000);
  // Cue 13 starts at 26 s and normally ends at 27 s. Extending it to 30 s moves the end of the
  // first group.
  std::vector<audio::Cue> new_cues = old_cues;
  new_cues[13].end_ms = 30'000;  // a line from 26 s across the latest cut moves the cut
  const auto old_groups = audio::chunk_sidecar_cues(old_cues, std::nullopt);
  // Makes sure that the edit really moved the boundary. If both versions were cut at the same
  // place, the new chunks would simply continue the old one and the test would show nothing.
  ASSERT_NE(old_groups[0].owned_end_ms,
            audio::chunk_sidecar_cues(new_cues, std::nullopt)[0].owned_end_ms);
  sidecar_ = audio::SidecarSubtitles{"x.srt", new_cues, {}};
  const int64_t job = queue_job("a.flac");
  ASSERT_NO_FATAL_FAILURE(commit_earlier_chunk(job, old_groups[0]));

  ::testing::internal::CaptureStderr();
  const std::string outcome = pass();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome, "Retry(" + std::to_string(job) + ", media_result_error)");
  EXPECT_EQ(supervisor_->spawn_count, 0u);  // no transcription after a partial transcript
  EXPECT_EQ(err.find("transcribing instead"), std::string::npos) << err;
  EXPECT_NE(err.find("media analysis audio job " + std::to_string(job) + ": job storage: "),
            std::string::npos)
      << err;
  // The chunk of the earlier attempt is kept and nothing has been added to it.
  EXPECT_EQ(count("audio_chunk_receipt WHERE parent_job_id=" + std::to_string(job)), 1);
}

// No subtitle chunk is stored when the commit is refused, so the loop may still turn to the
// worker, unlike after a partial transcript. The worker's result meets the same lost lease, and
// the pass ends as LeaseLost without writing a receipt.
TEST_F(MediaJobsTest, ALeaseLostBeforeTheFirstSidecarChunkGoesToTheWorkerAndEndsThere) {
  use_audio_supervisor();
  FakeWorkerScript script({"expect Configure", ready_reply("vulkan"), "expect OpenAudio",
                           "send {\"AudioOpened\":{\"task_id\":$task_id}}", "expect NextChunk",
                           "send {\"Eof\":{\"task_id\":$task_id,\"chunks\":0}}", "hang"});
  const int64_t job = queue_job("a.flac");
  // The reader runs after the claim and before the first chunk is committed, so a change to the
  // token made here strikes exactly between the two.
  loop_deps_.read_sidecar = [&](const std::string&) -> std::optional<audio::SidecarSubtitles> {
    // Another owner took the job after this pass claimed it.
    exec("UPDATE job SET fencing_token=fencing_token+1 WHERE id=" + std::to_string(job));
    return audio::SidecarSubtitles{"x.srt", cues_every(2000, 10'000), {}};
  };
  corvale::testing::write_file(gpu_marker_, "");
  ::testing::internal::CaptureStderr();
  const std::string outcome = pass();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome, "LeaseLost(" + std::to_string(job) + ")");
  EXPECT_NE(err.find("media analysis audio job " + std::to_string(job) +
                     ": subtitle file ignored (worker protocol: CAS mismatch: lease owner, "
                     "fencing token, input revision or expiry changed); transcribing instead"),
            std::string::npos)
      << err;
  EXPECT_EQ(supervisor_->spawn_count, 1u);
  EXPECT_FALSE(supervisor_->worker.has_value());  // retired
  EXPECT_FALSE(supervisor_->held_job.has_value());
  EXPECT_FALSE(std::filesystem::exists(gpu_marker_));
  EXPECT_EQ(count("audio_chunk_receipt"), 0);
}

TEST_F(MediaJobsTest, ARefusedSubtitleFileIsNamedAndTheTrackIsTranscribed) {
  use_audio_supervisor();
  FakeWorkerScript script({"expect Configure", ready_reply("vulkan"), "expect OpenAudio",
                           "send {\"AudioOpened\":{\"task_id\":$task_id}}", "expect NextChunk",
                           "send {\"Eof\":{\"task_id\":$task_id,\"chunks\":0}}", "hang"});
  const int64_t job = queue_job("a.flac");
  // An error differs from an empty result: the reason is logged with the job's id before the track
  // goes to the worker. The worker reports the end of the audio with no chunks, so the job
  // completes with 0.
  loop_deps_.read_sidecar = [](const std::string&)
      -> Result<std::optional<audio::SidecarSubtitles>, audio::SubtitleError> {
    return Err{audio::SubtitleError{"LRC line 1 has more than 1000 time tags"}};
  };
  ::testing::internal::CaptureStderr();
  const std::string outcome = pass();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome, "Completed(" + std::to_string(job) + ", 0)");
  EXPECT_NE(err.find("media analysis audio job " + std::to_string(job) +
                     ": subtitle file ignored (LRC line 1 has more than 1000 time tags); "
                     "transcribing instead"),
            std::string::npos)
      << err;
  EXPECT_EQ(supervisor_->spawn_count, 1u);
}

// The subtitle file carries the image's name, so a lookup by name would find it. The scripted
// reader records each call, and an empty record shows that it was never asked.
TEST_F(MediaJobsTest, AnOcrJobNeverReadsSubtitleFiles) {
  FakeWorkerScript script(
      {"expect Configure", kOcrReady, "expect Ocr",
       "send {\"OcrDone\":{\"task_id\":$task_id,\"lines\":[],\"elapsed_ms\":3}}", "hang"});
  const int64_t job = queue_job("cover.png");
  corvale::testing::write_file(dir_ / "library/cover.srt", "1\n00:00:01,000 --> 00:00:02,000\nx\n");
  EXPECT_EQ(pass(), "Completed(" + std::to_string(job) + ", 0)");
  EXPECT_TRUE(sidecar_reads_.empty());
  EXPECT_EQ(row(job).state, "done");
  EXPECT_TRUE(supervisor_->worker.has_value());  // kept for the next job
}

TEST_F(MediaJobsTest, TheOutcomeOfAFailedAttemptFollowsTheWorkersCode) {
  use_audio_supervisor();
  // The fixture allows 20 s for a request. With 300 ms the cases whose worker hangs reach
  // worker_timeout quickly.
  supervisor_->limits.request_deadline = std::chrono::milliseconds(300);
  const std::vector<std::string> opened = {"expect Configure", ready_reply("cpu"),
                                           "expect OpenAudio"};
  // Builds a script for a worker that starts normally and then reports the given code when asked
  // to open the audio, in contrast to the cases that fail during Configure.
  auto failing_open = [&](const std::string& code) {
    std::vector<std::string> steps = opened;
    steps.push_back("send {\"Failed\":{\"code\":\"" + code + "\",\"message\":\"m\"}}");
    steps.push_back("hang");
    return steps;
  };
  struct Case {
    std::vector<std::string> steps;
    int64_t attempts;  // before the claim
    std::string outcome;
  };
  // The claim adds one to the attempts given here and the budget is three. An oom with 1 before
  // the claim is attempt 2 and is retried; with 2 before it, it is attempt 3 and fails. A missing
  // model blocks the job and decode_failed fails it at once, both on the first attempt.
  const std::vector<Case> cases = {
      {{"expect Configure", "send {\"Failed\":{\"code\":\"model_missing\",\"message\":\"m\"}}",
        "hang"},
       0,
       "Blocked(<id>, model_missing)"},
      {failing_open("decode_failed"), 0, "Failed(<id>, decode_failed)"},
      {failing_open("oom"), 0, "Retry(<id>, oom)"},
      {failing_open("oom"), 1, "Retry(<id>, oom)"},
      {failing_open("oom"), 2, "Failed(<id>, oom)"},
      {{"expect Configure", "hang"}, 0, "Retry(<id>, worker_timeout)"},
      {{"expect Configure", "hang"}, 2, "Failed(<id>, worker_timeout)"},
      {{"expect Configure", "exit 1"}, 0, "Retry(<id>, worker_crash)"},
  };
  corvale::testing::write_file(gpu_marker_, "");
  int n = 0;
  for (const Case& c : cases) {
    // Each case needs its own script because every failure stops the worker, as checked below, so
    // the next pass starts a new one.
    FakeWorkerScript script(c.steps);
    const int64_t job = queue_job("t" + std::to_string(n++) + ".flac", c.attempts);
    const int64_t before = wall_ms();
    ::testing::internal::CaptureStderr();
    const std::string outcome = pass();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome, with_id(c.outcome, job));
    EXPECT_NE(err.find("media analysis audio job " + std::to_string(job) + ": worker "),
              std::string::npos)
        << err;
    EXPECT_FALSE(supervisor_->worker.has_value()) << c.outcome;
    EXPECT_FALSE(supervisor_->held_job.has_value());
    const jobs::testing::JobRow r = row(job);
    EXPECT_EQ(r.attempts, c.attempts + 1);
    // Jobs put back in the queue must wait at least 250 ms; blocked and failed ones are not
    // checked for a delay.
    if (r.state == "queued") {
      EXPECT_GE(r.next_attempt_ms, before + 250);
    }
    // Keeps a retried job from being claimed by the pass of a later case.
    exec("UPDATE job SET state='done' WHERE id=" + std::to_string(job));
  }
  EXPECT_TRUE(std::filesystem::exists(gpu_marker_));  // the plain stop leaves it
}

// The job already has three attempts, so its claim makes it the fourth and the budget is exceeded
// before any work starts. The empty log shows that the worker was sent nothing, yet it is stopped
// like after any other failed attempt.
TEST_F(MediaJobsTest, AJobBeyondItsAttemptsFailsWithoutARequestAndStopsTheWorker) {
  use_audio_supervisor();
  FakeWorkerScript script({"hang"});
  start_worker();
  supervisor_->processor = records::ProcessorInfo{};
  const int64_t job = queue_job("a.flac", 3);
  ::testing::internal::CaptureStderr();
  const std::string outcome = pass();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome, "Failed(" + std::to_string(job) + ", media_result_error)");
  EXPECT_NE(err.find("media analysis audio job " + std::to_string(job) +
                     ": worker protocol: attempt budget exhausted"),
            std::string::npos)
      << err;
  EXPECT_TRUE(log().empty());
  EXPECT_FALSE(supervisor_->worker.has_value());
  EXPECT_EQ(row(job).attempts, 4);
}

// One script serves both jobs: after the first end of audio it expects OpenAudio again, without a
// second Configure. A worker restarted between the jobs would break that order and raise the spawn
// count to 2.
TEST_F(MediaJobsTest, AWorkerThatFinishesAJobStaysForTheNext) {
  use_audio_supervisor();
  const std::string eof = "send {\"Eof\":{\"task_id\":$task_id,\"chunks\":0}}";
  FakeWorkerScript script({"expect Configure", ready_reply("vulkan"), "expect OpenAudio",
                           "send {\"AudioOpened\":{\"task_id\":$task_id}}", "expect NextChunk", eof,
                           "expect OpenAudio", "send {\"AudioOpened\":{\"task_id\":$task_id}}",
                           "expect NextChunk", eof, "hang"});
  const int64_t first = queue_job("a.flac");
  const int64_t second = queue_job("b.flac");
  auto notices = supervisor_->progress->subscribe();
  EXPECT_EQ(pass(), "Completed(" + std::to_string(first) + ", 0)");
  EXPECT_EQ(pass(), "Completed(" + std::to_string(second) + ", 0)");
  EXPECT_EQ(supervisor_->spawn_count, 1u);
  // The subtitle reader is asked once for each track before the worker gets it, even while the
  // worker is already running.
  EXPECT_EQ(sidecar_reads_.size(), 2u);
  std::vector<MediaProgressNotice> seen;
  while (auto n = notices.try_receive()) seen.push_back(n->value);
  EXPECT_EQ(seen, (std::vector<MediaProgressNotice>{{first, 0, true}, {second, 0, true}}));
}

TEST(MediaFailureTest, CodesOutcomesAndFaults) {
  using jobs::FailOutcome;
  using jobs::StageFault;
  // The fault defaults to Other, so a row names one only where the engine failed to start.
  struct Case {
    WorkerError error;
    int64_t attempts;
    std::string code;
    FailOutcome outcome;
    StageFault fault = StageFault::Other;
  };
  // Attempts here include the current one, measured against a limit of 3: a timeout on attempt 2
  // is queued again, a crash on attempt 3 fails. Blocking codes give Blocked on attempt 1 and on
  // attempt 3 alike. Codes are compared with their case, so "ASR_initialization" is not the
  // blocking code and is retried. Errors without a code of their own are reported as
  // media_result_error.
  const Case cases[] = {
      {pipe_error(early_eof()), 1, "worker_crash", FailOutcome::Queued},
      {exited_error("gone"), 3, "worker_crash", FailOutcome::Failed},
      {worker_error::Timeout{}, 2, "worker_timeout", FailOutcome::Queued},
      {worker_error::Initialization{"model_integrity", "m"}, 1, "model_integrity",
       FailOutcome::Blocked},
      {worker_error::Initialization{"invalid_model_config", "m"}, 3, "invalid_model_config",
       FailOutcome::Blocked},
      {worker_error::Initialization{"model_missing", "m"}, 1, "model_missing",
       FailOutcome::Blocked},
      {worker_error::Initialization{"asr_initialization", "m"}, 1, "asr_initialization",
       FailOutcome::Blocked, StageFault::EngineStartFailed},
      {worker_error::Initialization{"asr_initialization", "m"}, 3, "asr_initialization",
       FailOutcome::Blocked, StageFault::EngineStartFailed},
      {worker_error::Initialization{"ASR_initialization", "m"}, 1, "ASR_initialization",
       FailOutcome::Queued},
      // The worker's changed-file code is not a blocking one on this stage.
      {worker_error::Initialization{"file_changed", "m"}, 1, "file_changed",
       FailOutcome::Queued},
      {worker_error::Initialization{"decode", "m"}, 1, "decode", FailOutcome::Failed},
      {worker_error::Initialization{"oom", "m"}, 1, "oom", FailOutcome::Queued},
      {protocol_error("x"), 1, "media_result_error", FailOutcome::Queued},
      {worker_error::PlaybackPriority{}, 1, "media_result_error", FailOutcome::Queued},
      {to_worker_error(jobs::invalid_value("x")), 3, "media_result_error", FailOutcome::Failed},
  };
  for (const Case& c : cases) {
    const MediaFailure f = media_failure(c.error, c.attempts, 3);
    EXPECT_EQ(f.code, c.code) << to_string(c.error);
    EXPECT_EQ(f.outcome, c.outcome) << to_string(c.error);
    EXPECT_EQ(f.fault, c.fault) << to_string(c.error);
    // The outcome of the written failure carries the fault of a blocked job.
    if (c.outcome == FailOutcome::Blocked) {
      EXPECT_EQ(failure_outcome(7, f, false),
                jobs::StageOutcome(jobs::stage_outcome::Blocked{7, c.code, c.fault}));
    }
  }
}

// The marker file goes only when retiring stops a worker that is still running. With no worker, or
// one that ended by itself, it has to stay. The three situations are tried in turn on the same
// supervisor.
TEST_F(MediaJobsTest, RetiringRemovesTheGpuTrialMarkerOnlyForARunningWorker) {
  auto retire = [this] {
    return corvale::testing::await_on_runtime(retire_media_worker(*supervisor_, *markers_)).ok();
  };
  corvale::testing::write_file(gpu_marker_, "");
  EXPECT_TRUE(retire());  // no worker
  EXPECT_TRUE(std::filesystem::exists(gpu_marker_));

  FakeWorkerScript ended({"exit 0"});
  start_worker();
  // Waits up to 1 s for the process to end. Retiring earlier would find a running worker and
  // remove the marker, which is the third situation and not this one.
  for (int i = 0; i < 200 && !supervisor_->worker->has_exited(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(retire());
  EXPECT_TRUE(std::filesystem::exists(gpu_marker_));

  FakeWorkerScript running({"hang"});
  start_worker();
  // Filled in by hand so that the check below can tell that retiring clears the processor details
  // together with the worker.
  supervisor_->processor = records::ProcessorInfo{};
  EXPECT_TRUE(retire());
  EXPECT_FALSE(supervisor_->worker.has_value());
  EXPECT_FALSE(supervisor_->processor.has_value());
  EXPECT_FALSE(std::filesystem::exists(gpu_marker_));
}

}  // namespace
}  // namespace corvale::worker
