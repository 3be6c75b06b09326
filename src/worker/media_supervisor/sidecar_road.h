// The sidecar road of an audio job: when the user keeps a subtitle file
// beside the track, its cues become the job's transcript instead of speech
// recognition, committed chunk by chunk as a worker's would be.
//
// run_sidecar_road(s, job, subtitles, deps):
//   1. the cues grouped into chunk windows (audio::chunk_sidecar_cues);
//   2. the job's committed chunks and how many of them are a subtitle
//      file's: the road starts at the committed count, since the groups
//      below it were committed by an earlier attempt;
//   3. commit_chunk of every remaining group under sidecar_processor (index,
//      the group's start, end, owned end and last flag, its cues as speech,
//      no tail, no activity, zero acoustics, elapsed 0);
//   4. finish_audio_job with the number of groups;
//   5. the translation tracks, when there are any, stored in one 50 ms
//      write (jobs::store_sidecar_translations, model revision "sidecar").
// Ends:
//   Committed(groups)  the job is done. A translation write that still
//                      fails after that (made again while it runs past its
//                      budget) is written to standard error ("media
//                      analysis audio job <id>: subtitle translations not
//                      stored (<error>)") and reported to the user through
//                      deps.report_analysis_error with
//                      kSidecarTranslationsLost: the transcript stands.
//   Transcribe(error)  a step of 2 to 4 failed before any chunk of a
//                      subtitle file was committed for the job; `error` is
//                      the Protocol kind holding the failure's text, and
//                      the worker may take over.
//   Failed(error)      a step failed after chunks of the subtitle file were
//                      committed (now or by an earlier attempt): the
//                      worker's windows cannot continue them, so the attempt
//                      fails with the error as it came (a lost lease stays
//                      CasMismatch).
// Nothing already committed is undone.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "audio/sidecar/sidecar_files.h"
#include "jobs/lease/job_lease.h"
#include "records/processor_info.h"
#include "worker/media_supervisor/media_client.h"

namespace corvale::worker {

inline constexpr std::string_view kSidecarProcessorId = "sidecar:subtitle-file";
// The library progress's analysis_error when a subtitle file's translations
// could not be stored.
inline constexpr std::string_view kSidecarTranslationsLost =
    "analysis_partial_subtitle_translations";

// The identity the cues of a subtitle file are committed under.
records::ProcessorInfo sidecar_processor(std::string config_digest);

namespace sidecar_end {
struct Committed {
  uint64_t groups = 0;
};
struct Transcribe {
  WorkerError error;
};
struct Failed {
  WorkerError error;
};
}  // namespace sidecar_end
using SidecarEnd =
    std::variant<sidecar_end::Committed, sidecar_end::Transcribe, sidecar_end::Failed>;

asio::awaitable<SidecarEnd> run_sidecar_road(MediaSupervisor& supervisor, const jobs::JobLease& job,
                                             audio::SidecarSubtitles subtitles,
                                             const MediaClientDeps& deps);

}  // namespace corvale::worker
