// The next or previous item of a media list, for the media viewer: in the
// list's order (created_ms, id newest first) by one indexed step from the
// current item's position, or, for a scene-search list (`semantic_ids`), by
// position in that ranking. The current item need not match the filter.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "catalog/media_filter_sql.h"
#include "catalog/near_duplicates.h"
#include "records/browse_rows.h"
#include "records/media_filter.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

// The neighbour in list order on the caller's connection: delta 1 is the
// item with the greatest (created_ms, id) below the current one's, delta -1
// the smallest above it. No tags, no duplicate marks. None at either end or
// when `media_id` names no item.
Result<std::optional<records::MediaRow>, storage::StorageError> read_adjacent_media(
    sqlite3* db, const catalog::FilterSql& sql, int64_t media_id, int32_t delta);

// "INVALID_DIRECTION" unless delta is 1 or -1.
Result<void, storage::StorageError> check_direction(int32_t delta);

// The neighbour of `media_id` by position in a list that holds it; none at
// either end or when the list does not hold it.
std::optional<records::MediaRow> step_in_list(const std::vector<records::MediaRow>& items,
                                              int64_t media_id, int32_t delta);

// The command body: "INVALID_DIRECTION" for a delta other than 1 or -1
// (before any read), the filter's errors, then the neighbour or none.
Result<std::optional<records::MediaRow>, storage::StorageError> adjacent_media(
    const storage::Storage& storage, const records::MediaFilter& filter, int64_t media_id,
    int32_t delta, const catalog::NearDuplicateGrouper& grouper = {});

}  // namespace corvale::catalog
