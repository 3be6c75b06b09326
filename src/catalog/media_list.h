// Media list paging: list_media reads one page of a filtered media list with
// the cursors of its neighbours, seek_media turns an absolute position into
// the cursor that opens a page there.
//
// Keyset lists are ordered newest first by (created_ms, id) and paged by key,
// never by offset. The first page fixes the snapshot bound (the pair of the
// newest row); every cursor carries it, so rows added later stay out of the
// list's pages, count and positions. Cursors carry the filter digest and are
// refused under another filter. A filter with `semantic_ids` lists the
// matching items in the order of those ids (at most 128) and pages them by
// position.
//
// The *_db functions lease a read connection in a blocking task; the
// read_* / find_* functions are the same reads over a connection the caller
// holds.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "catalog/media_filter_sql.h"
#include "catalog/near_duplicates.h"
#include "catalog/list_counts.h"
#include "records/browse_rows.h"
#include "records/media_filter.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

inline constexpr uint32_t kMaxPageLimit = 128;
inline constexpr uint64_t kMaxSeekIndex = 10'000'000;

struct MediaPage {
  std::vector<records::MediaRow> items;
  uint64_t total = 0;
  uint64_t start_index = 0;
  std::optional<records::Cursor> next_cursor;
  std::optional<records::Cursor> prev_cursor;
  records::Cursor snapshot;
  friend bool operator==(const MediaPage&, const MediaPage&) = default;
};

// {"items":[...],"total":..,"start_index":..,"next_cursor":..,"prev_cursor":..,"snapshot":{..}}
std::string write_media_page(const MediaPage& page);

// "INVALID_LIMIT" unless 1 <= limit <= 128.
Result<void, storage::StorageError> check_page_limit(uint32_t limit);

// The filter's SQL for a listing with `cursor`: the filter's errors, then
// "INVALID_CURSOR" for a cursor of another filter, a direction other than
// "next"/"previous" or an index of 2^63 or more.
Result<catalog::FilterSql, storage::StorageError> media_list_filter(
    const records::MediaFilter& filter, const catalog::DuplicateSets& dups,
    const std::optional<records::Cursor>& cursor);

// The filter's SQL for a seek: the filter's errors, then "INVALID_CURSOR"
// for a snapshot of another filter or an index above 10000000.
Result<catalog::FilterSql, storage::StorageError> seek_filter(const records::MediaFilter& filter,
                                                              const catalog::DuplicateSets& dups,
                                                              const records::Cursor& snapshot,
                                                              uint64_t index);

// The seek cursor of a semantic list from its whole first page (limit 128):
// "CURSOR_END" when `index` is its total or more.
Result<records::Cursor, storage::StorageError> semantic_seek_cursor(const MediaPage& whole,
                                                                    const records::Cursor& snapshot,
                                                                    uint64_t index);

// One page on the caller's connection, after the checks of list_media_db.
// Runs the semantic reader when the filter has `semantic_ids`, else the
// keyset reader. Tags (3 a row) are attached and, with `duplicates`, the
// rows are marked. With `token` (list_state, read before the read), the
// list's count is taken from, or kept in, the list counts
// (catalog/list_counts.h) instead of being counted for every page.
Result<MediaPage, storage::StorageError> read_media_page(
    sqlite3* db, const records::MediaFilter& filter, const catalog::FilterSql& sql,
    const catalog::DuplicateSets& dups, const std::optional<records::Cursor>& cursor,
    uint32_t limit, const std::optional<ListState>& token = std::nullopt);

// The whole list_media road: "INVALID_LIMIT" for a limit of 0 or above 128
// (before anything else), the duplicates preparation, the filter
// ("INVALID_FILTER"), "INVALID_CURSOR" for a cursor of another filter, a
// direction other than "next"/"previous" or an index of 2^63 or more; then
// the page, read on one leased connection.
Result<MediaPage, storage::StorageError> list_media_db(
    const storage::Storage& storage, const records::MediaFilter& filter,
    const std::optional<records::Cursor>& cursor, uint32_t limit,
    const catalog::NearDuplicateGrouper& grouper = {});

// The keyset position reader on the caller's connection: walks the list
// within the snapshot bound to row number `index` (counting from 1) and
// returns the "next" cursor made from it; "CURSOR_END" when the list is
// shorter. `index` must be at least 1. With `token` (list_state, read
// before the read) the walk leaves marks along the list and starts at the
// nearest one a walk left that still holds (catalog/list_positions.h).
Result<records::Cursor, storage::StorageError> find_seek_cursor(
    sqlite3* db, const catalog::FilterSql& sql, const records::Cursor& snapshot, uint64_t index,
    const std::optional<ListState>& token = std::nullopt);

// find_seek_cursor on a leased connection.
Result<records::Cursor, storage::StorageError> seek_media_db(const storage::Storage& storage,
                                                             const catalog::FilterSql& sql,
                                                             const records::Cursor& snapshot,
                                                             uint64_t index);

// The whole seek_media road: filter errors, "INVALID_CURSOR" for a snapshot
// of another filter or an index above 10000000, none for index 0, else the
// cursor that opens the page at `index` ("CURSOR_END" past the end).
Result<std::optional<records::Cursor>, storage::StorageError> seek_media(
    const storage::Storage& storage, const records::MediaFilter& filter,
    const records::Cursor& snapshot, uint64_t index,
    const catalog::NearDuplicateGrouper& grouper = {});

}  // namespace corvale::catalog
