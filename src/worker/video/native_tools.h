// The native tool folder and its tools.
//
// The folder holding framewell, ffprobe and ffmpeg is, in this order:
// $QUILLORY_NATIVE_DIR when set and not empty, else the folder "native"
// beside the running executable (found through /proc/self/exe; "./native"
// when that path has no parent). Tool files carry their base names
// ("ffprobe", "framewell"), no extension. Nothing is cached: every call
// looks again.
//
//   auto ffprobe = TRY(resolve_native_tool("ffprobe"));
//   auto out = TRY(run_tool_capture(ffprobe, {"-v", "error", ...}));
#pragma once  // Map: docs/architecture.md#worker

#include <string>
#include <string_view>

#include "base/result.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

inline constexpr const char* kNativeDirVariable = "QUILLORY_NATIVE_DIR";
// The protocol error of a tool that is not a regular file.
inline constexpr std::string_view kToolMissing = "video_tool_missing";

// The folder above. Fails with the pipe form when the executable's own path
// cannot be read.
Result<std::string, WorkerError> native_tool_folder();

// The folder joined with `name`. Following links, anything but a regular
// file there is the protocol error "video_tool_missing"; an unreadable
// executable path is the pipe form.
Result<std::string, WorkerError> resolve_native_tool(std::string_view name);

// Same lookup, with `missing` as the protocol text for an absent tool.
Result<std::string, WorkerError> resolve_native_tool_or(std::string_view name,
                                                        std::string_view missing);

// "file:" + the absolute form of `path` (made absolute against the working
// folder, links not resolved): the only form in which a path reaches
// ffprobe or ffmpeg, so that a name starting with "-" or holding "name:" is
// never read as an option or a protocol.
std::string tool_file_url(std::string_view path);

}  // namespace corvale::worker
