// The parent side of the translate worker channel: starting, configuring,
// feeding and stopping the process held in a TranslateWorkerSlot.
//
// ensure_translate_worker(slot, config): leaves a ready process configured
// with `config` in the slot. A ready process is reused when its model
// revision (config.spec.revision), threads and quiet flag are the same;
// nothing else of the configuration is compared. Otherwise the slot is
// stopped, and `executable --translate-worker [--test-worker]` is started
// in its own process group (stdin and stdout pipes, stderr inherited) at
// idle priority (niceness 19) when quiet, below normal (10) when the last
// ready worker reported no GPU, else normal. The start is counted, the pack
// folder recorded and true published on the running watch. Then Configure
// is sent and, within limits.configure of the start:
//   Ready of the same revision   the slot becomes ready (state 1, revision,
//                                threads, quiet, gpu and last gpu)
//   Failed                       InitializationFailed with its code and message
//   Ready of another revision,   Worker, protocol "unexpected configure
//   or Translated                response"
//   no answer                    TimedOut
//   an exchange error            Worker with it
// Every failure stops the slot first, so a failed start never leaves a
// process behind.
//
// translate_lines(slot, target, lines, context, hints): one Translate
// exchange, with no time limit of its own. Translated with one line per
// request line is the result; Failed is TranslationFailed; Ready or another
// line count is Worker, protocol "unexpected translate response". The slot
// is left as it is on every error: stopping is the caller's decision.
//
// exchange_translate_request(slot, request): one frame written, one read.
// Without a process: protocol "worker not started", nothing written. The
// output ending between frames is the exit error "translation worker pipe
// closed"; inside a frame, pipe "early eof"; a length of 0 or over 1 MiB,
// protocol "invalid frame length"; a body that is not one Response, JSON.
//
// stop_translate_worker(slot): resets the slot to not ready (pack folder and
// last gpu kept) and takes the process out; writes Shutdown (within
// limits.shutdown_write) and waits limits.exit_wait for the exit. A process
// still running then is killed with its group and reaped, and the language-
// model server it may have left behind for the pack folder is ended
// (kill_stale_translation_server, on the blocking pool). Publishes false on
// the running watch. Never fails.
#pragma once

#include <asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/engine_config.h"
#include "records/translation_hints.h"
#include "translation/worker_client/translate_worker_error.h"
#include "translation/worker_client/translate_worker_slot.h"
#include "worker/protocol/translate_request.h"
#include "worker/protocol/worker_error.h"

namespace corvale::translation {

inline constexpr std::string_view kWorkerNotStarted = "worker not started";
inline constexpr std::string_view kWorkerPipeClosed = "translation worker pipe closed";
inline constexpr std::string_view kUnexpectedConfigureResponse = "unexpected configure response";
inline constexpr std::string_view kUnexpectedTranslateResponse = "unexpected translate response";

asio::awaitable<Result<void, TranslateWorkerError>> ensure_translate_worker(
    TranslateWorkerSlot& slot, const records::EngineConfig& config);

asio::awaitable<Result<worker::translate_response::Translated, TranslateWorkerError>>
translate_lines(TranslateWorkerSlot& slot, std::string target, std::vector<std::string> lines,
                std::vector<std::vector<std::string>> context, records::Hints hints);

asio::awaitable<void> stop_translate_worker(TranslateWorkerSlot& slot);

asio::awaitable<Result<worker::TranslateResponse, worker::WorkerError>> exchange_translate_request(
    TranslateWorkerSlot& slot, const worker::TranslateRequest& request);

}  // namespace corvale::translation
