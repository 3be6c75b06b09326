// run_ffmpeg: one quiet ffmpeg run that makes a benchmark's fixture or its
// comparison output ("-nostdin -v error -y" before `args`), within ten
// minutes; true when it ended with status 0.
//
//   if (!run_ffmpeg(FFMPEG_EXE, {"-f", "lavfi", "-i", "testsrc2", "-frames:v", "1", out}))
//     std::abort();
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tools/run.h"

namespace corvale::bench {

inline bool run_ffmpeg(const std::string& ffmpeg, const std::vector<std::string>& args) {
  tools::RunSpec spec;
  spec.program = ffmpeg;
  spec.args = {"-nostdin", "-v", "error", "-y"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.times.deadline = std::chrono::minutes(10);
  auto run = tools::run_to_end(spec);
  return run.ok() && run->status.success();
}

}  // namespace corvale::bench
