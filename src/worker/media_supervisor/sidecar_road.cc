/*
 * Commits the cues of a subtitle file as an audio job's chunks, finishes the job and then stores
 * the translations. A SidecarRoad serves one attempt: run loads two counters from the job store,
 * each group it commits raises one of them, and end_with reads that one to decide whether a
 * failure may still be handed to the worker. The storage steps run strictly one after another, and
 * nothing after finish_job can change the end that is returned.
 */
#include "worker/media_supervisor/sidecar_road.h"

#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "audio/sidecar/sidecar_chunks.h"
#include "jobs/audio/audio_completion.h"
#include "jobs/audio/chunk_commit.h"
#include "jobs/lease/job_time.h"
#include "jobs/media_commit/sidecar_translations.h"
#include "storage/awaited.h"
#include "worker/media_supervisor/job_task.h"

namespace corvale::worker {
namespace {

// The index is the group's position in the whole file, not in this attempt, so a resumed job goes
// on with the numbering.
records::ChunkResult chunk_of(const audio::SidecarChunk& group, uint64_t index) {
  records::ChunkResult chunk;
  chunk.index = index;
  chunk.start_ms = group.start_ms;
  chunk.end_ms = group.end_ms;
  chunk.owned_end_ms = group.owned_end_ms;
  chunk.is_last = group.is_last;
  chunk.speech = group.cues;
  return chunk;  // no tail, no activity, zero acoustics, elapsed 0
}

std::vector<jobs::TranslationTrack> translation_tracks(
    std::vector<audio::SidecarTranslation> translations) {
  std::vector<jobs::TranslationTrack> tracks;
  tracks.reserve(translations.size());
  for (audio::SidecarTranslation& t : translations)
    tracks.push_back({std::move(t.language), std::move(t.cues)});
  return tracks;
}

// Holds references to the supervisor, job and deps, so all three must outlive the awaited run. The
// processor identity is built once, which puts all chunks of the attempt under the same one.
class SidecarRoad {
 public:
  SidecarRoad(MediaSupervisor& s, const jobs::JobLease& job, const MediaClientDeps& deps)
      : s_(s), job_(job), deps_(deps), processor_(sidecar_processor(job.config_digest)) {}

  // With 5 groups and 2 chunks already committed, the loop commits indexes 2, 3 and 4 and the end
  // is Committed with 5. When the committed count reaches the number of groups, the loop is
  // skipped and only finish_job remains.
  asio::awaitable<SidecarEnd> run(audio::SidecarSubtitles subtitles) {
    const std::vector<audio::SidecarChunk> groups =
        audio::chunk_sidecar_cues(subtitles.cues, std::nullopt);
    auto counted = count_committed();
    // The counters must be loaded before the loop, which starts at start_. In these helpers a set
    // Failure is the error and nullopt means success.
    if (auto failed = co_await std::move(counted); failed) co_return end_with(std::move(*failed));
    for (uint64_t index = start_; index < groups.size(); ++index) {
      auto commit = commit_group(groups[index], index);
      if (auto failed = co_await std::move(commit); failed) co_return end_with(std::move(*failed));
      // Raised only after the commit succeeded: from the first one on, a later failure ends as
      // Failed instead of Transcribe.
      ++sidecar_chunks_;
    }
    auto finish = finish_job(groups.size());
    if (auto failed = co_await std::move(finish); failed) co_return end_with(std::move(*failed));
    // Comes after finish_job, so a lost translation write cannot undo or fail the finished
    // transcript.
    if (!subtitles.translations.empty()) {
      auto store = store_translations(translation_tracks(std::move(subtitles.translations)));
      co_await std::move(store);
    }
    co_return sidecar_end::Committed{groups.size()};
  }

 private:
  using Failure = std::optional<WorkerError>;

  // The same lost lease ends in two ways: with no subtitle chunk counted it becomes Transcribe and
  // only its text survives, with one or more it stays the original error inside Failed, so the
  // caller can still recognise it.
  SidecarEnd end_with(WorkerError error) const {
    if (sidecar_chunks_ > 0) return sidecar_end::Failed{std::move(error)};
    return sidecar_end::Transcribe{protocol_error(failure_text(error))};
  }

  // The failure's own text: the lease error's display for the job store's
  // errors, without the worker error's prefix.
  static std::string failure_text(const WorkerError& error) {
    if (const auto* job = std::get_if<worker_error::Job>(&error))
      return jobs::to_string(job->error);
    return to_string(error);
  }

