// The media job loop shared by the cover OCR task (stage "ocr") and the
// audio task (stage "audio").
//
// run_media_analysis_loop(context, env, driver, stop, blocked, audio) cycles
// until `stop` answers true at the start of a cycle:
//   1. audio, with a worker: when the foreground gate is blocked (playback
//      on a low-memory machine, no subtitle focus) the worker stops now;
//   2. a budget permit: audio wait_for_budget_paced (a focus-only gate
//      narrows the claim to the focus item), OCR wait_for_budget;
//   3. the job run; while it runs and after it, each progress notice
//      publishes the library progress and, for audio with a subtitle focus,
//      a job-end notice wakes the translation stage and a chunk notice hands
//      its job id to it;
//   4. idle bookkeeping: the idle start is set by the first idle cycle and
//      cleared by any other; audio with a worker asks subtitle_audio_pending
//      on an idle cycle (no digest: false; a failed query counts as pending);
//   5. the worker stops on a low-memory machine, or after an idle cycle of
//      OCR, after 120 s of idleness, or after 10 s with nothing pending;
//      then the permit goes back;
//   6. the report (below);
//   7. audio, idle cycle: a wait for the media-analysis wake-up until the
//      deadline, now + min(30 s, 30 s without a worker, else 120 s - idle
//      when idle >= 10 s or audio is pending, else 10.2 s - idle), looking
//      at `stop` once a second;
//   8. no pause after a cycle that did work with the energy saver off;
//      otherwise 1 s (5 s with the energy saver).
//
//   outcome          cover OCR                          audio
//   completed        publish                            publish, wake stage
//   failed           "cover OCR: gave up (<code>)"      "analysis_partial_media", wake stage
//   blocked          "cover OCR: blocked (<code>)"      `blocked(fault)`; if false "analysis_media_blocked"
//     FileChanged    nothing                            nothing
//   error            "cover OCR: <error>"               "analysis_partial_media"
//   anything else    nothing                            nothing
// A blocked outcome is told apart by its fault (jobs::StageFault), never by
// its code. The OCR lines go to env.diagnostic; the audio codes are reports.
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>

#include <functional>
#include <string_view>

#include "jobs/stage/stage_outcome.h"
#include "services/analysis/analysis_env.h"

namespace corvale::services {

inline constexpr std::string_view kMediaPartialError = "analysis_partial_media";
inline constexpr std::string_view kMediaBlockedError = "analysis_media_blocked";

using StopCheck = std::function<bool()>;
// Whether the audio task took a blocked job's fault into account itself.
using BlockedFaultHandler = std::function<bool(jobs::StageFault fault)>;

asio::awaitable<void> run_media_analysis_loop(AnalysisContext context, const AnalysisEnv& env,
                                              MediaDriver& driver, StopCheck stop,
                                              BlockedFaultHandler blocked, bool audio);

}  // namespace corvale::services
