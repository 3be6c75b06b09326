// Video durations and frames through the native tools: the helper
// `framewell` first, then ffprobe and ffmpeg.
//
//   auto ms = TRY(probe_video_duration(path));              // helper "info", then ffprobe
//   auto jpeg = TRY(extract_video_frame(path, 0.5f, 768));  // helper "frame", then ffmpeg
//
// The helper's path argument is the standard padded Base64 of the path
// blob. Paths reach ffprobe and ffmpeg as "file:" + the absolute path, so a
// name that starts with "-" or holds "name:" is never read as an option or
// a protocol. Each child runs through video_tool_output (its deadline, cap
// and errors); extract_video_frame may start four in turn. No state is
// kept between calls; calls may run in parallel.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "worker/protocol/worker_error.h"
#include "worker/video/tool_output.h"

namespace corvale::worker {

// The protocol error of an absent helper (run_video_helper,
// video_helper_frame), and of an unusable ffprobe duration.
inline constexpr std::string_view kHelperMissing = "video_helper_missing";
inline constexpr std::string_view kInvalidDuration = "invalid video duration";

// Runs `framewell <mode> <path argument> <extra...>` once and returns its
// output: "video_helper_missing" when the helper is not a regular file,
// else video_tool_output's outcome.
Result<std::string, WorkerError> run_video_helper(std::string_view path, std::string_view mode,
                                                  const std::vector<std::string>& extra,
                                                  const tools::RunTimes& options = {});

// One JPEG frame from the helper alone (no fallback, bytes unexamined).
Result<std::string, WorkerError> video_helper_frame(std::string_view path, float fraction,
                                                    uint32_t edge,
                                                    const tools::RunTimes& options = {});

// The duration in milliseconds. The helper's "info" answer when it is an
// object whose "duration_ms" is an unsigned 64-bit integer (0 included);
// helper output that is no JSON at all is the JSON error (no fallback); any
// other helper answer or failure goes on to ffprobe, whose format duration
// must be a string holding a finite number above 0 ("invalid video
// duration" otherwise), rounded half away from zero to milliseconds,
// saturating.
Result<uint64_t, WorkerError> probe_video_duration(std::string_view path,
                                                   const tools::RunTimes& options = {});

// One JPEG frame at `fraction` of the length fitted into `edge`: the
// helper's, else ffmpeg's at the seek time fraction x duration (after the
// duration probe, whose errors are returned). ffmpeg's scale filter fits
// the frame into the edge square both ways, so its frame of a small video
// can be larger than the source; the helper never enlarges.
Result<std::string, WorkerError> extract_video_frame(std::string_view path, float fraction,
                                                     uint32_t edge,
                                                     const tools::RunTimes& options = {});

// Whether the file name's extension is mp4, mkv, mov or webm (ASCII case
// ignored). Names without an extension (".mp4", "clip", "clip.") are not.
bool is_video_path(std::string_view path);

// The shortest decimal text that reads back as the same value, never in
// exponent form: 0.1f gives "0.1", 1 gives "1", 30.0 gives "30".
std::string plain_number_text(float value);
std::string plain_number_text(double value);

// The helper's path argument: standard padded Base64 of the path blob.
std::string helper_path_argument(std::string_view path);

}  // namespace corvale::worker
