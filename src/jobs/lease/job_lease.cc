/*
 * Builds the lease errors and their texts; storage errors enter through one conversion, which
 * singles out the lost lease.
 */
#include "jobs/lease/job_lease.h"

#include <utility>

namespace corvale::jobs {

std::string to_string(const JobLeaseError& e) {
  if (e.is<JobLeaseError::CasMismatch>()) {
    return "CAS mismatch: lease owner, fencing token, input revision or expiry changed";
  }
  if (const auto* v = e.get_if<JobLeaseError::InvalidValue>()) {
    return "invalid analysis result: " + v->text;
  }
  // With the other two alternatives ruled out the variant holds Storage, so the pointer is not
  // null; a new alternative needs its own branch above.
  return "job storage: " + storage::to_string(e.get_if<JobLeaseError::Storage>()->error);
}

JobLeaseError job_lease_error(storage::StorageError e) {
  if (e.is<storage::StaleLease>()) return JobLeaseError::CasMismatch{};
  return JobLeaseError::Storage{std::move(e)};
}

JobLeaseError invalid_value(std::string text) {
  return JobLeaseError::InvalidValue{std::move(text)};
}

}  // namespace corvale::jobs
