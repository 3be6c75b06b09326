// The image-tagging worker's loop (role "--worker"), on the shape of
// request_loop.h. Per WorkerRequest:
//
//   Ping                    Pong
//   Configure, no engine    load_wd14_engine(config, test_mode): Configured
//                           {engine identity}, or InitializationFailed
//                           {the error kind's code, its text}; a failure
//                           leaves the slot empty, so Configure may be sent
//                           again
//   Configure, engine held  ends the loop: Protocol "worker configuration is
//                           immutable; restart for a new model" (no reply)
//   RunVisionTagging        run_vision_task with `file_path` as it came
//   RunVisionTaggingNative  run_vision_task with the decoded path blob; a
//                           blob of odd length ends the loop: Protocol
//                           "invalid scan configuration: invalid UTF-16 path
//                           BLOB" (no reply)
//   Shutdown                ends the loop with success (no reply)
//   CrashForTest            test mode: ends the process with exit code 1;
//                           otherwise TaskFailed {task_id, "test_disabled",
//                           "crash injection is disabled"}
//
// Failure messages are sent cut to their first 2048 characters. The loop
// never compares digests itself: run_vision_task answers a task before
// Configure or for another configuration. The engine lives until the loop
// ends.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "worker/protocol/pipe_end.h"
#include "worker/protocol/worker_error.h"
#include "worker/runner/engines.h"

namespace corvale::worker {

asio::awaitable<Result<void, WorkerError>> run_tagging_loop(StandardStreams& channel,
                                                            const WorkerEngines& engines,
                                                            bool test_mode);

}  // namespace corvale::worker
