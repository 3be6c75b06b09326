// run_tool_capture: runs one outside tool and takes its standard output.
//
//   auto bytes = TRY(run_tool_capture(path, {"-v", "error", "file:/a.mp4"}));
//
// The program is started by argument vector, never through a shell, with
// standard input and standard error on /dev/null and standard output on a
// close-on-exec pipe; it leads a process group of its own and runs at nice
// 10. A reader thread drains the pipe while the tool runs and stops after
// kCaptureReadLimit bytes (closing its end, so a tool that writes on gets
// a broken pipe). The caller polls the tool every `poll` until `deadline`,
// both measured on the options' clock from the moment tool and reader run.
//
// Outcomes, in this order of precedence:
//   start failed (the program vanished, ...)      pipe form with the reason
//   checking on the tool failed                    pipe form
//   deadline passed                                "video_timeout" (the whole
//                                                  group is killed and reaped)
//   the reader failed abnormally                   "video_helper_reply"
//   the reader's read failed                       pipe form with that error
//   exit other than 0, or more than kCaptureCap    "video_unreadable"
//   else                                           the bytes
// Every path joins the reader and closes every descriptor before returning.
// Blocks its thread for at most the deadline plus the kill and reaping.
#pragma once  // Map: docs/architecture.md#worker

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_process.h"
#include "base/clock.h"
#include "base/result.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

inline constexpr size_t kCaptureCap = 1'048'576;
inline constexpr size_t kCaptureReadLimit = kCaptureCap + 1;
inline constexpr int kToolNice = 10;

inline constexpr std::string_view kToolTimeout = "video_timeout";
inline constexpr std::string_view kToolUnreadable = "video_unreadable";
inline constexpr std::string_view kToolReply = "video_helper_reply";

struct CaptureOptions {
  std::chrono::milliseconds deadline{30'000};
  std::chrono::milliseconds poll{25};
  // Null: the system clock.
  std::shared_ptr<const Clock> clock;
  // Waits one poll interval. Empty: wait up to `poll` for the tool to end
  // (returning as soon as it does). Tests with a manual clock advance it
  // here.
  std::function<void(std::chrono::milliseconds)> sleep;
};

Result<std::string, WorkerError> run_tool_capture(std::string program,
                                                  const std::vector<std::string>& args,
                                                  const CaptureOptions& options = {});

// Runs a tool that writes only files: all three standard streams on
// /dev/null, its own process group, no priority change. Returns how it
// ended, "video_timeout" after killing and reaping its group at the
// deadline, or the pipe form when it cannot be started or watched.
Result<ExitStatus, WorkerError> run_tool_to_end(std::string program,
                                                const std::vector<std::string>& args,
                                                const CaptureOptions& options);

}  // namespace corvale::worker
