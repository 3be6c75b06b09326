// Semantic search: the media items whose image vectors lie nearest to the
// text vector of a query, and the rows the scene search shows for them.
//
// search(service, query): the media ids of the nearest images, best first,
// without repeats, at most 128; or the SearchFailure of the step that failed.
//   1. embed() turns the query, unchanged, into a Text vector; the index
//      lock is not held while the model works, and embed's error text ends
//      the search (Model);
//   2. takes the service's index lock (first come, first served, shared with
//      sync) and holds it to the end, across the catalogue mapping, so no
//      sync changes the table while a search reads it;
//   3. open_vector_table, then one sync_locked pass: a pass that read a full
//      batch of 256 outbox rows ends the search with Busy
//      (its rows stay applied, so repeated searches work a backlog off);
//   4. the nearest-neighbour query: 128 rows, 16 partitions as both minimum
//      and maximum, rows no partition holds searched too; the whole result
//      is collected before it is read. Each result batch must have an
//      `embedding_id` column ("index id missing") of 64-bit integers ("index
//      id type");
//   5. on the catalogue's blocking pool, on one read lease labelled
//      corvale::semantic::Service::search, each id in order runs the mapping
//      statement (kMappingSql, prepared anew each id, ?1 the id, ?2 the
//      configuration digest): an embedding of another space, of an inactive
//      run or of a file revision other than the run's gives no row and is
//      skipped; a media id already in the result (a second file of one item)
//      is dropped, so an item keeps its better rank.
// Texts of the open, the pass and the store are the text of Index,
// unchanged; a storage failure of the mapping is Catalogue with its
// StorageError (a failed blocking task among them).
//
// run_search(service, query, nearest) is search() with the nearest-
// neighbour call given: the seam for tests of the result checks.
//
// scene_search(pool, ids_json): blocking; the scene rows of the media ids of
// `ids_json` (a JSON array of integers, bound as ?1 of kSceneRowsSql) in the
// order of the list: an id without a media item gives no row, a repeated id
// one row at its first place. `cover_id` is a media item of the same work
// with the role 'cover' whose primary file is present (any one of them),
// null without a work. One read lease labelled corvale::semantic::scene_search.
#pragma once  // Map: docs/architecture.md#semantic_service

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "semantic/vecstore/vecstore.h"
#include "storage/read_pool.h"
#include "storage/storage_error.h"
#include "worker/semantic_client/semantic_service.h"

namespace corvale::semantic_service {

inline constexpr std::string_view kSearchIndexBusy = "search_index_busy";

// Why a search failed: the step, and that step's own words. The display
// text (search_failure_text) is the words; Busy shows kSearchIndexBusy.
struct SearchFailure {
  enum class Step {
    Model,      // the model process (embed's error text)
    Index,      // the vector table: its open, the sync pass, the query, its batches
    Busy,       // the sync pass read a full batch
    Catalogue,  // mapping the embeddings to media items
  };
  Step step;
  std::string text;
  std::optional<storage::StorageError> storage;  // Catalogue only
};

std::string search_failure_text(const SearchFailure& failure);
inline constexpr std::string_view kIndexIdMissing = "index id missing";
inline constexpr std::string_view kIndexIdType = "index id type";
inline constexpr std::size_t kSearchLimit = 128;
inline constexpr int kSearchPartitions = 16;

inline constexpr std::string_view kMappingSql =
    "SELECT f.media_id FROM embedding e JOIN analysis_run r ON r.id=e.run_id AND r.active=1 "
    "JOIN file_entry f ON f.id=r.file_id AND f.revision=r.file_revision "
    "WHERE e.id=?1 AND e.space_id=?2";

// The cover subquery walks from the work's media (media_work) to their files:
// with a plain JOIN SQLite, having no table statistics, led with the listed
// files' index (file_listed) and read every present primary file for each
// row, about 1.8 s for 100 rows of a 100,000-file catalogue instead of a few
// milliseconds. CROSS JOIN only fixes that order; the rows are the same.
inline constexpr std::string_view kSceneRowsSql =
    "SELECT m.id, m.work_id, (SELECT w.title FROM work w WHERE w.id=m.work_id), m.title,\n"
    "(SELECT cm.id FROM media_item cm CROSS JOIN file_entry cf ON cf.media_id=cm.id AND "
    "cf.is_primary=1 AND cf.state='present' WHERE cm.work_id=m.work_id AND cm.role='cover' "
    "LIMIT 1)\n"
    "FROM media_item m WHERE m.id IN (SELECT value FROM json_each(?1))\n"
    "ORDER BY (SELECT CAST(key AS INTEGER) FROM json_each(?1) WHERE value=m.id LIMIT 1)";

// The nearest-neighbour settings of a search.
semantic::vecstore::QueryOptions search_query_options();

// One column of a result batch of the nearest-neighbour query, by name.
struct ResultColumn {
  std::string name;
  std::variant<std::vector<std::int64_t>, std::vector<float>> values;
};
using ResultBatch = std::vector<ResultColumn>;

// The store's batches as named columns: embedding_id, media_id, _distance.
std::vector<ResultBatch> result_batches(const std::vector<semantic::vecstore::NeighbourBatch>& batches);

// The embedding ids of the batches, in batch and row order.
Result<std::vector<std::int64_t>, std::string> read_embedding_ids(
    const std::vector<ResultBatch>& batches);

// The media ids of `embedding_ids` in `space`, in order, without repeats.
Result<std::vector<std::int64_t>, storage::StorageError> map_embeddings(
    const std::shared_ptr<storage::ReadPool>& pool, std::span<const std::int64_t> embedding_ids,
    std::string_view space_id);

using NearestCall = std::function<Result<std::vector<ResultBatch>, std::string>(
    semantic::vecstore::Table&, std::span<const float>, const semantic::vecstore::QueryOptions&)>;

asio::awaitable<Result<std::vector<std::int64_t>, SearchFailure>> run_search(
    worker::SemanticService& service, std::string query, NearestCall nearest);

asio::awaitable<Result<std::vector<std::int64_t>, SearchFailure>> search(
    worker::SemanticService& service, std::string query);

struct SceneSearchRow {
  std::int64_t media_id = 0;
  std::optional<std::int64_t> work_id;
  std::optional<std::string> work_title;
  std::optional<std::int64_t> cover_id;
  std::string media_title;
  friend bool operator==(const SceneSearchRow&, const SceneSearchRow&) = default;
};
CORVALE_JSON_RECORD(SceneSearchRow, "SceneSearchRow", CORVALE_FIELD(media_id),
                    CORVALE_FIELD(work_id), CORVALE_FIELD(work_title), CORVALE_FIELD(cover_id),
                    CORVALE_FIELD(media_title));

Result<std::vector<SceneSearchRow>, storage::StorageError> scene_search(
    const std::shared_ptr<storage::ReadPool>& pool, const std::string& ids_json);

}  // namespace corvale::semantic_service
