// The text search's test of one document against the full-text index, for
// statements that test item by item (a page, a seek's walk):
//
//   corvale_document_matches(phrase, document_id)
//
// is 1 when the search_fts row `document_id` matches the FTS5 query
// `phrase`, else 0: the same as `document_id IN (SELECT rowid FROM
// search_fts WHERE search_fts MATCH phrase)`. That IN list is built anew by
// every statement, a whole match of the index however few items the
// statement then reads; this function keeps the matching rowids of the
// last phrases a connection asked for under the index's state (its
// structure and totals records, which every commit that writes the index
// rewrites), so that the pages of a search read while the index stays as it
// was ask it once; what a write transaction reads is not kept. Within a
// statement the list is found once (SQLite keeps it beside the bound
// phrase).
//
// A NULL phrase or document id gives 0. An error of the index (a phrase that
// is not a valid query) fails the statement with its message.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

inline constexpr std::string_view kDocumentMatchFunction = "corvale_document_matches";

// At most this many phrases' lists, and this many rowids in all, are kept
// on each connection; a longer list is found for its statement alone.
inline constexpr size_t kDocumentMatchEntries = 4;
inline constexpr size_t kDocumentMatchRowids = 500'000;  // 8 bytes each

// Makes corvale_document_matches available on `db`, with a cache of its own
// that lives as long as the connection. Registering it again replaces the
// function and its cache.
Result<void, storage::StorageError> register_document_match(sqlite3* db);

}  // namespace corvale::catalog
