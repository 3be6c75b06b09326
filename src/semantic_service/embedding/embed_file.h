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
//
// The steps, each error ending the call with the text given:
//   1. the file's stamp (stat_file_stamp; the scan error's text);
//   2. Image with the path's blob to the model process (the client's text);
//      the reply must be 768 finite values ("invalid embedding
//      dimension/value");
//   3. the stamp checked again ("file changed while fingerprinting or
//      waiting for commit: " + path);
//   4. the scene-label vectors from the service's cell, filled by one
//      Labels request the first time (a failed request leaves the cell
//      empty for the next job); 9,216 finite values ("invalid label
//      vectors");
//   5. the twelve scores, the photo route and the labels
//      (scene_selection.h);
//   6. the commit time from the service's clock ("nonnegative clock
//      required" before the epoch), then commit_embedding in one write
//      transaction of kLongWriteBudget (the storage error's text, for a lost
//      lease "job lease is expired, superseded, or its file revision
//      changed"); nothing is written before this step;
//   7. the sync of the vector outbox (its text; the job stays done).
//
// EmbedSteps is the seam of the last step: the five-argument form runs
// `steps.sync` instead of the service's real sync (tests hand in a fake).
#pragma once  // Map: docs/architecture.md#semantic_service

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "worker/semantic_client/semantic_service.h"

namespace corvale::semantic_service {

asio::awaitable<Result<bool, std::string>> embed_file(std::string digest, jobs::JobLease job,
                                                      worker::SemanticService& service,
                                                      int64_t claimed_ms);

struct EmbedSteps {
  std::function<asio::awaitable<Result<void, std::string>>(worker::SemanticService&)> sync;
};

// The steps the four-argument form runs: the real sync.
EmbedSteps default_embed_steps();

asio::awaitable<Result<bool, std::string>> embed_file(std::string digest, jobs::JobLease job,
                                                      worker::SemanticService& service,
                                                      int64_t claimed_ms, EmbedSteps steps);

}  // namespace corvale::semantic_service
