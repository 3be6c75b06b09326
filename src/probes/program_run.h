// Runs an outside program for a probe: no shell, standard input on
// /dev/null, standard output and standard error captured, and a time limit
// after which the program (with its whole process group) is killed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace corvale::probes {

struct ProgramOutput {
  bool started = false;    // false when the program could not be started
  bool timed_out = false;  // true when the time limit cut it short
  std::string out;         // decoded standard output (invalid UTF-8 replaced)
  std::string err;         // decoded standard error (invalid UTF-8 replaced)
};

// Starts `program` (a path; never looked up through a shell) with `args`,
// waits until it ends or `limit` passes, and returns what it printed. The
// exit status is not looked at. On time-out the output is dropped: a listing
// cut off midway is not trusted.
ProgramOutput run_program(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit);

// Bytes as UTF-8 text, each invalid sequence replaced with U+FFFD.
std::string decode_utf8_lossy(const std::string& bytes);

}  // namespace corvale::probes
