// run_worker_process: the whole life of a worker process, called by the
// entry (entry/worker_role.h) on its one-thread runtime.
//
// At start it takes close-on-exec duplicates of standard input and output
// as the frame channel and points descriptor 1 at standard error, so that
// whatever an engine or library prints can never land between frames. Then
// it runs one loop, chosen once:
//
//   translate flag                 translation loop (translation_loop.h)
//   else semantic flag             engines.run_semantic_worker
//   else preview flag              preview loop (preview_loop.h)
//   else "--media-worker" among    engines.run_media_worker
//     the arguments (exact bytes)
//   else                           image-tagging loop (tagging_loop.h)
//
// The result is the loop's: success, or the WorkerError that the entry
// prints as "worker: " + its text before exiting with 1. An exception that
// escapes the loop is rethrown to the entry, which exits with 101.
//
//   worker::WorkerSetup setup{.test_mode = worker::worker_test_mode(args),
//                             .engines = worker::unavailable_worker_engines()};
//   return entry::run_worker_role(flags, args, worker::worker_process(setup));
#pragma once  // Map: docs/architecture.md#worker

#include <asio/io_context.hpp>

#include <memory>
#include <span>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "entry/role.h"
#include "entry/worker_role.h"
#include "worker/protocol/worker_error.h"
#include "worker/runner/engines.h"

namespace corvale::worker {

struct WorkerSetup {
  bool test_mode = false;
  WorkerEngines engines;
  // Times the translation batches.
  std::shared_ptr<const Clock> clock = system_clock();
};

Result<void, WorkerError> run_worker_process(asio::io_context& io, const entry::WorkerFlags& flags,
                                             std::span<const std::string_view> args,
                                             const WorkerSetup& setup);

// run_worker_process as the entry's WorkerProcess, its error as text.
entry::WorkerProcess worker_process(WorkerSetup setup);

}  // namespace corvale::worker
