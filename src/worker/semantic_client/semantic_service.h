// The semantic service record and its model process client: how the desktop
// process gets image, text and scene-label vectors out of a `--semantic-
// worker` child, one request at a time, and how it stops that child.
//
// SemanticService is shared (std::shared_ptr) by the service task and the
// search commands. Its fields are set when it is made: the pack's Config
// (sent in every Configure), the vectors folder, the model executable (the
// program's own executable, /proc/self/exe, when empty), the catalogue, the
// model-process slot, the index lock (held while the vector table is opened,
// synchronised or searched) and the label-vector cell. `clock`, `budget` and
// `limits` are the seams tests replace.
//
// embed(service, request) with Image, Text or Labels; the result is 768
// unit-length floats (Image, Text) or 9,216 (Labels: the 12 scene-label
// vectors in table order, each of unit length), or an error text:
//   1. takes a budget permit (acquire_budget_permit of `budget`; none when
//      budgeting is off), then the slot's lock, in arrival order;
//   2. in low-memory mode uses a slot of this call alone (one-shot), else the
//      service's slot (persistent);
//   3. a stored process whose `in_flight` is set is ended first
//      (end_model_process);
//   4. an empty slot gets a new process: the executable with exactly
//      `--semantic-worker`, all three standard streams piped (close-on-exec),
//      standard error handed to a detached drain_model_stderr; a failure to
//      find the executable or to start it is the system's text and leaves the
//      slot empty; a missing standard input or output is "worker stdin" or
//      "worker stdout". The process is stored with `in_flight` set, then
//      within limits.configure: Configure with the service's Config and one
//      reply. Ready clears the mark; Error fails with its text; Vector or
//      the end of the output is "model initialization failed"; a channel
//      failure is the WorkerError's text; the limit is "model
//      initialization timed out";
//   5. marks the process busy and, within limits.request, writes the request
//      and reads one reply: the end of the output or Ready is "model process
//      closed"; Error its text; a Vector to Labels must hold exactly 9,216
//      values ("invalid label vectors"), each 768-value piece passes
//      check_embedding in order; a Vector to Image or Text passes
//      check_embedding ("invalid embedding dimension/value", "empty
//      embedding"); a channel failure is the WorkerError's text; the limit is
//      "model request timed out";
//   6. only a good exchange clears `in_flight`: after any failure, or when the
//      caller stops waiting, the mark stays and the next call replaces the
//      process. There is no retry inside a call;
//   7. a one-shot process is ended on every path (dropped, when the caller
//      stops waiting); the lock is released before the permit.
//
// stop_model_process(service): waits for the slot's lock (so never in the
// middle of an exchange), takes the process out and ends it
// (end_model_process). An empty slot returns at once. Nothing fails.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "records/semantic_config.h"
#include "resources_budget/budget.h"
#include "runtime/async_semaphore.h"
#include "storage/storage.h"
#include "worker/protocol/semantic_messages.h"
#include "worker/semantic_client/model_process.h"

namespace corvale::worker {

inline constexpr size_t kSceneLabelCount = 12;
inline constexpr size_t kLabelVectorValues = kSceneLabelCount * 768;

inline constexpr std::string_view kModelInitTimedOut = "model initialization timed out";
inline constexpr std::string_view kModelInitFailed = "model initialization failed";
inline constexpr std::string_view kModelRequestTimedOut = "model request timed out";
inline constexpr std::string_view kModelProcessClosed = "model process closed";
inline constexpr std::string_view kInvalidLabelVectors = "invalid label vectors";
inline constexpr std::string_view kWorkerStdin = "worker stdin";
inline constexpr std::string_view kWorkerStdout = "worker stdout";

// The time limits of the configuration exchange and of one request.
struct ModelProcessLimits {
  std::chrono::nanoseconds configure = std::chrono::seconds(180);
  std::chrono::nanoseconds request = std::chrono::seconds(90);
};

// The scene-label vectors, filled once (by the first caller that computes
// them) and kept for the service's life; stopping the model process leaves
// them.
//
// get_or_fill(make): the vectors, made by `make` (a coroutine returning
// Result<std::vector<float>, std::string>) when the cell is empty. One maker
// at a time: a caller that finds the cell empty waits for the cell's single
// permit (in arrival order, without blocking a thread), checks again and
// only then makes the vectors, so callers that waited behind a successful
// maker find the cell filled. A failed maker leaves the cell empty and its
// error goes to that caller alone; the next caller makes them again.
class LabelVectorCell {
 public:
  template <class Make>
  asio::awaitable<Result<std::vector<float>, std::string>> get_or_fill(Make make) {
    if (auto held = get()) co_return std::move(*held);
    runtime::SemaphorePermit permit = co_await permit_.acquire();
    if (auto held = get()) co_return std::move(*held);
    auto making = make();
    Result<std::vector<float>, std::string> made = co_await std::move(making);
    if (!made.ok()) co_return Err{std::move(made).error()};
    co_return fill(std::move(made).value());
  }

  std::optional<std::vector<float>> get() const {
    std::lock_guard lock(mu_);
    return values_;
  }
  // Stores `values` unless the cell is already filled; returns what the cell
  // holds afterwards.
  std::vector<float> fill(std::vector<float> values) {
    std::lock_guard lock(mu_);
    if (!values_) values_ = std::move(values);
    return *values_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<std::vector<float>> values_;
  runtime::AsyncSemaphore permit_{1};
};

struct SemanticService {
  SemanticService(records::semantic::Config config_in, std::string vectors_folder_in,
                  storage::Storage storage_in)
      : config(std::move(config_in)),
        vectors_folder(std::move(vectors_folder_in)),
        storage(std::move(storage_in)) {}
  SemanticService(const SemanticService&) = delete;
  SemanticService& operator=(const SemanticService&) = delete;

  records::semantic::Config config;
  std::string vectors_folder;
  // Empty: the program's own executable.
  std::optional<std::string> model_executable;
  storage::Storage storage;
  ModelProcessSlot model_slot;
  runtime::AsyncSemaphore index_lock{1};
  LabelVectorCell label_vectors;

  // Seams: the clock of the time limits, the resource budget (which must
  // outlive the service), and the limits themselves.
  std::shared_ptr<const Clock> clock = system_clock();
  resources_budget::ResourceBudget* budget = &resources_budget::process_budget();
  ModelProcessLimits limits;
};

asio::awaitable<Result<std::vector<float>, std::string>> embed(SemanticService& service,
                                                               SemanticRequest request);

asio::awaitable<void> stop_model_process(SemanticService& service);

}  // namespace corvale::worker
