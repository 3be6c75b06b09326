// Withdrawing the subtitle requests of works about to be hidden.
//
// Hiding a work first withdraws the subtitle requests of its media, so that
// no translation or speech-recognition work is started for them while the
// hiding runs. The subtitle queue's own withdrawal (with job reconciliation
// and wake-ups) plugs in as a CancelSubtitleRequests; until it exists,
// clear_subtitle_wanted is the default: it clears `subtitle_wanted` of the
// works' media, and their jobs go with the file rows when the works are
// purged.
//
//   auto done = co_await clear_subtitle_wanted(storage, {12, 40});
//   if (!done) co_return Err{done.error()};   // "STORAGE_ERROR: ..."
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"

namespace corvale::commands {

// Rows cleared by one write transaction of clear_subtitle_wanted.
inline constexpr int64_t kWithdrawalPass = 500;

// Withdraws the requests of every media item of `work_ids` (checked ids);
// nothing or the command error text.
using CancelSubtitleRequests = std::function<asio::awaitable<Result<void, std::string>>(
    storage::Storage storage, std::vector<int64_t> work_ids)>;

// Sets `subtitle_wanted` to 0 on the works' media that have it set, in
// passes of at most 500 rows, until a pass changes fewer.
asio::awaitable<Result<void, std::string>> clear_subtitle_wanted(storage::Storage storage,
                                                                 std::vector<int64_t> work_ids);

}  // namespace corvale::commands
