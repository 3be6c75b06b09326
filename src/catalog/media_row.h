// The media row every browsing command returns: its one select list
// (MEDIA_ROW_COLUMNS, over `media_item` aliased `m`), the strict row reader
// and the tag attachment that fills the tags of a list of rows in one query.
//
//   auto stmt = TRY(Statement::prepare_bound(db, "SELECT " + std::string(MEDIA_ROW_COLUMNS) +
//                                                " FROM media_item m WHERE m.id=?1", {id}));
//   std::vector<MediaRow> rows = TRY(collect_media_rows(stmt));
//   TRY(attach_media_tags(db, rows, 3));
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/error.h"
#include "records/browse_rows.h"
#include "storage/statement.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

// The 14 columns a MediaRow is read from, in read_media_row's order.
extern const std::string_view MEDIA_ROW_COLUMNS;

// The current row of a statement selecting MEDIA_ROW_COLUMNS (from column 0)
// as a MediaRow with no tags and no duplicate marks; the first column of a
// wrong storage class is the error.
Result<records::MediaRow, storage::StorageError> read_media_row(const storage::Statement& stmt);

// Steps the statement to its end, reading every row with read_media_row;
// the first error ends the collection (never a partial list).
Result<std::vector<records::MediaRow>, storage::StorageError> collect_media_rows(
    storage::Statement& stmt);

// Appends to each row its effective tags (rating and meta tags of the image
// tagger hidden), most confident first, ties by tag id, at most
// `max_per_row` a row. One query for the whole list; none for an empty one.
Result<void, storage::StorageError> attach_media_tags(sqlite3* db,
                                                      std::vector<records::MediaRow>& rows,
                                                      size_t max_per_row);

}  // namespace corvale::catalog
