// The vector outbox sync of the semantic service: brings the vector table of
// the service's configuration one batch closer to the catalogue.
//
// sync_locked(service, table): one pass over at most 256 pending outbox rows
// of the configuration's space: the embeddings that exist for an active run
// of their file's current revision are merged into `table` (keyed on
// embedding_id), every other id is deleted, then every row read is marked
// applied in one catalogue write. Returns `more`: true exactly when 256 rows
// were read. The caller holds the service's index lock and opened `table`
// with open_vector_table.
//
// sync(service): waits for a budget permit (wait_for_budget: not during a
// foreground hold), then takes the service's index lock, opens the table,
// runs one pass and, when the outbox is drained and the table holds at least
// 100,000 rows but no index, builds its inverted-file index (128 partitions,
// 64 training vectors a partition, 20 rounds) and waits for it. It keeps
// nothing between calls; a backlog drains one batch a call. Errors are the
// texts of the open, the pass or the store, unchanged.
//
// Order and failures. A pass merges before it deletes and marks last, so a
// row is marked applied only once the table holds its effect. A stored
// vector that is not 3072 bytes ("invalid stored embedding length") or that
// check_embedding refuses fails the pass before anything is written; a
// failed pass marks nothing, and the next pass applies the same rows again,
// which gives the same table. The store and catalogue reads run on blocking
// pools, never on a runtime thread (the seam is index/table_calls.h).
#pragma once  // Map: docs/architecture.md#semantic_service

#include <asio/awaitable.hpp>

#include <string>

#include "base/result.h"
#include "semantic/vecstore/vecstore.h"
#include "worker/semantic_client/semantic_service.h"

namespace corvale::semantic_service {

asio::awaitable<Result<bool, std::string>> sync_locked(worker::SemanticService& service,
                                                       semantic::vecstore::Table& table);

asio::awaitable<Result<void, std::string>> sync(worker::SemanticService& service);

}  // namespace corvale::semantic_service
