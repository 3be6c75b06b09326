// The translation worker's loop (role "--translate-worker"), on the shape of
// request_loop.h. Per request:
//
//   Configure, no engine    start_translation_engine(config, test_mode):
//                           Ready {spec.revision, threads, engine's GPU
//                           flag}, or Failed {its code, its message}; a
//                           failure leaves the slot empty
//   Configure, engine held  ends the loop: Protocol "translation worker
//                           configuration is immutable" (no reply)
//   Translate               the first failing test decides:
//     1. `target` is not exactly "ko", "en", "zh" or "zh-hant": Failed
//        "invalid_target" "unsupported target language <target>" when an
//        engine runs, else "not_configured" "configure the model first"
//     2. no engine: "not_configured" "configure the model first"
//     3. more than 48 lines, more context lists than lines, or more than 64
//        hint terms: "invalid_batch" "too many lines"
//     otherwise the engine translates: Translated {its lines unchanged, the
//     call's milliseconds on the clock's monotonic time (0 if it went back,
//     the largest u64 if it does not fit)}, or Failed {its code, message}
//   Shutdown                ends the loop with success (no reply)
//   CrashForTest            test mode: ends the process with exit code 1;
//                           otherwise Failed "test_disabled" "crash
//                           injection is disabled"
//
// Engine messages are sent cut to their first 2048 characters.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "base/clock.h"
#include "base/result.h"
#include "worker/protocol/pipe_end.h"
#include "worker/protocol/worker_error.h"
#include "worker/runner/engines.h"

namespace corvale::worker {

inline constexpr size_t kMaxBatchLines = 48;
inline constexpr size_t kMaxBatchTerms = 64;

asio::awaitable<Result<void, WorkerError>> run_translation_loop(StandardStreams& channel,
                                                                const WorkerEngines& engines,
                                                                bool test_mode, const Clock& clock);

// Whole milliseconds of `d`: 0 when negative, the largest u64 when too long.
uint64_t saturating_elapsed_ms(std::chrono::nanoseconds d);

}  // namespace corvale::worker
