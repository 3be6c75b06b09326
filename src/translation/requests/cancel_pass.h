// Withdrawing subtitle requests: the pass behind cancel_prepare (hiding
// works runs it too, with the works it is about to hide).
//
// With `library` set only the library-wide requests go: every item waiting
// under the bulk stamp with subtitle_wanted 1, except the focus item, the
// rest of the focus item's work and finished items; then the stamp is
// deleted. No stored stamp: nothing changes and nobody is woken.
//
// Otherwise the scope's requested, unfinished items are withdrawn (a scope
// of the whole library deletes the bulk stamp first). A scope naming exactly
// one media item (media_id) or exactly one work (work_ids of one id) first
// reads the requests it withdraws and remembers them for the undo
// (withdrawn_requests.h); a withdrawn focus clears the focus.
//
// Writes are passes of at most 500 rows, each one 50 ms write transaction;
// a withdrawn request keeps its time. Afterwards both job syncs run (their
// failures dropped) and the media runner, then the translation runner, are
// woken; the runner's change flag is not set.
//
//   uint64_t withdrawn = TRY(co_await cancel_subtitle_requests(storage, scope, steps));
//
// Errors: the Refusal "INVALID_WORKS" for a bad work list (nothing
// changed); the storage error of a failed read or pass (earlier passes
// stay; nothing is remembered, no focus change, sync or wake follows).
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "storage/storage.h"
#include "translation/requests/request_steps.h"
#include "translation/requests/subtitle_scope.h"
#include "translation/requests/withdrawn_requests.h"

namespace corvale::translation::requests {

// The undo key of a scope as the interface sent it: media_id, else a
// work_ids list of exactly one entry; else none.
std::optional<RestoreKey> restore_key_of(const PrepareScope& scope);

asio::awaitable<Result<uint64_t, RequestError>> cancel_subtitle_requests(storage::Storage storage,
                                                                         PrepareScope scope,
                                                                         RequestSteps steps);

}  // namespace corvale::translation::requests
