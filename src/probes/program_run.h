// Runs an outside program for a probe through run_captured
// (base/captured_run.h): no shell, standard input on /dev/null, standard
// output and standard error captured, and a time limit after which the
// program (with its whole process group) is killed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace corvale::probes {

struct ProgramOutput {
  bool started = false;    // false when the program could not be started
  bool timed_out = false;  // true when the time limit cut it short
  std::string out;         // decoded standard output (utf8_lossy)
  std::string err;         // decoded standard error (utf8_lossy)
};

// Starts `program` (a path; never looked up through a shell) with `args`,
// waits until it ends or `limit` passes, and returns what it printed. The
// exit status is not looked at. On time-out the output is dropped: a listing
// cut off midway is not trusted.
ProgramOutput run_program(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit);

}  // namespace corvale::probes
