// run_vision_task: one image-tagging task, always answered with exactly one
// WorkerResponse.
//
//   auto reply = run_vision_task(engine, task_id, path, digest);
//
// In this order:
//   no engine configured      TaskFailed "not_configured",
//                             "configure model before running a task"
//   digest differs from the   TaskFailed "config_mismatch",
//     engine's (bytes)        "request/model config digest mismatch"
//   the file's stamp          "file_changed" + the ScanError's text
//   a video (is_video_path)   three frames at 0.1, 0.5 and 0.9 of its length,
//                             fitted into 768 pixels, each written to its own
//                             new ".tmp" + 6 letters or digits + ".jpg" file
//                             in the per-user temporary folder and tagged
//                             there; a name keeps its larger score and the
//                             tags come in byte order of the names.
//                             "video_decode" + the WorkerError's text when a
//                             frame cannot be had, "video_io" when its file
//                             cannot be made or written; the frame file is
//                             deleted at the end of its iteration, always
//   anything else             the engine's tags of the file, as it gives them
//   a tagging failure         the InferenceError's code and text
//   the stamp again           "file_changed" when it differs or cannot be read
//   else                      TaggingSuccess with the whole milliseconds since
//                             the digest check (monotonic, at most 2^63 - 1)
// Failure messages are cut to their first 2048 characters. Nothing is kept
// between tasks; frame extraction blocks while its child processes run.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "records/worker_response.h"
#include "tools/run.h"
#include "worker/runner/engines.h"

namespace corvale::worker {

inline constexpr uint32_t kVisionFrameEdge = 768;
inline constexpr float kVisionFrameFractions[] = {0.1f, 0.5f, 0.9f};

// The two answers a task gets before its file is looked at, or std::nullopt
// when the task may run.
std::optional<records::WorkerResponse> check_vision_task(const TaggingEngine* engine,
                                                         int64_t task_id,
                                                         std::string_view config_digest);

struct VisionTaskOptions {
  // Times elapsed_ms; null: the system clock.
  std::shared_ptr<const Clock> clock;
  // The deadlines of the frame tools.
  tools::RunTimes capture;
};

records::WorkerResponse run_vision_task(TaggingEngine* engine, int64_t task_id,
                                        const std::string& path, std::string_view config_digest,
                                        const VisionTaskOptions& options = {});

}  // namespace corvale::worker
