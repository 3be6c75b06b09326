#include "probes/program_run.h"

#include "base/captured_run.h"
#include "base/utf8.h"

namespace corvale::probes {

ProgramOutput run_program(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit) {
  ProgramOutput result;
  CapturedRunSpec spec;
  spec.program = program;
  spec.args = args;
  spec.limit = limit;
  auto run = run_captured(spec, *system_clock());
  if (!run.ok()) return result;
  result.started = true;
  if (run->timed_out) {
    result.timed_out = true;
    return result;
  }
  result.out = utf8_lossy(run->out);
  result.err = utf8_lossy(run->err);
  return result;
}

}  // namespace corvale::probes
