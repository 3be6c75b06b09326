// What the catalogue knows about one work, as plain lists for the work's
// translation hints: the user's glossary pairs for a target, the credited
// names, the names that prime speech recognition, and the work's titles and
// file names. Every loader reads on a connection the caller has leased;
// nothing is written. The tables `glossary_term` and `dlsite_work` may be
// absent: their steps are then skipped. Any other failing query ends the
// load with its storage error (no partial list).
//
//   auto pairs = TRY(load_glossary_pairs(db, work, "ko"));
//   CreditNames names = TRY(load_credit_names(db, work));
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "storage/storage_error.h"
#include "translation/glossary/credit_names.h"

namespace corvale::translation {

// (source, target): trimmed, non-empty, never equal.
using GlossaryPair = std::pair<std::string, std::string>;

// Whether `table` exists; any failure reads as no.
bool table_exists(sqlite3* db, std::string_view table);

// Column 0 of every row of `sql`, which takes exactly one parameter (?1 =
// the work id); a statement with another parameter count fails.
Result<std::vector<std::string>, storage::StorageError> query_texts(sqlite3* db,
                                                                    std::string_view sql,
                                                                    int64_t work_id);

// At most 256 glossary rows for `target`: the work's own terms before its
// circle's before global ones, lowest id first; the first pair of a source
// wins.
Result<std::vector<GlossaryPair>, storage::StorageError> load_glossary_pairs(
    sqlite3* db, int64_t work_id, std::string_view target);

// Characters (credits, then role markers in accepted evidence details),
// voices (the store's voice actors, credits, accepted evidence) and circles
// (the store's circle, the work's organization, accepted evidence).
Result<CreditNames, storage::StorageError> load_credit_names(sqlite3* db, int64_t work_id);

// The work's own glossary sources (not those seeded from credits), cleaned.
Result<NameList, storage::StorageError> load_hint_glossary_names(sqlite3* db, int64_t work_id);

// The work's title, the store's title, up to 40 track titles and the file
// names (with extensions) of up to 4 present files.
Result<std::vector<std::string>, storage::StorageError> load_work_texts(sqlite3* db,
                                                                        int64_t work_id);

}  // namespace corvale::translation
