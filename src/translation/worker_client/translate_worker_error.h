// The error of everything that goes through the translate worker, its
// display text, and the error code a failed translate job is recorded with.
// Variants, in this order, with their texts:
//
//   InitializationFailed  "translation worker initialization failed (" + code + "): " + message
//   TranslationFailed     "translation failed (" + code + "): " + message
//   Worker                "translation worker: " + the WorkerError's text
//   TimedOut              "translation worker timed out"
//   Lease                 the JobLeaseError's text
//   Storage               the StorageError's text
//
// The worker client produces the first four; the job runner produces Lease
// and Storage when its job-lease calls fail.
//
//   TranslateWorkerError e = TranslateWorkerError::TimedOut{};
//   to_string(e);                      // "translation worker timed out"
//   translate_result_error_code(e);    // "worker_timeout"
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "jobs/lease/job_lease.h"
#include "storage/storage_error.h"
#include "worker/protocol/worker_error.h"

namespace corvale::translation {

// What a worker's initialization code says of its engine: EngineUnusable
// for a missing or broken model, runtime or model configuration (and the
// fixture engine outside a test worker), which no retry can mend; Other for
// anything else.
enum class InitFault { Other, EngineUnusable };

// The worker's code read into its fault, once, where its reply is read:
// "model_missing", "model_integrity", "runtime_missing",
// "invalid_model_config" and "test_disabled" are EngineUnusable.
InitFault init_fault_of(std::string_view code);

class TranslateWorkerError {
 public:
  // The worker could not set up its engine, or could not translate a batch:
  // its own code and message (and, for the set-up, the code's fault).
  struct InitializationFailed {
    std::string code;
    std::string message;
    InitFault fault = InitFault::Other;
    friend bool operator==(const InitializationFailed&, const InitializationFailed&) = default;
  };
  struct TranslationFailed {
    std::string code;
    std::string message;
    friend bool operator==(const TranslationFailed&, const TranslationFailed&) = default;
  };
  // The worker process, its pipes or its replies failed.
  struct Worker {
    worker::WorkerError error;
    friend bool operator==(const Worker&, const Worker&) = default;
  };
  struct TimedOut {
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
  };
  // Lease or fencing mismatch, invalid stored result, job storage failure.
  struct Lease {
    jobs::JobLeaseError error;
    friend bool operator==(const Lease&, const Lease&) = default;
  };
  struct Storage {
    storage::StorageError error;
    friend bool operator==(const Storage&, const Storage&) = default;
  };
  using Variant = std::variant<InitializationFailed, TranslationFailed, Worker, TimedOut, Lease,
                               Storage>;

  TranslateWorkerError(InitializationFailed v) : value(std::move(v)) {}
  TranslateWorkerError(TranslationFailed v) : value(std::move(v)) {}
  TranslateWorkerError(Worker v) : value(std::move(v)) {}
  TranslateWorkerError(TimedOut v) : value(v) {}
  TranslateWorkerError(Lease v) : value(std::move(v)) {}
  TranslateWorkerError(Storage v) : value(std::move(v)) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }

  friend bool operator==(const TranslateWorkerError&, const TranslateWorkerError&) = default;

  Variant value;
};

// The display text of the table above.
std::string to_string(const TranslateWorkerError& error);

// The worker's own code for InitializationFailed and TranslationFailed,
// "worker_crash" for Worker, "worker_timeout" for TimedOut, and
// "translate_result_error" for Lease and Storage.
std::string translate_result_error_code(const TranslateWorkerError& error);

}  // namespace corvale::translation
