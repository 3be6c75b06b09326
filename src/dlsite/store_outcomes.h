// Storing fetch outcomes: every product code the store was asked about gets
// one dlsite_work row, 'ok' with its facts, 'not_found' when the store had
// nothing for it, or 'error' when fetching it failed for good; each write
// also deletes the code from dlsite_queue in the same transaction, so a code
// leaves the queue exactly when its outcome is stored.
//
//   auto write = store_ok_transaction(storage, product, now_ms, clock);
//   Result<bool, StorageError> changed = co_await std::move(write);
//
// What a write does to an existing row of the code:
//   - 'ok': every column replaced, so facts the new answer lacks become NULL
//     or '[]'; when the code belongs to a work its facts are applied in the
//     same transaction (store_facts.h), and a failing apply leaves the
//     earlier row and the queue row;
//   - 'not_found': state, work_id and fetched_ms replaced, the facts kept;
//   - 'error': only an 'error' row moves (work_id, fetched_ms): an error
//     never hides facts or a verdict the store gave earlier.
// The row's work is work_of_store_code, read in the same transaction.
//
// The JSON columns are compact with non-ASCII characters as they are. Store
// texts reach SQL only as bound parameters.
#pragma once  // Map: docs/architecture.md#dlsite

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "dlsite/product.h"
#include "dlsite/store_facts.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::dlsite {

// The setting that lets store genres become evidence and be stored.
inline constexpr std::string_view kGenresSetting = "dlsite.genres";

// The work that carries the product code (compared exactly): the work whose
// rj_code it is, else the work whose product code it is, else none.
Result<std::optional<int64_t>, storage::StorageError> work_of_store_code(sqlite3* db,
                                                                         std::string_view code);

// Stores the product as the code's 'ok' row (genres only when
// `genres_enabled`, else '[]'), deletes the code from the queue and, when a
// work carries the code, applies the facts to it. The apply's answer, or
// nothing changed for a code without a work.
Result<StoreApply, storage::StorageError> store_product_ok(sqlite3* db,
                                                           const DlsiteProduct& product,
                                                           bool genres_enabled, int64_t fetched_ms,
                                                           const Clock& clock);

// The code's 'not_found' row; the facts of an earlier 'ok' row stay.
Result<void, storage::StorageError> store_product_not_found(sqlite3* db, std::string_view code,
                                                            int64_t fetched_ms);

// The code's 'error' row; an 'ok' or 'not_found' row is left as it is. The
// queue row goes in every case.
Result<void, storage::StorageError> store_product_error(sqlite3* db, std::string_view code,
                                                        int64_t fetched_ms);

// The three writes, each one write transaction awaited on the blocking
// pool. The 'ok' write has 500 ms (the apply runs inside it) and reads the
// genres setting (missing or unreadable: off); it answers whether the
// catalogue changed and raises the tag generation after the commit when the
// apply created a tag. `clock` stamps the evidence the apply writes. The
// other two have 50 ms.
asio::awaitable<Result<bool, storage::StorageError>> store_ok_transaction(
    storage::Storage storage, DlsiteProduct product, int64_t fetched_ms,
    std::shared_ptr<const Clock> clock);
asio::awaitable<Result<void, storage::StorageError>> store_not_found_transaction(
    storage::Storage storage, std::string code, int64_t fetched_ms);
asio::awaitable<Result<void, storage::StorageError>> store_error_transaction(
    storage::Storage storage, std::string code, int64_t fetched_ms);

}  // namespace corvale::dlsite
