// Placing subtitle requests: the body of the command prepare_subtitles
// (the subtitle-pack import calls it too, for one media item).
//
// A scope naming works (work_ids, or work_id as a list of one) goes to the
// request of works (work_requests.h). One media item, one root or the whole
// library is written here: its unrequested audio and video items get the
// request time, in transactions of at most 500 rows. For the whole library
// that time is the library-wide bulk stamp (the active one, or a fresh one
// stored in "subtitles.bulk_ms"); otherwise it is now, and the scope's items
// waiting under the bulk stamp move to now as well. Explicit requests and the
// focus keep theirs. A pause of the queue is lifted first, except for a
// front request whose works all wait explicitly already. Afterwards the
// audio and translate jobs follow, audio jobs are enqueued under a loaded
// media digest (these failures are dropped), and the translation runner is
// flagged and woken.
//
//   uint64_t changed = TRY(co_await request_subtitles(state, scope, steps));
//
// Errors: "INVALID_WORKS" for a bad work list (nothing changed, the pause
// stays); "STORAGE_ERROR: ..." for a failed read or write (earlier batches
// stay, nothing is synced or woken).
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/subtitle_steps.h"
#include "storage/storage_error.h"
#include "translation/requests/subtitle_scope.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

asio::awaitable<Result<uint64_t, CommandError>> request_subtitles(DesktopState state,
                                                                  requests::PrepareScope scope,
                                                                  SubtitleSteps steps);

}  // namespace corvale::commands::translation
