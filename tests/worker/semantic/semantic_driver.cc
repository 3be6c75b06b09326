// The worker entry with only the semantic worker, run by the tests with
// pipes as the model process client runs it: the program's semantic loop
// with the process's own runtime folders and memory budget, without the
// rest of the program.
#include <string_view>
#include <vector>

#include "entry/role.h"
#include "entry/worker_role.h"
#include "worker/protocol/pipe_end.h"
#include "worker/runner/unavailable_engines.h"
#include "worker/runner/worker_process.h"
#include "worker/semantic/semantic_worker.h"

int main(int argc, char** argv) {
  using namespace corvale;
  worker::ignore_broken_pipe_signal();
  std::vector<std::string_view> args(argv, argv + argc);
  const entry::RoleChoice choice = entry::select_role(args);
  if (choice.role != entry::Role::Worker) return 2;
  worker::WorkerSetup setup{.engines = worker::unavailable_worker_engines()};
  setup.engines.run_semantic_worker = [](worker::StandardStreams& channel, bool) {
    return worker::run_semantic_worker(channel, worker::process_semantic_deps());
  };
  return entry::run_worker_role(choice.flags, args, worker::worker_process(std::move(setup)));
}
