// The audio half of run_media_task: one claimed audio job opened in the
// media worker, its chunks requested one by one and committed as they
// arrive, and the job closed at the end of the stream -- or given back to
// the queue when something more urgent needs the machine.
//
// Opening: the hint (deps.read_hint; a failure writes "asr: reading the
// names of file <id> failed: <error>" to standard error and the stream
// opens without one); OpenAudio, answered AudioOpened for this job (Failed:
// Initialization; anything else: Protocol "expected audio stream open");
// the committed chunk count (resume point); the provider test
// (is_gpu_provider) recorded with set_asr_on_cpu(!on_gpu), and a processor
// run in a worker not started below normal asks the next task to restart it
// (restart_requested; this stream goes on); the subtitle request.
//
// Before each request: chunks below the committed count, and on a GPU the
// request after a final chunk, go at once; otherwise the pacing wait. It
// waits the pause (GPU: the budget's long pause; processor in quiet pace:
// until the time the last chunk's background pause allows) in sleeps of at
// most one heartbeat interval, each followed by a lease heartbeat; a
// budget change wakes it, and it then runs yield test A. Time spent waiting
// moves the task's start instant forward, so the active time excludes it.
//
// Request: NextChunk(index = next, skip_committed = next < committed,
// threads = the budget's worker_thread_count, parallel = 3 in max pace on a
// GPU, else 1). Replies: Chunk for this job at the next index, not below
// the committed count: committed (stamp check, commit_chunk, a progress
// notice (job, next, false), pacing state, subtitle request, yield test B);
// Skipped for this job at the next index, below the committed count: next;
// Eof for this job counting exactly the next index, not below the committed
// count: stamp check and finish_audio_job, outcome (chunks, false); Failed:
// Initialization; anything else: Protocol "invalid audio response or
// sequence", with nothing written.
//
// Yield tests (a job that yields is requeued at the current time and the
// outcome is (next index, true)):
//   A (pacing wait): the media is not actively wanted (unwanted, or its
//     subtitles paused); or not the focus while playback holds the
//     foreground on a small-memory machine; or more urgent work waits
//     (urgent_media_work_waiting with skip_all = focus, skip_fast = in_focus).
//   B (after a commit): the foreground and urgent tests, the media not
//     actively wanted, power saving with 60 s or more of active time, or the
//     supervisor's run limit reached.
// Chunks committed before an error stay committed; the job resumes after
// them.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "records/processor_info.h"
#include "worker/media_supervisor/media_client.h"

namespace corvale::worker {

inline constexpr std::string_view kExpectedAudioOpen = "expected audio stream open";
inline constexpr std::string_view kInvalidAudioSequence = "invalid audio response or sequence";
// Active time after which power saving gives the job back.
inline constexpr std::chrono::seconds kPowerSavingRunLimit{60};

asio::awaitable<Result<MediaTaskOutcome, WorkerError>> run_audio_stream(
    MediaSupervisor& supervisor, jobs::JobLease& job, std::vector<uint8_t> path,
    const records::ProcessorInfo& processor, Clock::Monotonic start,
    std::optional<int64_t> media_id, const MediaClientDeps& deps);

}  // namespace corvale::worker
