// Duplicate marks of a media page listed under the `duplicates` filter: each
// row becomes "exact" (its primary file's full BLAKE3 digest and size match
// another media's present file; a shared sampled digest is not enough) or
// "near" and carries the smallest media id of its set
// of duplicates (exact groups of the whole library joined with the near
// groups) as `duplicate_group`.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "catalog/near_duplicates.h"
#include "records/browse_rows.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

// Fills `duplicate` and `duplicate_group` of the rows in place from the
// prepared sets; rows that are neither exact nor near duplicates stay
// unmarked. Without exact sets (a filter prepared without them), they are
// read on `db`. No query otherwise.
Result<void, storage::StorageError> mark_page_duplicates(sqlite3* db,
                                                         std::vector<records::MediaRow>& rows,
                                                         const catalog::DuplicateSets& sets);

}  // namespace corvale::catalog
