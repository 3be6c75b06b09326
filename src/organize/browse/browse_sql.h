// Statement runners shared by the browse queries, on a connection the
// caller holds: rows of (id, name, works) and single counts. Any failure to
// prepare, bind or step is the SQLite error; no partial list is returned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "organize/browse/browse_rows.h"
#include "storage/statement.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::organize::browse {

// Tags of the namespace ?1 with the number of distinct works of their
// accepted media items that have a present primary file and pass the
// all-ages condition; ordered by works descending, display name, id.
std::string field_tag_rows_sql();

// Every row of `sql` (columns: integer id, text name, integer works) with
// `params` bound as ?1..?n, in statement order.
Result<std::vector<NameCountRow>, storage::StorageError> name_count_rows(
    sqlite3* db, std::string_view sql, const storage::SqlParams& params = {});

// The integer in the first column of the next row of a bound statement.
Result<int64_t, storage::StorageError> single_count(storage::Statement& st);

// The integer in the first column of the one row of `sql`.
Result<int64_t, storage::StorageError> count_of(sqlite3* db, std::string_view sql,
                                                const storage::SqlParams& params = {});

}  // namespace corvale::organize::browse
