#include "catalog/text_fold.h"

#include <string>

#include "catalog/document_match.h"
#include "text/unicode.h"

namespace corvale::catalog {

std::string fold_text(std::string_view utf8) { return text::to_lower_full(utf8); }

namespace {

void fold_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int n = sqlite3_value_bytes(argv[0]);
  if (p == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  std::string_view text(p, static_cast<size_t>(n));
  // Fast path: text without capitals (ASCII or not) folds to itself, and
  // most titles of a Japanese library are kana, kanji and lower-case
  // letters: the value is returned as it is, without ICU's mapping.
  if (text::lower_full_unchanged(text)) {
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT)
      sqlite3_result_value(ctx, argv[0]);
    else
      sqlite3_result_text(ctx, p, n, SQLITE_TRANSIENT);
    return;
  }
  std::string folded = fold_text(text);
  sqlite3_result_text64(ctx, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

Result<void, storage::StorageError> register_text_fold(sqlite3* db) {
  const std::string probe = "SELECT " + std::string(kTextFoldFunction) + "('')";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, probe.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_finalize(stmt);
    return {};
  }
  sqlite3_finalize(stmt);
  const std::string name(kTextFoldFunction);
  const int rc = sqlite3_create_function_v2(db, name.c_str(), 1,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                            nullptr, fold_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Err{storage::StorageError(storage::sqlite_failure(db, rc))};
  // The text search's test of a document comes with it (the fold is the
  // probe for both).
  return register_document_match(db);
}

}  // namespace corvale::catalog
