/*
 * Answers a text query with media ids: the model encodes the text, the vector table is opened and
 * synced under the index lock, the nearest embeddings are fetched, and their ids are mapped to
 * media through the catalogue. Each failure carries the step it came from. run_search takes the
 * nearest-neighbour call as a parameter, and search supplies the one that asks the table.
 * scene_search stands apart: it reads display rows for a given list of ids.
 */
#include "semantic_service/search/search.h"

#include <algorithm>
#include <utility>

#include "semantic/config/semantic_config.h"
#include "semantic_service/index/store_call.h"
#include "semantic_service/index/store_text.h"
#include "semantic_service/index/sync.h"
#include "semantic_service/index/vector_table.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::semantic_service {

namespace vs = semantic::vecstore;
using storage::Statement;
using storage::StorageError;

namespace {

SearchFailure model_failure(std::string text) {
  return SearchFailure{SearchFailure::Step::Model, std::move(text), std::nullopt};
}

SearchFailure index_failure(std::string text) {
  return SearchFailure{SearchFailure::Step::Index, std::move(text), std::nullopt};
}

}  // namespace

// A Busy failure is created with an empty text, so its fixed wording is put in here.
std::string search_failure_text(const SearchFailure& failure) {
  if (failure.step == SearchFailure::Step::Busy) return std::string(kSearchIndexBusy);
  return failure.text;
}

vs::QueryOptions search_query_options() {
  vs::QueryOptions options;
  options.limit = kSearchLimit;
  // Minimum and maximum are the same number, so the count of partitions is fixed rather than a
  // range.
  options.min_partitions = kSearchPartitions;
  options.max_partitions = kSearchPartitions;
  return options;
}

// Batches and their rows keep the store's order. read_embedding_ids finds its column by the name
// given here, so the two must agree.
std::vector<ResultBatch> result_batches(const std::vector<vs::NeighbourBatch>& batches) {
  std::vector<ResultBatch> out;
  out.reserve(batches.size());
  for (const vs::NeighbourBatch& b : batches) {
    ResultBatch batch;
    batch.push_back(ResultColumn{"embedding_id", b.embedding_id});
    batch.push_back(ResultColumn{"media_id", b.media_id});
    batch.push_back(ResultColumn{"_distance", b.distance});
    out.push_back(std::move(batch));
  }
  return out;
}

Result<std::vector<std::int64_t>, std::string> read_embedding_ids(
    const std::vector<ResultBatch>& batches) {
  std::vector<std::int64_t> ids;
  for (const ResultBatch& batch : batches) {
    auto column = std::find_if(batch.begin(), batch.end(),
                               [](const ResultColumn& c) { return c.name == "embedding_id"; });
    // One batch without the column fails the whole read, whereas an empty list of batches gives an
    // empty list of ids.
    if (column == batch.end()) return Err{std::string(kIndexIdMissing)};
    const auto* values = std::get_if<std::vector<std::int64_t>>(&column->values);
    if (values == nullptr) return Err{std::string(kIndexIdType)};
    ids.insert(ids.end(), values->begin(), values->end());
  }
  return ids;
}

Result<std::vector<std::int64_t>, StorageError> map_embeddings(
    const std::shared_ptr<storage::ReadPool>& pool, std::span<const std::int64_t> embedding_ids,
    std::string_view space_id) {
  // One connection serves all the lookups. Declared before the statements, the lease is released
  // after they are gone.
  auto lease = TRY(storage::lease_read_connection(pool, "corvale::semantic::Service::search"));
  std::vector<std::int64_t> media;
  for (const std::int64_t id : embedding_ids) {
    auto st = TRY(Statement::prepare(lease.connection(), kMappingSql));
    st.bind(1, id).bind(2, space_id);
    // An id with no mapping row is skipped and is no error, so the answer can be shorter than the
    // list of ids.
    if (!TRY(st.step())) continue;
    // Several embeddings can lead to one media item, which keeps its first place: ids 7, 9, 12
    // with media 3, 5, 3 give 3, 5.
    const std::int64_t media_id = TRY(st.integer(0));
    // At most 128 ids: a linear scan is cheaper than a set.
    if (std::find(media.begin(), media.end(), media_id) == media.end()) media.push_back(media_id);
  }
  return media;
}

