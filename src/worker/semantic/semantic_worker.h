// The semantic worker (role "--semantic-worker"): one encoder slot, filled
// by Configure, serving image, text and label requests one at a time.
//
//   Configure(config)  load_semantic_encoders (semantic_encoders.h): Ready,
//                      the new encoders replacing the old; or Error with the
//                      failure's text, the slot keeping what it held
//   Image(blob)        the blob decoded to a path first (an odd length is
//                      "invalid scan configuration: invalid UTF-16 path
//                      BLOB"); then "model not initialized" while the slot is
//                      empty; else Vector of embed_image or Error
//   Text(text)         "model not initialized", else Vector of embed_text or
//                      Error
//   Labels             "model not initialized", else the twelve prompts of
//                      scene_labels through embed_text in table order: the
//                      first failure alone as Error, else one Vector of
//                      12 x 768 values, row i at 768 x i; nothing is kept
//
// run_semantic_worker reads a frame, answers exactly one reply frame and
// reads the next. The end of input between frames is success; a read, parse
// or write failure ends the loop with that error and no reply. The slot is
// emptied when the loop ends. There is no stop request: the parent closes
// the worker's input or ends the process.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "worker/protocol/pipe_end.h"
#include "worker/protocol/semantic_messages.h"
#include "worker/protocol/worker_error.h"
#include "worker/semantic/semantic_encoders.h"

namespace corvale::worker {

inline constexpr std::string_view kModelNotInitialized = "model not initialized";

struct SemanticWorkerDeps {
  // The folders a runtime library may be loaded from, asked at each
  // Configure.
  std::function<std::vector<std::string>()> runtime_folders;
  // Whether the memory budget is low, asked once at the first embedding.
  std::function<bool()> low_memory;
};

// The process's own: worker/media_engine/runtime_file.h's runtime_folders
// and the process budget's low-memory mode.
SemanticWorkerDeps process_semantic_deps();

class SemanticWorker {
 public:
  explicit SemanticWorker(SemanticWorkerDeps deps);

  SemanticResponse handle(const SemanticRequest& request);

  // The filled slot, or null.
  SemanticEncoders* encoders() { return slot_ ? &*slot_ : nullptr; }
  void empty_slot() { slot_.reset(); }

 private:
  SemanticResponse configure(const records::semantic::Config& config);
  SemanticResponse labels();

  SemanticWorkerDeps deps_;
  SessionRule rule_;
  std::optional<SemanticEncoders> slot_;
};

asio::awaitable<Result<void, WorkerError>> run_semantic_worker(StandardStreams& channel,
                                                               SemanticWorkerDeps deps);

}  // namespace corvale::worker