  int64_t now_ms() const { return jobs::unix_time_ms(*s_.storage.engine().clock); }

  // Two counts, because start_ covers the job's chunks from any source while sidecar_chunks_
  // covers only those of a subtitle file.
  asio::awaitable<Failure> count_committed() {
    auto all = job_task(
        [&storage = s_.storage, id = job_.job_id] { return jobs::committed_chunks(storage, id); });
    auto committed = co_await std::move(all);
    if (!committed.ok()) co_return std::move(committed).error();
    auto own = job_task([&storage = s_.storage, id = job_.job_id] {
      return jobs::committed_sidecar_chunks(storage, id);
    });
    auto sidecar = co_await std::move(own);
    if (!sidecar.ok()) co_return std::move(sidecar).error();
    // Clamped before the cast: a count of -1 would otherwise become 2^64 - 1 and skip every group.
    start_ = static_cast<uint64_t>(std::max<int64_t>(committed->count, 0));
    sidecar_chunks_ = static_cast<uint64_t>(std::max<int64_t>(*sidecar, 0));
    co_return std::nullopt;
  }

  // The task owns its copy of the chunk but refers to the job and the processor, which stay alive
  // because the task is awaited here. deps_.rules is dereferenced and must not be null.
  asio::awaitable<Failure> commit_group(const audio::SidecarChunk& group, uint64_t index) {
    auto write = job_task([&storage = s_.storage, &job = job_, &processor = processor_,
                           rules = deps_.rules, at = now_ms(), chunk = chunk_of(group, index)]() {
      return jobs::commit_chunk(storage, job, processor, at, chunk, *rules);
    });
    auto done = co_await std::move(write);
    if (!done.ok()) co_return std::move(done).error();
    co_return std::nullopt;
  }

  // Takes the number of all groups, including those an earlier attempt committed.
  asio::awaitable<Failure> finish_job(uint64_t groups) {
    auto finish = job_task([&storage = s_.storage, &job = job_, groups, at = now_ms()] {
      return jobs::finish_audio_job(storage, job, static_cast<int64_t>(groups), at);
    });
    auto done = co_await std::move(finish);
    if (!done.ok()) co_return std::move(done).error();
    co_return std::nullopt;
  }

  // The closure owns the tracks and the time, so a repeated write stores the same values. A
  // failure is reported and not returned.
  asio::awaitable<void> store_translations(std::vector<jobs::TranslationTrack> tracks) {
    auto closure = [tracks = std::move(tracks), file = job_.file_id, revision = job_.input_revision,
                    at = now_ms()](sqlite3* db) {
      return jobs::store_sidecar_translations(db, file, revision, tracks, at);
    };
    // Nothing reads the subtitle file's translations again once the job
    // is done: a write that ran past its budget is made again.
    auto write = storage::catalogue_write_again(s_.storage, std::move(closure));
    auto stored = co_await std::move(write);
    if (!stored.ok()) {
      std::cerr << "media analysis audio job " << job_.job_id
                << ": subtitle translations not stored (" << storage::to_string(stored.error())
                << ")\n";
      // The callback is optional; without one, the line on standard error is the only report.
      if (deps_.report_analysis_error) deps_.report_analysis_error(kSidecarTranslationsLost);
    }
  }

  MediaSupervisor& s_;
  const jobs::JobLease& job_;
  const MediaClientDeps& deps_;
  records::ProcessorInfo processor_;
  uint64_t start_ = 0;
  uint64_t sidecar_chunks_ = 0;  // of the subtitle file, committed for the job
};

}  // namespace

records::ProcessorInfo sidecar_processor(std::string config_digest) {
  records::ProcessorInfo p;
  p.id = std::string(kSidecarProcessorId);
  p.engine = "native";
  p.model_name = "subtitle-file";
  p.model_revision = "1";
  p.license_spdx = "LicenseRef-UserSubtitleFile";
  p.config_digest = std::move(config_digest);
  p.provider = "file";
  p.precision = "text";
  p.manifest_json = "{}";
  return p;
}

asio::awaitable<SidecarEnd> run_sidecar_road(MediaSupervisor& supervisor, const jobs::JobLease& job,
                                             audio::SidecarSubtitles subtitles,
                                             const MediaClientDeps& deps) {
  // Named so that it lives in this coroutine's frame until run has ended, since run uses its
  // members across suspensions.
  SidecarRoad road(supervisor, job, deps);
  auto run = road.run(std::move(subtitles));
  co_return co_await std::move(run);
}

}  // namespace corvale::worker
