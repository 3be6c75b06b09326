#include "semantic_service/index/sync.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <bit>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "resources_budget/awaited_permit.h"
#include "semantic/config/semantic_config.h"
#include "semantic_service/index/outbox.h"
#include "semantic_service/index/store_call.h"
#include "semantic_service/index/store_text.h"
#include "semantic_service/index/table_calls.h"
#include "semantic_service/index/vector_table.h"
#include "storage/awaited.h"

namespace corvale::semantic_service {

namespace rb = resources_budget;
namespace vs = semantic::vecstore;

namespace {

// 3072 bytes: 768 little-endian 32-bit floats.
std::vector<float> decode_vector(const storage::Blob& bytes) {
  std::vector<float> values(vs::kDimension);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint8_t* b = bytes.data() + 4 * i;
    const std::uint32_t bits = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                               std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    values[i] = std::bit_cast<float>(bits);
  }
  return values;
}

}  // namespace

vs::IvfOptions search_index_options() {
  vs::IvfOptions options;
  options.partitions = 128;
  options.sample_per_partition = 64;
  options.iterations = 20;
  options.replace = true;
  return options;
}

Result<void, std::string> StoreCalls::merge(std::span<const vs::VectorRow> rows) {
  return store_text(table_.merge(rows));
}

Result<void, std::string> StoreCalls::remove(std::span<const std::int64_t> ids) {
  TRY(store_text(table_.remove(ids)));
  return {};
}

Result<std::int64_t, std::string> StoreCalls::count_rows() { return store_text(table_.count_rows()); }

Result<std::size_t, std::string> StoreCalls::index_count() {
  return TRY(store_text(table_.list_indices())).size();
}

Result<void, std::string> StoreCalls::create_index(const vs::IvfOptions& options) {
  return store_text(table_.create_index(options));
}

asio::awaitable<Result<bool, std::string>> run_sync_pass(worker::SemanticService& service,
                                                         TableCalls& calls) {
  const std::string space = semantic::semantic_config_digest(service.config);
  auto reading = storage::catalogue_task(
      service.storage, [space](const std::shared_ptr<storage::ReadPool>& pool) {
        return read_pending_outbox(pool, space, kOutboxBatchLimit);
      });
  auto read = co_await std::move(reading);
  if (!read.ok()) co_return Err{storage::to_string(read.error())};
  const std::vector<PendingOutboxRow> rows = std::move(read).value();
  // Counted before merging: 256 rows of fewer ids still mean more may wait.
  const bool more = rows.size() == static_cast<std::size_t>(kOutboxBatchLimit);
  if (rows.empty()) co_return false;

  // Every row read is marked, also those a later row of the same id
  // superseded; what happens to an id follows from its latest row alone.
  std::vector<std::int64_t> applied;
  applied.reserve(rows.size());
  std::map<std::int64_t, const PendingOutboxRow*> latest;
  for (const PendingOutboxRow& row : rows) {
    applied.push_back(row.seq);
    latest[row.embedding_id] = &row;
  }

  std::vector<vs::VectorRow> upserts;
  std::vector<std::int64_t> removals;  // ascending, as the map is
  for (const auto& [id, row] : latest) {
    if (row->vector && row->media_id) {
      if (row->vector->size() != vs::kVectorBytes) co_return Err{std::string(kInvalidStoredLength)};
      auto unit = semantic::check_embedding(decode_vector(*row->vector));
      if (!unit.ok()) co_return Err{std::move(unit).error()};
      upserts.push_back(vs::VectorRow{id, *row->media_id, std::move(unit).value()});
    } else {
      removals.push_back(id);
    }
  }

  // Merge, then delete, then mark: a row is marked applied only once the
  // table holds its effect. A pass that fails before the mark is repeated by
  // the next one, which gives the same table.
  if (!upserts.empty()) {
    CO_TRY(EmbeddingBatch batch, embedding_batch(std::move(upserts)));
    auto merging = store_call([&calls, &batch] { return calls.merge(batch); });
    CO_TRY(co_await std::move(merging));
  }
  if (!removals.empty()) {
    auto removing = store_call([&calls, &removals] { return calls.remove(removals); });
    CO_TRY(co_await std::move(removing));
  }
  auto marking = storage::catalogue_write(
      service.storage,
      [applied = std::move(applied), clock = service.clock](sqlite3* db) {
        return mark_outbox_applied(db, applied, *clock);
      },
      kOutboxWriteBudget);
  auto marked = co_await std::move(marking);
  if (!marked.ok()) co_return Err{storage::to_string(marked.error())};
  co_return more;
}

asio::awaitable<Result<void, std::string>> run_index_step(TableCalls& calls) {
  auto counting = store_call([&calls] { return calls.count_rows(); });
  CO_TRY(const std::int64_t rows, co_await std::move(counting));
  if (rows < kIndexThreshold) co_return Result<void, std::string>{};
  auto listing = store_call([&calls] { return calls.index_count(); });
  CO_TRY(const std::size_t indices, co_await std::move(listing));
  if (indices > 0) co_return Result<void, std::string>{};
  auto building = store_call([&calls] { return calls.create_index(search_index_options()); });
  co_return co_await std::move(building);
}

asio::awaitable<Result<bool, std::string>> sync_locked(worker::SemanticService& service,
                                                       vs::Table& table) {
  StoreCalls calls(table);
  auto pass = run_sync_pass(service, calls);
  co_return co_await std::move(pass);
}

asio::awaitable<Result<void, std::string>> run_sync(worker::SemanticService& service,
                                                    WrapTable wrap) {
  // The permit comes first, so that a call waiting out a foreground hold
  // keeps no search waiting on the index lock. Both are held to the end.
  auto budget = rb::wait_for_budget_awaited(*service.budget);
  rb::BudgetPermit permit = co_await std::move(budget);
  auto locking = service.index_lock.acquire();
  runtime::SemaphorePermit lock = co_await std::move(locking);

  auto opening = open_vector_table(service);
  CO_TRY(VectorTable handle, co_await std::move(opening));
  const std::unique_ptr<TableCalls> calls = wrap(handle.table);
  auto pass = run_sync_pass(service, *calls);
  CO_TRY(const bool more, co_await std::move(pass));
  // A backlog first drains, one batch a call; only then is the index due.
  if (more) co_return Result<void, std::string>{};
  auto index = run_index_step(*calls);
  co_return co_await std::move(index);
}

asio::awaitable<Result<void, std::string>> sync(worker::SemanticService& service) {
  auto run = run_sync(service, [](vs::Table& table) -> std::unique_ptr<TableCalls> {
    return std::make_unique<StoreCalls>(table);
  });
  co_return co_await std::move(run);
}

}  // namespace corvale::semantic_service
