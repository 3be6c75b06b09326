// The undo of one removed queue row: restore_subtitle_request puts back the
// requests that a cancel of one work or one media item remembered
// (withdrawn_requests.h).
//
// The key is the work when work_id is given (it must be 1 or more; a
// media_id beside it is ignored), else the media item (media_id 1 or more);
// anything else is the Refusal "INVALID_WORKS". The remembered set is taken
// (a second undo finds nothing and answers 0). Each row whose item is still
// unrequested gets its old request time back with subtitle_wanted 1; the row
// that was the focus comes back as the focus (2) when nothing holds the
// focus now. Writes are chunks of 500 rows, each one 50 ms write transaction.
//
// After a restore of at least one row: the focus and its translate jobs'
// priority, both job syncs, the audio enqueue under a loaded digest (these
// failures dropped), the runner's change flag, then translation, media and
// translation wakes. A chunk that fails answers its storage error; the rows
// not yet written go back into the memory under their key, so the undo can
// be tried again.
//
//   uint64_t restored = TRY(co_await restore_subtitle_request(storage, 5, std::nullopt, steps));
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/result.h"
#include "storage/storage.h"
#include "translation/requests/request_steps.h"

namespace corvale::translation::requests {

// Rows one restore transaction writes at most.
inline constexpr size_t kRestoreChunkRows = 500;

asio::awaitable<Result<uint64_t, RequestError>> restore_subtitle_request(
    storage::Storage storage, std::optional<int64_t> work_id, std::optional<int64_t> media_id,
    RequestSteps steps);

}  // namespace corvale::translation::requests
