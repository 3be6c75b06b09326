// The job lease: the record a runner owns while it holds a row of the `job`
// table, the scope of a claim and the one error type of every lease
// operation.
//
// A runner claims a job (claim.h), renews the lease with heartbeat_job while
// it works and ends the attempt with exactly one of: the stage's result
// commit (finished by complete_held_job, lease_guards.h), requeue_job or
// fail_job (lease_upkeep.h). Every write on behalf of a held job requires the
// row still `running` under the lease's owner and fencing token with an
// unexpired lease, and the job's file still at the lease's input revision
// with the same stage and config digest. A CasMismatch from any operation
// means another runner or a producer owns the row now: the runner drops the
// job and writes nothing more for it.
//
//   auto lease = claim_job(storage, ClaimScope::Any{}, "media-1", digest, "audio", "audio",
//                          unix_time_ms(), 60'000);
//   if (!lease.ok()) log(to_string(lease.error()));
//   else if (*lease) { ... heartbeat_job(storage, **lease, unix_time_ms(), 60'000) ... }
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "storage/storage_error.h"

namespace corvale::jobs {

// What a runner holds from a successful claim until the job ends. Lease
// operations take it by reference and copy what they need into their write
// transaction; only heartbeat_job changes it (lease_until_ms).
struct JobLease {
  int64_t job_id = 0;
  int64_t file_id = 0;  // the row's file_id; 0 for a job without a file
  int64_t input_revision = 0;
  std::string stage;          // as passed to the claim
  std::string config_digest;  // as passed to the claim: 64 hexadecimal characters
  // The file's full native path: the library root's path joined with the
  // file's relative path, both decoded from their stored path blobs.
  std::string path;
  int64_t byte_size = 0;  // the file's size and modification time as stored
  int64_t mtime_ns = 0;   // when the job was claimed
  std::string lease_owner;
  int64_t lease_until_ms = 0;  // expiry of the lease, Unix ms
  int64_t fencing_token = 0;   // the row's values right after the claim
  int64_t attempts = 0;

  friend bool operator==(const JobLease&, const JobLease&) = default;
};

// Which media a claim may take.
struct ClaimScope {
  struct Any {};            // no narrowing
  struct FocusOrWanted {};  // the subtitle focus media or media whose subtitles are wanted
  struct OnlyMedia {        // that media item only
    int64_t media_id = 0;
  };
  using Variant = std::variant<Any, FocusOrWanted, OnlyMedia>;

  ClaimScope(Any v) : value(v) {}
  ClaimScope(FocusOrWanted v) : value(v) {}
  ClaimScope(OnlyMedia v) : value(v) {}

  Variant value;
};

// The error of every lease operation. Display texts (to_string):
//   CasMismatch   "CAS mismatch: lease owner, fencing token, input revision or expiry changed"
//   InvalidValue  "invalid analysis result: " + text   (a rejected argument or result)
//   Storage       "job storage: " + the storage error's text
class JobLeaseError {
 public:
  struct CasMismatch {
    friend bool operator==(const CasMismatch&, const CasMismatch&) = default;
  };
  struct InvalidValue {
    std::string text;
    friend bool operator==(const InvalidValue&, const InvalidValue&) = default;
  };
  struct Storage {
    storage::StorageError error;
    friend bool operator==(const Storage&, const Storage&) = default;
  };
  using Variant = std::variant<CasMismatch, InvalidValue, Storage>;

  JobLeaseError(CasMismatch v) : value(v) {}
  JobLeaseError(InvalidValue v) : value(std::move(v)) {}
  JobLeaseError(Storage v) : value(std::move(v)) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  friend bool operator==(const JobLeaseError&, const JobLeaseError&) = default;

  Variant value;
};

std::string to_string(const JobLeaseError& e);

// The one conversion rule: the lost-lease storage error (StaleLease, "job
// lease is expired, superseded, or its file revision changed") becomes
// CasMismatch; every other storage error becomes Storage.
JobLeaseError job_lease_error(storage::StorageError e);

// InvalidValue with `text`.
JobLeaseError invalid_value(std::string text);

}  // namespace corvale::jobs
