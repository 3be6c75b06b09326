// The vector table store: tables of image embeddings (embedding_id,
// media_id, 768-float vector) in one SQLite database of a folder of their
// own, with an inverted-file index for nearest-neighbour queries.
//
//   auto store = TRY(Store::connect(vectors_dir));          // creates the folder
//   auto names = TRY(store.table_names());                  // exactly as created
//   auto table = TRY(store.create_table("siglip_" + digest));  // or open_table
//   TRY(table.merge(rows));          // keyed on embedding_id, one transaction
//   TRY(table.remove(ids));          // one transaction; absent ids are no-ops
//   if (TRY(table.count_rows()) >= 100'000 && TRY(table.list_indices()).empty())
//     TRY(table.create_index(IvfOptions{}));
//   auto batches = TRY(table.nearest(query, QueryOptions{128, 16, 16}));
//
// Files. The folder holds one database, `vectors.sqlite` (WAL journal), on a
// connection of the store's own; the catalogue's connections never touch it.
// A Store is used from one thread at a time, and its Tables borrow its
// connection: a Table must not outlive its Store.
//
// Names. A table name is 1 to 128 characters of [a-z0-9_]; any other name is
// refused (InvalidName) before any SQL runs. Names reach SQL only as quoted
// identifiers; ids and vectors are always bound values. The catalog table
// `store_tables` lists the tables (name, dimension, creation time, refill
// mark); the rows of table N live in the SQLite table "vt_N", its partition
// column is indexed by "vp_N", and the store's own tables are named
// `store_*`, so no name a caller chooses can reach another table.
//
// Rows. `vector` is exactly 768 finite 32-bit floats, stored as a 3072-byte
// little-endian BLOB; a row of another length or with a NaN or infinity is
// refused before the transaction starts, so nothing of its batch is written.
// `part` is the row's index partition, or NULL while no index covers it.
//
// Index. create_index trains one inverted-file index of the full vectors on
// the column `vector`: a seeded reservoir sample of
// min(rows, partitions x sample_per_partition) vectors, `iterations` Lloyd
// rounds (an emptied partition is re-seeded with the sample vector farthest
// from its centroid), then every row is assigned to its nearest centroid, all
// in one transaction. Rows merged later are assigned at merge time. A table
// has at most one index; creating it again needs `replace`.
//
// Query. nearest() measures squared Euclidean distance. With an index it
// probes the `min_partitions` partitions whose centroids lie nearest to the
// query, then further ones up to `max_partitions` while fewer than `limit`
// rows were seen, and it always scans the rows no partition holds. Without
// an index it scans every row. Results come nearest first, equal distances by
// smaller embedding_id, in batches of at most kResultBatchRows rows.
//
// Errors. Every failure is a StoreError; a failed SQLite call carries
// SQLite's own message as its display text (a damaged database fails at
// connect with "file is not a database").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/connection.h"

namespace corvale::semantic::vecstore {

inline constexpr std::size_t kDimension = 768;
inline constexpr std::size_t kVectorBytes = kDimension * sizeof(float);
inline constexpr std::size_t kMaxNameLength = 128;
inline constexpr std::size_t kResultBatchRows = 1024;
// The database file inside the store's folder.
inline constexpr std::string_view kDatabaseFile = "vectors.sqlite";

struct StoreError {
  enum class Kind {
    Sqlite,        // a SQLite call failed; `message` is SQLite's text
    Io,            // the folder could not be made
    InvalidName,   // a table name outside the accepted alphabet or length
    InvalidRow,    // a vector of the wrong length or with a non-finite value
    InvalidQuery,  // a query vector or option the store cannot run
    NoTable,       // open_table of a name the store does not list
    TableExists,   // create_table of a listed name
    IndexExists,   // create_index without `replace` on an indexed table
    TooFewRows,    // fewer rows than index partitions
    Damaged,       // a stored value that is not what the store wrote
  };
  Kind kind = Kind::Sqlite;
  std::string message;  // the display text
  friend bool operator==(const StoreError&, const StoreError&) = default;
};
inline const std::string& to_string(const StoreError& e) { return e.message; }

// True when `name` is 1 to 128 characters of [a-z0-9_].
bool valid_table_name(std::string_view name);

struct VectorRow {
  std::int64_t embedding_id = 0;
  std::int64_t media_id = 0;
  std::vector<float> vector;  // kDimension values
};

struct IvfOptions {
  int partitions = 128;
  int sample_per_partition = 64;
  int iterations = 20;
  bool replace = true;
  std::uint64_t seed = 0x5eed'c0de'2026'0001ULL;
};

struct IndexInfo {
  std::string name;        // "vector_idx"
  std::string kind;        // "IVF_FLAT"
  std::string column;      // "vector"
  std::string parameters;  // JSON: partitions, sample rate, iterations, metric
};

struct QueryOptions {
  std::size_t limit = 0;
  int min_partitions = 1;
  int max_partitions = 1;  // at least min_partitions
};

// Result rows in columns, nearest first.
struct NeighbourBatch {
  std::vector<std::int64_t> embedding_id;
  std::vector<std::int64_t> media_id;
  std::vector<float> distance;  // squared Euclidean
  std::size_t size() const { return embedding_id.size(); }
};

class Table;

class Store {
 public:
  // Opens (creating the folder and the database when missing) the store in
  // `folder`: WAL journal, the store's tables made when absent.
  static Result<Store, StoreError> connect(const std::string& folder);

  // The names of the tables, in creation order.
  Result<std::vector<std::string>, StoreError> table_names();
  Result<Table, StoreError> open_table(std::string_view name);
  // A new empty table of the three columns.
  // `refill_mark`, when given, is stored with the table's catalog row in the
  // same transaction, so no crash leaves the new table without it.
  Result<Table, StoreError> create_table(std::string_view name,
                                         std::optional<std::int64_t> refill_mark = std::nullopt);

  sqlite3* connection() const { return db_.get(); }

 private:
  explicit Store(storage::Connection db) : db_(std::move(db)) {}
  storage::Connection db_;
};

class Table {
 public:
  const std::string& name() const { return name_; }

  // Inserts the rows whose embedding_id the table lacks and replaces whole
  // the rows it has, in one transaction. Within one call a later row of the
  // same id wins.
  Result<void, StoreError> merge(std::span<const VectorRow> rows);
  // Deletes the rows of `ids` in one transaction; returns how many went.
  Result<std::int64_t, StoreError> remove(std::span<const std::int64_t> ids);
  Result<std::int64_t, StoreError> count_rows();
  Result<std::vector<IndexInfo>, StoreError> list_indices();
  Result<void, StoreError> create_index(const IvfOptions& options);
  Result<std::vector<NeighbourBatch>, StoreError> nearest(std::span<const float> query,
                                                          const QueryOptions& options);

  // The refill mark of the table's catalog row (none until set).
  Result<std::optional<std::int64_t>, StoreError> refill_mark();
  Result<void, StoreError> set_refill_mark(std::optional<std::int64_t> mark);

 private:
  friend class Store;
  Table(sqlite3* db, std::string name);

  sqlite3* db_;
  std::string name_;
  std::string rows_sql_;  // the quoted row table
};

}  // namespace corvale::semantic::vecstore
