// Placing the subtitle requests of one media item, one root or the whole
// library: the request statement over a scope's media filter and its write
// body, which requests at most 500 items a run.
//
//   auto changed = TRY(write_subtitle_requests(db, filter.sql, filter.params, now, std::nullopt));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::translation::requests {

// The request statement for a filter of `filter_params` parameters (?1..?n):
// the request time is ?n+1, the bulk stamp to move is ?n+2.
std::string subtitle_requests_sql(size_t filter_params, std::string_view filter_sql);

// Write body: one statement requesting at most 500 unrequested audio and
// video items of the filter (and those requested at `restamp`, when given)
// at `time`. Gives the rows changed.
Result<uint64_t, storage::StorageError> write_subtitle_requests(
    sqlite3* db, const std::string& filter_sql, std::span<const int64_t> filter_params,
    int64_t time, std::optional<int64_t> restamp);

}  // namespace corvale::translation::requests
