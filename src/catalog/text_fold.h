// The one case folding of the browsing searches. A text search compares a
// folded query with folded column values; both sides fold the same way:
// full Unicode lower-casing (root locale), so that a full-width "ＡＳＭＲ" in
// a title is found by "ａｓｍ". The SQL side is the function corvale_fold(x),
// which a read connection gets from register_text_fold.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

// The SQL name of the folding function, for the fragments that use it.
inline constexpr std::string_view kTextFoldFunction = "corvale_fold";

// The folded form of UTF-8 text (text::to_lower_full).
std::string fold_text(std::string_view utf8);

// Makes corvale_fold(x) available on `db` (deterministic, one argument; NULL
// gives NULL, a non-text value is folded as its text), with the text
// search's corvale_document_matches (catalog/document_match.h). Does nothing
// when the connection has them already, so it is safe on every lease.
Result<void, storage::StorageError> register_text_fold(sqlite3* db);

}  // namespace corvale::catalog
