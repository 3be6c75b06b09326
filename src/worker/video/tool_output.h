// The native tool runs of the video routines, and their outcomes as the
// worker's errors.
//
//   auto ffprobe = TRY(resolve_video_tool("ffprobe"));
//   auto bytes = TRY(video_tool_output(ffprobe, {"-v", "error", "file:/a.mp4"}));
//
// video_tool_output runs one tool through tools::run_to_end with standard
// input and standard error on /dev/null, standard output captured up to
// kCaptureCap bytes (the pipe is closed after the first byte beyond it, so
// a tool that writes on gets a broken pipe), in a process group of its own
// at nice 10, until `times.deadline`.
//
// Outcomes, in this order of precedence:
//   start failed (the program vanished, ...)      pipe form with the reason
//   checking on the tool failed                    pipe form
//   deadline passed                                "video_timeout" (the whole
//                                                  group is killed and reaped)
//   the read of its output failed                  pipe form with that error
//   exit other than 0, or more than kCaptureCap    "video_unreadable", of the
//                                                  fault UnreadableInput
//   else                                           the bytes
#pragma once  // Map: docs/architecture.md#worker

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tools/native_tools.h"
#include "tools/run.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

inline constexpr size_t kCaptureCap = 1'048'576;
inline constexpr int kToolNice = 10;

inline constexpr std::string_view kToolTimeout = "video_timeout";
inline constexpr std::string_view kToolUnreadable = "video_unreadable";
// The protocol error of a tool that is not a regular file.
inline constexpr std::string_view kToolMissing = "video_tool_missing";

Result<std::string, WorkerError> video_tool_output(std::string program,
                                                   const std::vector<std::string>& args,
                                                   const tools::RunTimes& times = {});

// Whether `error` is video_tool_output's "video_unreadable": the tool ran
// and could not read its file (an exit other than 0, or too much output),
// by the fault the error carries.
bool is_unreadable_output(const WorkerError& error);

// A native tool's lookup failure as the worker's error: the protocol error
// `missing` for an absent tool, the pipe form for an unreadable executable
// path.
WorkerError native_tool_error(const tools::NativeToolError& error,
                              std::string_view missing = kToolMissing);

// tools::resolve_native_tool with its failure as native_tool_error gives it.
Result<std::string, WorkerError> resolve_video_tool(std::string_view name,
                                                    std::string_view missing = kToolMissing);

}  // namespace corvale::worker
