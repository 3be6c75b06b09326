// The work of one leased vision.siglip job: the image vector of the job's
// file from the model process, its scores against the twelve scene labels,
// the photo route and at most three labels, committed in one lease-guarded
// write transaction, then one vector outbox sync so the new vector is
// searchable at once.
//
// embed_file(digest, job, service, claimed_ms): `digest` is the configuration
// digest the job was claimed with, `job` a copy of the claimed lease,
// `claimed_ms` the wall-clock time (Unix ms) taken just before the claim.
// Returns true when the job was committed `done` and the sync ran; otherwise
// the error text (a failed sync after the commit is an error although the
// commit stays).
#pragma once  // Map: docs/architecture.md#semantic_service

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "worker/semantic_client/semantic_service.h"

namespace corvale::semantic_service {

asio::awaitable<Result<bool, std::string>> embed_file(std::string digest, jobs::JobLease job,
                                                      worker::SemanticService& service,
                                                      int64_t claimed_ms);

}  // namespace corvale::semantic_service
