// Placing subtitle requests: the pass behind prepare_subtitles (the
// subtitle-pack import runs it too, for one media item).
//
// A scope naming works (work_ids, or work_id as a list of one) goes to the
// request of works (work_request_pass.h). One media item, one root or the
// whole library is written here: its unrequested audio and video items get
// the request time, in transactions of at most 500 rows. For the whole
// library that time is the library-wide bulk stamp (the active one, or a
// fresh one stored in "subtitles.bulk_ms"); otherwise it is now, and the
// scope's items waiting under the bulk stamp move to now as well. Explicit
// requests and the focus keep theirs. A pause of the queue is lifted first,
// except for a front request whose works all wait explicitly already.
// Afterwards the audio and translate jobs follow, audio jobs are enqueued
// under a loaded media digest (these failures are dropped), and the
// translation runner is flagged and woken.
//
//   uint64_t changed = TRY(co_await request_subtitles(storage, scope, steps));
//
// Errors: the Refusal "INVALID_WORKS" for a bad work list (nothing changed,
// the pause stays); the storage error of a failed read or write (earlier
// batches stay, nothing is synced or woken).
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>

#include "base/result.h"
#include "storage/storage.h"
#include "translation/requests/request_steps.h"
#include "translation/requests/subtitle_scope.h"

namespace corvale::translation::requests {

asio::awaitable<Result<uint64_t, RequestError>> request_subtitles(storage::Storage storage,
                                                                  PrepareScope scope,
                                                                  RequestSteps steps);

}  // namespace corvale::translation::requests
