// The fetch queue: the catalogue table dlsite_queue, the product codes that
// wait for their store request. Its order is ascending queued_ms, then the
// insertion order (rowid); queueing a waiting code again keeps its place.
// A code leaves it when its outcome is stored (store_outcomes.h), when the
// store refusal records its error (pacing.h), or when the whole queue is
// emptied by a cancellation (Service::cancel).
//
//   auto read = store::head(storage);
//   Result<std::optional<QueueHead>, StorageError> head = co_await std::move(read);
#pragma once  // Map: docs/architecture.md#dlsite

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::dlsite {

// The head code and the queue's length, read by one statement.
struct QueueHead {
  std::string code;
  uint64_t length = 0;
  friend bool operator==(const QueueHead&, const QueueHead&) = default;
};

// Both reads on the connection given.
Result<std::optional<QueueHead>, storage::StorageError> read_queue_head(sqlite3* db);
Result<uint64_t, storage::StorageError> read_queue_len(sqlite3* db);

// Deletes every queued code, on the write connection of the transaction.
Result<void, storage::StorageError> empty_fetch_queue(sqlite3* db);

namespace store {

// The reads on a read lease of the blocking pool, labelled
// "corvale::dlsite::store::head" and "corvale::dlsite::store::queue_len".
// Storage failures come back unchanged.
asio::awaitable<Result<std::optional<QueueHead>, storage::StorageError>> head(
    storage::Storage storage);
asio::awaitable<Result<uint64_t, storage::StorageError>> queue_len(storage::Storage storage);

}  // namespace store
}  // namespace corvale::dlsite
