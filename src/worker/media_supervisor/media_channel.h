// The media worker channel: one request to the media worker and its one
// reply, while the held job's lease is kept alive and the wait is bounded.
//
// heartbeat_if_due(supervisor, job): renews the lease (heartbeat_job with
// the supervisor's lease length) when at least one heartbeat interval has
// passed since it was last set, i.e. unless
// now < lease_until_ms - lease + heartbeat; the job's lease_until_ms then
// takes the renewed value. Times are the catalogue clock's Unix ms.
//
// send_media_request(supervisor, job, request), in order:
//   1. heartbeat_if_due; its error ends the call before anything is written;
//   2. no worker in the slot: Protocol "child not started";
//   3. the exchange (write the request as one frame, read one reply frame
//      and parse it as a MediaResponse) runs beside a heartbeat ticker
//      (first tick one interval from now) and the request deadline, all in
//      one task on one strand. At each wake the three are looked at in an
//      order starting at a random one: the reply ends the call with it, a
//      tick renews the lease (its error ends the call), the deadline ends it
//      with Timeout. A tick never disturbs the exchange: a reply arriving in
//      pieces across several ticks arrives whole.
// Results of the exchange: the reply, whatever its kind; the output ending
// between frames: Exited "media worker pipe closed"; inside a frame: Pipe
// "early eof"; a bad length: Protocol "invalid frame length"; a body that is
// no MediaResponse: Json; a request body over 1 MiB: Protocol "outgoing
// frame too large"; a pipe failure: Pipe.
// When the call ends early its exchange is cancelled (a reply that arrives
// later stays unread on the pipe) and the call returns only once the
// exchange has stopped. After any failure past step 2 the worker is no
// longer counted as configured (the supervisor's processor is cleared), so
// the next task replaces it.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <string_view>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "records/media_response.h"
#include "worker/protocol/media_request.h"
#include "worker/protocol/worker_error.h"
#include "worker/supervisor/supervisors.h"

namespace corvale::worker {

inline constexpr std::string_view kChildNotStarted = "child not started";
inline constexpr std::string_view kMediaPipeClosed = "media worker pipe closed";

asio::awaitable<Result<void, WorkerError>> heartbeat_if_due(MediaSupervisor& supervisor,
                                                            jobs::JobLease& job);

asio::awaitable<Result<records::MediaResponse, WorkerError>> send_media_request(
    MediaSupervisor& supervisor, jobs::JobLease& job, MediaRequest request);

}  // namespace corvale::worker
