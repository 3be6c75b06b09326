// run_captured: runs a program to its end and keeps what it printed, for
// the outside tools the program starts (probes, workers, ffmpeg, the
// language-model server's checks).
//
//   CapturedRunSpec spec{.program = "/usr/bin/ffprobe", .args = {"-v", "error", path},
//                        .limit = std::chrono::seconds(30)};
//   auto run = TRY(run_captured(spec, *clock));
//   if (run.timed_out) ...;                        // the whole group was killed
//   if (run.status.success()) parse(run.out);      // raw bytes: utf8_lossy to show them
//
// The program is started by argument vector (never through a shell), with
// standard input on /dev/null, standard output and standard error on pipes,
// and as the leader of a process group of its own. The run ends when the
// program has exited and both pipes are closed (a program's own children
// that keep them open are waited for too), or when `limit` has passed on
// `clock`: then the whole group is killed with SIGKILL and reaped, and the
// run says timed_out with what was captured until then.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/child_process.h"
#include "base/clock.h"
#include "base/result.h"

namespace corvale {

struct CapturedRunSpec {
  // A path, or a bare name looked up in PATH.
  std::string program;
  // The arguments after argv[0].
  std::vector<std::string> args;
  // Working folder of the program; the starter's when empty.
  std::string cwd;
  // Variables added to (or replacing in) the inherited environment.
  std::vector<std::pair<std::string, std::string>> extra_env;
  std::chrono::milliseconds limit{0};
  // Bytes kept of each stream; what comes after is read and dropped so that
  // the program never blocks on a full pipe.
  size_t max_capture_bytes = size_t{16} << 20;
};

struct CapturedRun {
  ExitStatus status;  // how the program ended (SIGKILL after a time-out)
  bool timed_out = false;
  std::string out;  // standard output, raw bytes
  std::string err;  // standard error, raw bytes
  bool out_truncated = false;
  bool err_truncated = false;
};

// Fails only when the program cannot be started (the error names it) or
// its end cannot be waited for.
Result<CapturedRun, Error> run_captured(const CapturedRunSpec& spec, const Clock& clock);

}  // namespace corvale