asio::awaitable<Result<std::vector<std::int64_t>, SearchFailure>> run_search(
    worker::SemanticService& service, std::string query, NearestCall nearest) {
  // The model works before the lock is taken, so a slow encoding keeps no
  // sync or other search waiting.
  auto embedding = worker::embed(service, worker::semantic_request::Text{std::move(query)});
  CO_TRY(const std::vector<float> vector, co_await std::move(embedding), model_failure);

  // The permit lives until the coroutine ends, so opening, sync, query and mapping all run under
  // the lock.
  auto locking = service.index_lock.acquire();
  runtime::SemaphorePermit lock = co_await std::move(locking);

  auto opening = open_vector_table(service);
  CO_TRY(VectorTable handle, co_await std::move(opening), index_failure);
  auto pass = sync_locked(service, handle.table);
  CO_TRY(const bool more, co_await std::move(pass), index_failure);
  // When one pass leaves more to do, the search ends here without querying, and the lock is
  // released instead of being held for further passes.
  if (more) co_return Err{SearchFailure{SearchFailure::Step::Busy, {}, std::nullopt}};

  // The captured references point into this frame, which stays in place until the call has been
  // awaited.
  auto querying = store_call([&nearest, &handle, &vector] {
    return nearest(handle.table, vector, search_query_options());
  });
  CO_TRY(const std::vector<ResultBatch> batches, co_await std::move(querying), index_failure);
  auto read_ids = read_embedding_ids(batches);
  if (!read_ids) co_return Err{index_failure(std::move(read_ids).error())};
  std::vector<std::int64_t> ids = std::move(read_ids).value();

  // The mapping is limited to the space of the current configuration; ids and space travel inside
  // the closure as values.
  const std::string space = semantic::semantic_config_digest(service.config);
  auto mapping = storage::catalogue_task(
      service.storage, [ids = std::move(ids), space](const std::shared_ptr<storage::ReadPool>& pool) {
        return map_embeddings(pool, ids, space);
      });
  auto media = co_await std::move(mapping);
  if (!media.ok()) {
    // The text is made first, because the next statement moves the error out of the result.
    std::string text = storage::to_string(media.error());
    co_return Err{SearchFailure{SearchFailure::Step::Catalogue, std::move(text),
                                std::move(media).error()}};
  }
  // The table handle and then the lock go as the frame ends.
  co_return std::move(media).value();
}

asio::awaitable<Result<std::vector<std::int64_t>, SearchFailure>> search(
    worker::SemanticService& service, std::string query) {
  auto run = run_search(service, std::move(query),
                        [](vs::Table& table, std::span<const float> vector,
                           const vs::QueryOptions& options)
                            -> Result<std::vector<ResultBatch>, std::string> {
                          // A store error leaves the lambda as text through TRY, and run_search
                          // then reports it as an Index failure.
                          return result_batches(TRY(store_text(table.nearest(vector, options))));
                        });
  co_return co_await std::move(run);
}

Result<std::vector<SceneSearchRow>, StorageError> scene_search(
    const std::shared_ptr<storage::ReadPool>& pool, const std::string& ids_json) {
  auto lease = TRY(storage::lease_read_connection(pool, "corvale::semantic::scene_search"));
  auto st = TRY(Statement::prepare(lease.connection(), kSceneRowsSql));
  // The whole id list is bound as one JSON text, so the statement stays the same for any number of
  // ids.
  st.bind(1, ids_json);
  return st.collect_rows([](Statement& s) -> Result<SceneSearchRow, StorageError> {
    // Columns are read by position, so kSceneRowsSql must keep this order. Work id, work title and
    // cover may be null.
    SceneSearchRow row;
    row.media_id = TRY(s.integer(0));
    row.work_id = TRY(s.optional_integer(1));
    row.work_title = TRY(s.optional_text(2));
    row.media_title = TRY(s.text(3));
    row.cover_id = TRY(s.optional_integer(4));
    return row;
  });
}

}  // namespace corvale::semantic_service
