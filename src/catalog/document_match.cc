#include "catalog/document_match.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvale::catalog {
namespace {

// One phrase's matching rowids, ascending, under one state of the index.
struct Matches {
  std::string phrase;
  std::string state;
  std::vector<int64_t> rowids;
};
using MatchesPtr = std::shared_ptr<const Matches>;

// A connection's kept lists, the most recently used last.
struct MatchCache {
  std::mutex mutex;
  std::vector<MatchesPtr> entries;
};

// Runs `sql` on `db` (inside the caller's statement: the same read
// transaction) and hands each row to `row`; false, with the connection's
// message in `error`, when it fails.
template <typename Row>
bool each_row(sqlite3* db, const char* sql, std::optional<std::string_view> bound, Row row,
              std::string& error) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK && bound)
    rc = sqlite3_bind_text(stmt, 1, bound->data(), static_cast<int>(bound->size()), SQLITE_STATIC);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) row(stmt);
  }
  if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

// The index's state: its totals record (rows and tokens) and its structure
// record (every segment, and a count of segments ever written). A commit
// that writes the index writes a new segment and so rewrites both, and the
// count only grows (a rebuild of the index, which this program never runs,
// starts it again); the segments themselves are never changed once written.
bool index_state(sqlite3* db, std::string& state, std::string& error) {
  state.clear();
  return each_row(
      db, "SELECT id, block FROM search_fts_data WHERE id IN (1,10) ORDER BY id", std::nullopt,
      [&](sqlite3_stmt* stmt) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 1));
        const int size = sqlite3_column_bytes(stmt, 1);
        state += std::to_string(sqlite3_column_int64(stmt, 0)) + ":" + std::to_string(size) + ":";
        if (bytes) state.append(bytes, static_cast<size_t>(size));
      },
      error);
}

// The phrase's list under the index's present state: a kept one, or one
// read from the index (and kept when it is short enough). Within a write
// transaction the list is read from the index, neither taken from the kept
// ones nor kept: the transaction's records may yet be rolled back, and the
// next transaction bring them to the same bytes with other documents.
MatchesPtr find_matches(sqlite3* db, MatchCache& cache, std::string_view phrase,
                        std::string& error) {
  const bool writing = sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE;
  std::string state;
  if (!writing && !index_state(db, state, error)) return nullptr;
  if (!writing) {
    std::lock_guard lock(cache.mutex);
    auto it = std::find_if(cache.entries.begin(), cache.entries.end(), [&](const MatchesPtr& e) {
      return e->phrase == phrase && e->state == state;
    });
    if (it != cache.entries.end()) {
      MatchesPtr found = *it;
      cache.entries.erase(it);
      cache.entries.push_back(found);
      return found;
    }
  }
  auto matches = std::make_shared<Matches>();
  matches->phrase = std::string(phrase);
  matches->state = std::move(state);
  if (!each_row(
          db, "SELECT rowid FROM search_fts WHERE search_fts MATCH ?1", phrase,
          [&](sqlite3_stmt* stmt) { matches->rowids.push_back(sqlite3_column_int64(stmt, 0)); },
          error))
    return nullptr;
  std::sort(matches->rowids.begin(), matches->rowids.end());
  MatchesPtr found = std::move(matches);
  if (!writing && found->rowids.size() <= kDocumentMatchRowids) {
    std::lock_guard lock(cache.mutex);
    // The lists of the same phrase under older states are of no more use.
    std::erase_if(cache.entries, [&](const MatchesPtr& e) { return e->phrase == phrase; });
    cache.entries.push_back(found);
    size_t total = 0;
    for (const MatchesPtr& e : cache.entries) total += e->rowids.size();
    while (cache.entries.size() > kDocumentMatchEntries || total > kDocumentMatchRowids) {
      total -= cache.entries.front()->rowids.size();
      cache.entries.erase(cache.entries.begin());
    }
  }
  return found;
}

void document_matches_sql(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  // The phrase is the same for the whole statement (a bound value): its
  // list is kept beside it after the first call.
  auto* kept = static_cast<MatchesPtr*>(sqlite3_get_auxdata(ctx, 0));
  MatchesPtr local;
  if (!kept) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string_view phrase(text ? text : "",
                                  static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    std::string error;
    local = find_matches(sqlite3_context_db_handle(ctx),
                         *static_cast<MatchCache*>(sqlite3_user_data(ctx)), phrase, error);
    if (!local) {
      sqlite3_result_error(ctx, error.c_str(), -1);
      return;
    }
    sqlite3_set_auxdata(ctx, 0, new MatchesPtr(local),
                        [](void* p) { delete static_cast<MatchesPtr*>(p); });
  }
  const Matches& matches = kept ? **kept : *local;
  sqlite3_result_int(ctx, std::binary_search(matches.rowids.begin(), matches.rowids.end(),
                                             sqlite3_value_int64(argv[1]))
                              ? 1
                              : 0);
}

}  // namespace

Result<void, storage::StorageError> register_document_match(sqlite3* db) {
  const std::string name(kDocumentMatchFunction);
  const int rc = sqlite3_create_function_v2(db, name.c_str(), 2, SQLITE_UTF8, new MatchCache(),
                                            document_matches_sql, nullptr, nullptr,
                                            [](void* p) { delete static_cast<MatchCache*>(p); });
  if (rc != SQLITE_OK) return Err{storage::StorageError(storage::sqlite_failure(db, rc))};
  return {};
}

}  // namespace corvale::catalog
