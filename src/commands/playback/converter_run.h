// The converter behind a playback copy: ffmpeg's argument list, its start
// and the wait for its end on the task runtime.
//
//   auto child = TRY(start_converter(ffmpeg, converter_arguments(source, pending)));
//   auto end = co_await await_converter(child, times);  // exited, or killed at the deadline
//
// The process gets its argument vector only (never a shell), all three
// standard streams on /dev/null and a process group of its own. The Child
// owns it: dropping the Child, for example with the coroutine frame of a
// command that is abandoned, kills the whole group and reaps it. Waiting
// holds no runtime thread: the task sleeps on the process descriptor and a
// timer until the process ends or the deadline passes on the injected clock.
#pragma once  // Map: docs/architecture.md#commands

#include <asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "base/clock.h"
#include "base/result.h"
#include "commands/playback/playback_errors.h"

namespace corvale::commands::playback {

// Debian's ffmpeg has no Media Foundation: libx264 encodes the H.264 stream.
inline constexpr const char* kConverterVideoEncoder = "libx264";

struct ConverterTimes {
  // From the start of the process, on `clock`.
  std::chrono::milliseconds deadline{std::chrono::seconds(1800)};
  // How often the deadline is looked at while the process runs; the end of
  // the process itself wakes the wait at once.
  std::chrono::milliseconds poll{100};
  // Null: the system clock.
  std::shared_ptr<const Clock> clock;
};

// The 29 arguments after the program: first video stream and first audio
// stream when there is one; picture scaled down (never up) to fit 1280x720
// with even sides; H.264 at 2500 kbit/s in yuv420p; AAC at 128 kbit/s; index
// at the front; output cut at 4 GiB. Both paths travel as "file:" + the
// absolute path, so no file name is read as an option or a protocol.
std::vector<std::string> converter_arguments(const std::filesystem::path& source,
                                             const std::filesystem::path& output);

// Starts the process as described above; VIDEO_CONVERTER_PROCESS with the
// I/O error's text as the cause when it cannot be started.
Result<Child, PlaybackError> start_converter(const std::string& program,
                                             const std::vector<std::string>& args);

struct ConverterEnd {
  bool timed_out = false;  // killed (with its group) and reaped at the deadline
  ExitStatus status;       // how it ended otherwise
};

// Waits for a child started by start_converter just before (the deadline
// counts from this call). VIDEO_CONVERTER_PROCESS with the I/O error's text
// when waiting fails;
// ConvertAbandoned (video_convert_abandoned) when the task was cancelled.
asio::awaitable<Result<ConverterEnd, PlaybackError>> await_converter(Child& child,
                                                                     ConverterTimes times);

}  // namespace corvale::commands::playback
