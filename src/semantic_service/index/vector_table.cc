#include "semantic_service/index/vector_table.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "base/utf8.h"
#include "semantic/config/semantic_config.h"
#include "semantic_service/index/outbox.h"
#include "semantic_service/index/store_call.h"
#include "semantic_service/index/store_text.h"
#include "storage/awaited.h"

namespace corvale::semantic_service {

namespace vs = semantic::vecstore;

namespace {

// A table just opened or created, and whether its space still has to be
// reset (a new table, or one whose earlier reset never committed).
struct Opened {
  VectorTable handle;
  bool needs_refill = false;
};

Result<Opened, std::string> open_or_create(const std::string& folder, const std::string& name,
                                           std::int64_t now_ms) {
  vs::Store store = TRY(store_text(vs::Store::connect(folder)));
  const std::vector<std::string> names = TRY(store_text(store.table_names()));
  if (std::find(names.begin(), names.end(), name) != names.end()) {
    vs::Table table = TRY(store_text(store.open_table(name)));
    const bool marked = TRY(store_text(table.refill_mark())).has_value();
    return Opened{VectorTable{std::move(store), std::move(table)}, marked};
  }
  // The table is created with its refill mark in one store transaction, and
  // the mark stays until the reset of the space has committed: a table whose
  // reset failed, or whose process died before it, is found by its name later
  // and must still be refilled.
  vs::Table table = TRY(store_text(store.create_table(name, now_ms)));
  return Opened{VectorTable{std::move(store), std::move(table)}, true};
}

}  // namespace

std::string vector_table_name(std::string_view digest) {
  std::string name(kVectorTablePrefix);
  name += digest;
  return name;
}

Result<EmbeddingBatch, std::string> embedding_batch(std::vector<vs::VectorRow> rows) {
  for (const vs::VectorRow& row : rows) {
    if (row.vector.size() != vs::kDimension)
      return Err{"vector of embedding " + std::to_string(row.embedding_id) + " has " +
                 std::to_string(row.vector.size()) + " values, not " +
                 std::to_string(vs::kDimension)};
    if (!std::all_of(row.vector.begin(), row.vector.end(), [](float v) { return std::isfinite(v); }))
      return Err{"vector of embedding " + std::to_string(row.embedding_id) +
                 " has a value that is not finite"};
  }
  return rows;
}

asio::awaitable<Result<VectorTable, std::string>> open_vector_table(
    worker::SemanticService& service) {
  if (!is_well_formed_utf8(service.vectors_folder))
    co_return Err{std::string(kUnsupportedIndexPath)};
  const std::string space = semantic::semantic_config_digest(service.config);
  const std::string name = vector_table_name(space);
  auto opening = store_call([folder = service.vectors_folder, name,
                             now = std::max<std::int64_t>(0, service.clock->now_ms())] {
    return open_or_create(folder, name, now);
  });
  CO_TRY(Opened opened, co_await std::move(opening));
  if (!opened.needs_refill) co_return std::move(opened.handle);

  // One short transaction a stretch of the outbox, so that the writer is
  // never held for the whole history of a large space.
  std::int64_t after = 0;
  for (;;) {
    auto reset = storage::catalogue_write(
        service.storage,
        [space, after](sqlite3* db) { return reset_outbox_space(db, space, after); },
        kOutboxWriteBudget);
    auto stretch = co_await std::move(reset);
    if (!stretch.ok()) co_return Err{storage::to_string(stretch.error())};
    if (!*stretch) break;
    after = **stretch;
  }

  auto clearing = store_call([handle = std::move(opened.handle)]() mutable
                             -> Result<VectorTable, std::string> {
    TRY(store_text(handle.table.set_refill_mark(std::nullopt)));
    return std::move(handle);
  });
  co_return co_await std::move(clearing);
}

}  // namespace corvale::semantic_service
