// The two counting reads of the subtitle panel: subtitle_summary (how far
// the tracks of a scope have come, in one statement) and
// track_subtitle_states (the state of every track of one work, in one
// statement). Both only read.
//
//   auto summary = co_await subtitle_summary(storage, scope);   // or "INVALID_WORKS"
//   auto states = co_await track_subtitle_states(storage, work_id);
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/command_request.h"
#include "storage/storage.h"
#include "translation/requests/queue_rows.h"
#include "translation/requests/subtitle_counts.h"
#include "translation/requests/subtitle_scope.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

// The rows as the interface reads them: [id,state,done,total] arrays.
std::string track_states_json(const std::vector<requests::TrackStateRow>& rows);

// The command bodies, each one read of the queue module
// (translation/requests/subtitle_counts.h). A failure is its
// storage_error_code text; a bad work list "INVALID_WORKS" before any read.
asio::awaitable<Result<requests::SubtitleSummary, CommandError>> subtitle_summary(
    storage::Storage storage, requests::PrepareScope scope);
asio::awaitable<Result<std::vector<requests::TrackStateRow>, CommandError>> track_subtitle_states(
    storage::Storage storage, int64_t work_id);

}  // namespace corvale::commands::translation
