// The vector table of the service's semantic configuration: the searchable
// copy of the catalogue's image embeddings of one space, derived from the
// `embedding` and `vector_outbox` tables and rebuildable from them.
//
// The table lives in the vector store in the service's vectors folder and is
// named "siglip_" + the configuration digest (the space id of its embedding
// and outbox rows), so each configuration has a table of its own and the
// tables of earlier configurations are kept as they are.
//
// open_vector_table(service): connects to the store anew (nothing is cached
// between calls) and returns the table with its store connection, owned by
// the caller:
//   - the folder must be valid UTF-8 ("unsupported index path"; the store
//     is not touched);
//   - a listed table is opened; a listed table that still carries the refill
//     mark gets the space reset and then loses the mark;
//   - otherwise the table is created empty, marked for refill, the outbox of
//     its space is reset in one catalogue write (50 ms budget), and the mark
//     is cleared. A failed reset returns the storage error's text and leaves
//     the table with its mark, so the next open resets the space again.
// Store failures come back as the store's display text, unchanged.
//
// embedding_batch(rows): the rows as one batch for the store's merge, in
// input order; a row whose vector is not 768 finite floats is the store's
// batch error text.
#pragma once  // Map: docs/architecture.md#semantic_service

#include <asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "semantic/vecstore/vecstore.h"
#include "worker/semantic_client/semantic_service.h"

namespace corvale::semantic_service {

inline constexpr std::string_view kUnsupportedIndexPath = "unsupported index path";
inline constexpr std::string_view kVectorTablePrefix = "siglip_";

// The table of one store connection; `table` borrows `store`'s connection,
// which moves with the pair.
struct VectorTable {
  semantic::vecstore::Store store;
  semantic::vecstore::Table table;
};

using EmbeddingBatch = std::vector<semantic::vecstore::VectorRow>;

// "siglip_" + digest.
std::string vector_table_name(std::string_view digest);

Result<EmbeddingBatch, std::string> embedding_batch(std::vector<semantic::vecstore::VectorRow> rows);

asio::awaitable<Result<VectorTable, std::string>> open_vector_table(
    worker::SemanticService& service);

}  // namespace corvale::semantic_service
