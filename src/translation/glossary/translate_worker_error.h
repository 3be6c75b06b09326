// The error of one call to the translation worker, and the error code a
// failed translation result is recorded with.
//
//   TranslateWorkerError e = TranslateWorkerError::TimedOut{};
//   translate_result_error_code(e);   // "worker_timeout"
#pragma once

#include <string>
#include <variant>

#include "jobs/lease/job_lease.h"
#include "storage/storage_error.h"

namespace corvale::translation {

class TranslateWorkerError {
 public:
  // The worker could not set up its engine, or could not translate a batch:
  // its own code and message.
  struct InitFailed {
    std::string code;
    std::string message;
    friend bool operator==(const InitFailed&, const InitFailed&) = default;
  };
  struct TranslateFailed {
    std::string code;
    std::string message;
    friend bool operator==(const TranslateFailed&, const TranslateFailed&) = default;
  };
  // The worker process or its pipe failed.
  struct Crashed {
    std::string detail;
    friend bool operator==(const Crashed&, const Crashed&) = default;
  };
  struct TimedOut {
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
  };
  // Lease or fencing mismatch, invalid stored result, job storage failure.
  struct JobStorage {
    jobs::JobLeaseError error;
    friend bool operator==(const JobStorage&, const JobStorage&) = default;
  };
  struct Catalogue {
    storage::StorageError error;
    friend bool operator==(const Catalogue&, const Catalogue&) = default;
  };
  using Variant =
      std::variant<InitFailed, TranslateFailed, Crashed, TimedOut, JobStorage, Catalogue>;

  TranslateWorkerError(InitFailed v) : value(std::move(v)) {}
  TranslateWorkerError(TranslateFailed v) : value(std::move(v)) {}
  TranslateWorkerError(Crashed v) : value(std::move(v)) {}
  TranslateWorkerError(TimedOut v) : value(v) {}
  TranslateWorkerError(JobStorage v) : value(std::move(v)) {}
  TranslateWorkerError(Catalogue v) : value(std::move(v)) {}

  friend bool operator==(const TranslateWorkerError&, const TranslateWorkerError&) = default;

  Variant value;
};

// The worker's own code for InitFailed and TranslateFailed, "worker_crash",
// "worker_timeout", and "translate_result_error" for job-storage and
// catalogue errors.
std::string translate_result_error_code(const TranslateWorkerError& error);

}  // namespace corvale::translation
