// run_to_end: runs an outside program to its end and keeps what it printed.
// The one wrapper for the programs the system starts and waits for (the
// native tools, probes, the language-model server's checks, ffmpeg).
//
//   tools::RunSpec spec{.program = "/usr/bin/ffprobe", .args = {"-v", "error", path}};
//   spec.times.deadline = std::chrono::seconds(30);
//   auto run = TRY(tools::run_to_end(spec));
//   if (run.timed_out) ...;                        // the whole group was killed
//   if (run.status.success()) parse(run.out);      // raw bytes: utf8_lossy to show them
//
// The program is started by argument vector (never through a shell) over
// base/child_process, with standard input on /dev/null, standard output and
// standard error on pipes or on /dev/null (`out`, `err`), and as the leader
// of a process group of its own. The run ends when the program has exited
// and every captured pipe is closed (a program's own children that keep
// them open are waited for too), or when the deadline has passed on the
// times' clock: then the whole group is killed with SIGKILL and reaped, and
// the run says timed_out with what was captured until then.
//
// Each captured stream keeps at most `max_capture_bytes`; a stream that
// sends more is marked truncated, and either read on and dropped (so the
// program never blocks on a full pipe) or, with `close_at_cap`, closed at
// once (a program that writes on gets a broken pipe). A pipe whose read
// fails is closed and its error kept in `read_error`.
// Blocks its thread for at most the deadline plus the kill and reaping.
#pragma once  // Map: docs/architecture.md#module-map

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/child_process.h"
#include "base/clock.h"
#include "base/result.h"

namespace corvale::tools {

// What becomes of one of the program's output streams.
enum class Output { Capture, Discard };

struct RunTimes {
  // Measured from the start on `clock`.
  std::chrono::milliseconds deadline{30'000};
  // The longest wait between two looks at a program whose end cannot be
  // waited for (no process descriptor), and the interval given to `sleep`.
  std::chrono::milliseconds poll{25};
  // Null: the system clock.
  std::shared_ptr<const Clock> clock;
  // Empty: the run waits on the pipes and the process. Set: the run looks
  // without waiting and calls this between two looks that found nothing
  // (tests with a manual clock advance it here).
  std::function<void(std::chrono::milliseconds)> sleep;
};

struct RunSpec {
  // A path, or a bare name looked up in PATH.
  std::string program;
  // The arguments after argv[0].
  std::vector<std::string> args;
  // Working folder of the program; the starter's when empty.
  std::string cwd;
  // Variables added to (or replacing in) the inherited environment.
  std::vector<std::pair<std::string, std::string>> extra_env;
  Output out = Output::Capture;
  Output err = Output::Capture;
  // Niceness of the program (its own children inherit it); none: inherited.
  std::optional<int> nice;
  // Bytes kept of each captured stream.
  size_t max_capture_bytes = size_t{16} << 20;
  bool close_at_cap = false;
  RunTimes times;
};

struct RunResult {
  ExitStatus status;  // how the program ended (SIGKILL after a time-out)
  bool timed_out = false;
  std::string out;  // standard output, raw bytes
  std::string err;  // standard error, raw bytes
  bool out_truncated = false;
  bool err_truncated = false;
  std::error_code read_error;  // the first read of a pipe that failed
};

// Fails only when the program cannot be started (the error names it) or
// its end cannot be waited for.
Result<RunResult, Error> run_to_end(const RunSpec& spec);

}  // namespace corvale::tools
