/*
 * Stores 768-float vectors in SQLite tables and finds the ones nearest to a query, by a full scan
 * or through an inverted-file index of k-means partitions. Store::connect opens the database and
 * hands out Table objects that borrow its connection. Table::merge writes rows and, once an index
 * exists, tags them with their nearest centroid; Table::create_index samples the rows, trains the
 * centroids and tags the rows anew. Table::nearest ranks the centroids, scans the closest
 * partitions and keeps the best candidates in a bounded heap. Rows, partition numbers and
 * centroids must agree with one another, so the code that reads or changes them together does so
 * within one transaction.
 */
#include "semantic/vecstore/vecstore.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <queue>
#include <random>
#include <system_error>
#include <utility>

#include "semantic/vecstore/distance.h"
#include "storage/statement.h"
#include "storage/storage_error.h"

namespace corvale::semantic::vecstore {

namespace {

using storage::Statement;
using storage::StorageError;

// Descriptive text for store_indices. The name can be the same for every table because the index
// row is keyed by the table's name.
constexpr std::string_view kIndexName = "vector_idx";
constexpr std::string_view kIndexKind = "IVF_FLAT";
constexpr std::string_view kIndexColumn = "vector";

// Runs on every connect, hence IF NOT EXISTS. The primary key of store_indices allows one index
// per vector table, and that of store_centroids one centroid per partition number.
constexpr std::string_view kSchemaSql = R"sql(
CREATE TABLE IF NOT EXISTS store_tables(
  name TEXT PRIMARY KEY NOT NULL,
  dimension INTEGER NOT NULL,
  created_ms INTEGER NOT NULL,
  refill_mark INTEGER);
CREATE TABLE IF NOT EXISTS store_indices(
  table_name TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  column_name TEXT NOT NULL,
  parameters TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS store_centroids(
  table_name TEXT NOT NULL,
  partition INTEGER NOT NULL,
  centroid BLOB NOT NULL,
  PRIMARY KEY(table_name, partition));
)sql";

StoreError store_error(StoreError::Kind kind, std::string message) {
  return StoreError{kind, std::move(message)};
}

// A storage failure as the store's error: SQLite's own text for a failed
// call, the storage layer's display text otherwise.
StoreError from_storage(const StorageError& e) {
  if (const auto* s = std::get_if<storage::Sqlite>(&e.value))
    return store_error(StoreError::Kind::Sqlite, storage::to_string(s->error));
  return store_error(StoreError::Kind::Sqlite, storage::to_string(e));
}

// Turns the error of a storage result into a StoreError and moves the value through. The void case
// needs its own branch because there is no value to move.
template <class T>
Result<T, StoreError> lift(Result<T, StorageError>&& r) {
  if (!r.ok()) return Err{from_storage(r.error())};
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(r).value();
  }
}

// Lets a storage call sit inside a function that returns StoreError: lift converts the error, TRY
// passes it on.
#define STORE_TRY(expr) TRY(lift(expr))

Result<void, StoreError> exec(sqlite3* db, std::string_view sql) {
  return lift(storage::exec_batch(db, sql));
}

// One write transaction, rolled back unless committed.
class WriteTransaction {
 public:
  // IMMEDIATE takes SQLite's write lock at once, so what the transaction reads first cannot be
  // changed by another connection before it writes. A plain BEGIN waits for the first read and
  // then holds that snapshot, without blocking writers in WAL mode.
  static Result<WriteTransaction, StoreError> begin(sqlite3* db, bool write) {
    TRY(exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN"));
    return WriteTransaction(db);
  }
  // The source gives up its connection, so that its destructor does not roll back the transaction
  // the new object now holds.
  WriteTransaction(WriteTransaction&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)) {}
  WriteTransaction& operator=(WriteTransaction&&) = delete;
  ~WriteTransaction() {
    // SQLite ends a transaction by itself after some errors, such as a full disk; a ROLLBACK would
    // then have nothing to act on, so autocommit is checked first.
    if (db_ != nullptr && !storage::in_autocommit(db_))
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Result<void, StoreError> commit() {
    TRY(exec(db_, "COMMIT"));
    // Cleared only once COMMIT has succeeded. When it fails, TRY returns before this line and the
    // destructor still rolls back.
    db_ = nullptr;
    return {};
  }

 private:
  explicit WriteTransaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// "vt_<name>" or "vp_<name>" as a quoted identifier; `name` is valid.
std::string quoted(std::string_view prefix, std::string_view name) {
  // No escaping is done: valid_table_name admits no quote character. The prefix keeps vector
  // tables apart from the store's own, so a table called store_tables becomes "vt_store_tables".
  std::string q = "\"";
  q += prefix;
  q += name;
  q += '"';
  return q;
}

// Must pass before a name reaches quoted(), since table names are spliced into the SQL text and
// cannot be bound as parameters.
Result<void, StoreError> check_name(std::string_view name) {
  if (valid_table_name(name)) return {};
  return Err{store_error(StoreError::Kind::InvalidName,
                         "invalid table name: use 1 to 128 characters of a-z, 0-9 and _")};
}

// NaN compares false with everything and would break the ordering that the heap and the sort rely
// on. Finite inputs can at worst overflow to infinity in squared_l2, which still orders correctly.
bool all_finite(std::span<const float> v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

// Writes little-endian bytes on any host, so 1.0f (0x3F800000) becomes 00 00 80 3F and the file
// can move between machines. Exactly kDimension values are read whatever the size of `v`, so
// callers check it beforehand. `out` is resized, which lets one string serve a whole loop.
void encode(std::span<const float> v, std::string& out) {
  out.resize(kVectorBytes);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out.data(), v.data(), kVectorBytes);
  } else {
    for (std::size_t i = 0; i < kDimension; ++i) {
      auto bits = std::bit_cast<std::uint32_t>(v[i]);
      for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xff);
    }
  }
}

// Decodes a stored vector into `out` (kDimension floats).
Result<void, StoreError> decode(std::span<const std::uint8_t> blob, float* out) {
  // The copy below takes a fixed number of bytes, so a shorter blob would be read past its end.
  if (blob.size() != kVectorBytes)
    return Err{store_error(StoreError::Kind::Damaged,
                           "stored vector has " + std::to_string(blob.size()) + " bytes, not " +
                               std::to_string(kVectorBytes))};
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, blob.data(), kVectorBytes);
  } else {
    for (std::size_t i = 0; i < kDimension; ++i) {
      std::uint32_t bits = 0;
      // The byte is widened to 32 unsigned bits before the shift; left as a plain byte it would
      // promote to int, and a shift by 24 could reach the sign bit.
      for (int b = 0; b < 4; ++b) bits |= std::uint32_t{blob[i * 4 + b]} << (8 * b);
      out[i] = std::bit_cast<float>(bits);
    }
  }
  return {};
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The centroids of the table's index, partition by partition; empty when
// the table has no index.
Result<std::vector<float>, StoreError> load_centroids(sqlite3* db, const std::string& table) {
  auto st = STORE_TRY(Statement::prepare(
      db, "SELECT partition, centroid FROM store_centroids WHERE table_name=?1 ORDER BY partition"));
  st.bind(1, table);
  std::vector<float> centroids;
  // A centroid's position in the array serves as its partition number, so the numbers must run 0,
  // 1, 2 and on without a gap. Rows numbered 0 and 2 fail at the second row, where 1 is expected.
  std::int64_t expected = 0;
  while (STORE_TRY(st.step())) {
    if (st.column_int64(0) != expected)
      return Err{store_error(StoreError::Kind::Damaged, "index partitions are not contiguous")};
    ++expected;
    // Growing may move the array, so the target address is worked out after the resize, as the
    // last kDimension floats.
    centroids.resize(centroids.size() + kDimension);
    TRY(decode(st.column_blob(1), centroids.data() + centroids.size() - kDimension));
  }
  return centroids;
}

// The distance is the squared one, as squared_l2 returns it; leaving out the root does not change
// the order.
struct Candidate {
  float distance;
  std::int64_t embedding_id;
  std::int64_t media_id;
};

// Equal distances fall back to the smaller embedding_id. As that is the table's primary key, the
// order is total and the result does not depend on the order in which rows were scanned.
bool closer(const Candidate& a, const Candidate& b) {
  if (a.distance != b.distance) return a.distance < b.distance;
  return a.embedding_id < b.embedding_id;
}

// The `limit` nearest candidates seen, the farthest of them on top.
class TopK {
 public:
  // `limit` must be at least 1: with 0, offer would look at the front of an empty heap.
  // Table::nearest returns early for that case.
  explicit TopK(std::size_t limit) : limit_(limit) {}
  void offer(const Candidate& c) {
    // With a limit of 2 and distances 5, 3, 4, the first two fill the heap with 5 on top; 4 is
    // closer than 5 and replaces it, leaving 3 and 4. Memory therefore stays bounded by the limit,
    // however many rows are offered.
    if (heap_.size() < limit_) {
      heap_.push_back(c);
      std::push_heap(heap_.begin(), heap_.end(), closer);
    } else if (closer(c, heap_.front())) {
      // pop_heap moves the farthest candidate to the back, where it is overwritten, and push_heap
      // restores the heap order.
      std::pop_heap(heap_.begin(), heap_.end(), closer);
      heap_.back() = c;
      std::push_heap(heap_.begin(), heap_.end(), closer);
    }
  }
  // Nearest first.
  std::vector<Candidate> take() {
    // sort_heap needs the heap order that offer maintains. The vector is moved out, so take is
    // meant to be called once, at the end.
    std::sort_heap(heap_.begin(), heap_.end(), closer);
    return std::move(heap_);
  }

 private:
  std::size_t limit_;
  std::vector<Candidate> heap_;
};

// Scans the rows of a prepared (and bound) statement of (embedding_id,
// media_id, vector); returns how many rows it saw.
Result<std::int64_t, StoreError> scan(Statement& st, const float* query, TopK& top) {
  alignas(32) float v[kDimension];
  std::int64_t seen = 0;
  while (STORE_TRY(st.step())) {
    // The vector is copied out of the row, because SQLite may release the blob's memory on the
    // next step.
    TRY(decode(st.column_blob(2), v));
    top.offer(Candidate{squared_l2(query, v), st.column_int64(0), st.column_int64(1)});
    // Counts rows scanned, not rows kept in `top`; Table::nearest uses the total to decide whether
    // to probe further.
    ++seen;
  }
  return seen;
}

// Lloyd's k-means over `sample` (m vectors): k centroids starting from k
// distinct sample vectors chosen by `rng`.
std::vector<float> train_centroids(const std::vector<float>& sample, std::size_t k,
                                   int iterations, std::mt19937_64& rng) {
  const std::size_t m = sample.size() / kDimension;
  std::vector<std::size_t> order(m);
  for (std::size_t i = 0; i < m; ++i) order[i] = i;
  // A partial shuffle: step i swaps in a random entry from positions i to m - 1, so the first k
  // entries are k different indices. It needs 1 <= k <= m, which create_index ensures.
  for (std::size_t i = 0; i < k; ++i) {
    std::uniform_int_distribution<std::size_t> pick(i, m - 1);
    std::swap(order[i], order[pick(rng)]);
  }
  std::vector<float> centroids(k * kDimension);
  for (std::size_t c = 0; c < k; ++c)
    std::copy_n(sample.data() + order[c] * kDimension, kDimension,
                centroids.data() + c * kDimension);

  std::vector<std::size_t> assigned(m);
  std::vector<float> own_distance(m);
  // Summed in double, since adding many floats into a float would lose low bits as the sum grows.
  std::vector<double> sums(k * kDimension);
  std::vector<std::size_t> members(k);
  for (int round = 0; round < iterations; ++round) {
    for (std::size_t i = 0; i < m; ++i) {
      const float* v = sample.data() + i * kDimension;
      assigned[i] = nearest_centroid(v, centroids.data(), k);
      // nearest_centroid returns just the index, so the distance is computed again. It is kept for
      // the refill of emptied partitions below.
      own_distance[i] = squared_l2(v, centroids.data() + assigned[i] * kDimension);
    }
    std::fill(sums.begin(), sums.end(), 0.0);
    std::fill(members.begin(), members.end(), 0);
    for (std::size_t i = 0; i < m; ++i) {
      const float* v = sample.data() + i * kDimension;
      double* s = sums.data() + assigned[i] * kDimension;
      for (std::size_t d = 0; d < kDimension; ++d) s[d] += v[d];
      ++members[assigned[i]];
    }
    for (std::size_t c = 0; c < k; ++c) {
      float* out = centroids.data() + c * kDimension;
      if (members[c] > 0) {
        const double* s = sums.data() + c * kDimension;
        for (std::size_t d = 0; d < kDimension; ++d)
          out[d] = static_cast<float>(s[d] / static_cast<double>(members[c]));
        continue;
      }
      // An emptied partition takes the sample vector worst served by its
      // own centroid, which is then not taken again this round.
      auto worst = std::max_element(own_distance.begin(), own_distance.end());
      // The distances still refer to the centroids from before this round's update. The -1 written
      // afterwards is below any squared distance, so two partitions emptied in the same round get
      // different sample vectors.
      std::size_t i = static_cast<std::size_t>(worst - own_distance.begin());
      std::copy_n(sample.data() + i * kDimension, kDimension, out);
      *worst = -1.0f;
    }
  }
  return centroids;
}

// Built by hand as JSON; the inserted values are numbers and need no escaping. The seed is not
// recorded.
std::string index_parameters(const IvfOptions& o) {
  return "{\"partitions\":" + std::to_string(o.partitions) +
         ",\"sample_per_partition\":" + std::to_string(o.sample_per_partition) +
         ",\"iterations\":" + std::to_string(o.iterations) + ",\"metric\":\"l2\"}";
}

}  // namespace

// Upper case is refused along with quotes and spaces. SQLite compares table names without regard
// to ASCII case, so "A" and "a" would be two rows in store_tables but one and the same vector
// table.
bool valid_table_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The order of the settings matters: SQLite fixes the page size when the database gets its first
// content and does not change it in WAL mode, so page_size comes before journal_mode, and both
// before the schema.
Result<Store, StoreError> Store::connect(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return Err{store_error(StoreError::Kind::Io,
                           "cannot create the vector folder " + folder + ": " + ec.message())};
  std::string path = (std::filesystem::path(folder) / kDatabaseFile).string();
  auto db = STORE_TRY(storage::open_connection(path, storage::kWriterOpenFlags));
  // Pages of 16 KiB hold five rows of 3 KiB, where 4 KiB pages would hold
  // one and leave a quarter empty. Only a new database takes the setting.
  TRY(exec(db.get(), "PRAGMA page_size=16384"));
  // The first read of the file: a file that is no database fails here.
  auto mode = STORE_TRY(storage::query_text(db.get(), "PRAGMA journal_mode=WAL"));
  if (mode != "wal")
    return Err{store_error(StoreError::Kind::Sqlite,
                           "the vector database cannot use a write-ahead log (journal mode " +
                               mode + ")")};
  // Queries read whole tables of 3 KiB rows, one row a page: reads through
  // a memory map spare a system call a page.
  TRY(exec(db.get(), "PRAGMA synchronous=NORMAL; PRAGMA mmap_size=2147418112; "
                     "PRAGMA cache_size=-65536"));
  TRY(exec(db.get(), kSchemaSql));
  return Store(std::move(db));
}

Result<std::vector<std::string>, StoreError> Store::table_names() {
  // A new row gets a rowid above the existing ones, so the names come out in the order of
  // creation.
  auto st = STORE_TRY(Statement::prepare(db_.get(), "SELECT name FROM store_tables ORDER BY rowid"));
  return lift(st.collect_rows([](Statement& s) { return s.text(0); }));
}

Result<Table, StoreError> Store::open_table(std::string_view name) {
  TRY(check_name(name));
  auto st = STORE_TRY(
      Statement::prepare(db_.get(), "SELECT dimension FROM store_tables WHERE name=?1"));
  st.bind(1, name);
  if (!STORE_TRY(st.step()))
    return Err{store_error(StoreError::Kind::NoTable,
                           "vector table " + std::string(name) + " not found")};
  // Checked on opening, so that a mismatch is reported once here rather than by decode on the
  // first row read.
  if (st.column_int64(0) != static_cast<std::int64_t>(kDimension))
    return Err{store_error(StoreError::Kind::Damaged,
                           "vector table " + std::string(name) + " has dimension " +
                               std::to_string(st.column_int64(0)))};
  // The table borrows the connection, so it must not be used after the Store is gone.
  return Table(db_.get(), std::string(name));
}

Result<Table, StoreError> Store::create_table(std::string_view name,
                                            std::optional<std::int64_t> refill_mark) {
  TRY(check_name(name));
  // The write lock covers both the check for an existing name and the insert, so two connections
  // cannot both create the table. SQLite's CREATE statements are transactional too: a failure at
  // any step leaves neither a store_tables row nor a half-made table.
  auto tx = TRY(WriteTransaction::begin(db_.get(), true));
  {
    auto st =
        STORE_TRY(Statement::prepare(db_.get(), "SELECT 1 FROM store_tables WHERE name=?1"));
    st.bind(1, name);
    if (STORE_TRY(st.step()))
      return Err{store_error(StoreError::Kind::TableExists,
                             "vector table " + std::string(name) + " already exists")};
  }
  {
    auto st = STORE_TRY(Statement::prepare(
        db_.get(),
        "INSERT INTO store_tables(name, dimension, created_ms, refill_mark) VALUES(?1, ?2, ?3, ?4)"));
    st.bind(1, name)
        .bind(2, static_cast<std::int64_t>(kDimension))
        .bind(3, now_ms())
        .bind(4, refill_mark);
    STORE_TRY(st.run());
  }
  // embedding_id is SQLite's rowid here, which makes it the key that merge replaces by and lets
  // scans run in its order without sorting. `part` stays NULL as long as the table has no index.
  TRY(exec(db_.get(), "CREATE TABLE " + quoted("vt_", name) +
                          "(embedding_id INTEGER PRIMARY KEY, media_id INTEGER NOT NULL, "
                          "vector BLOB NOT NULL, part INTEGER)"));
  // Lets a probe fetch one partition's rows without reading the whole table.
  TRY(exec(db_.get(),
           "CREATE INDEX " + quoted("vp_", name) + " ON " + quoted("vt_", name) + "(part)"));
  TRY(tx.commit());
  return Table(db_.get(), std::string(name));
}

// rows_sql_ is built from name_, not from the parameter, which has been moved from by then.
// Members are initialised in declaration order, so name_ has to be declared before rows_sql_.
Table::Table(sqlite3* db, std::string name)
    : db_(db), name_(std::move(name)), rows_sql_(quoted("vt_", name_)) {}

Result<void, StoreError> Table::merge(std::span<const VectorRow> rows) {
  // The whole batch is checked before the write lock is taken, so one bad row rejects the batch
  // and nothing is written.
  for (const VectorRow& row : rows) {
    if (row.vector.size() != kDimension)
      return Err{store_error(StoreError::Kind::InvalidRow,
                             "vector of embedding " + std::to_string(row.embedding_id) + " has " +
                                 std::to_string(row.vector.size()) + " values, not " +
                                 std::to_string(kDimension))};
    if (!all_finite(row.vector))
      return Err{store_error(StoreError::Kind::InvalidRow,
                             "vector of embedding " + std::to_string(row.embedding_id) +
                                 " has a value that is not finite")};
  }
  auto tx = TRY(WriteTransaction::begin(db_, true));
  // Read under the write lock, so create_index on another connection cannot replace the centroids
  // between this read and the inserts.
  std::vector<float> centroids = TRY(load_centroids(db_, name_));
  const std::size_t partitions = centroids.size() / kDimension;
  // An existing embedding_id is overwritten; if the batch names one twice, the later row wins.
  auto st = STORE_TRY(Statement::prepare(
      db_, "INSERT OR REPLACE INTO " + rows_sql_ +
               "(embedding_id, media_id, vector, part) VALUES(?1, ?2, ?3, ?4)"));
  std::string blob;
  for (const VectorRow& row : rows) {
    encode(row.vector, blob);
    // SQLite refuses new bindings on a statement that has run and not been reset.
    st.reset();
    st.bind(1, row.embedding_id).bind(2, row.media_id).bind_blob(3, std::string_view(blob));
    if (partitions > 0) {
      // New rows join the existing partitions; the centroids themselves do not move until
      // create_index runs again.
      st.bind(4, static_cast<std::int64_t>(
                     nearest_centroid(row.vector.data(), centroids.data(), partitions)));
    } else {
      st.bind_null(4);
    }
    STORE_TRY(st.run());
  }
  return tx.commit();
}

Result<std::int64_t, StoreError> Table::remove(std::span<const std::int64_t> ids) {
  auto tx = TRY(WriteTransaction::begin(db_, true));
  auto st = STORE_TRY(
      Statement::prepare(db_, "DELETE FROM " + rows_sql_ + " WHERE embedding_id=?1"));
  std::int64_t removed = 0;
  for (std::int64_t id : ids) {
    st.reset();
    st.bind(1, id);
    STORE_TRY(st.run());
    // Added up per DELETE, so an unknown or repeated id contributes 0: for ids 7, 7, 9 with just 7
    // stored, the result is 1.
    removed += storage::changed_rows(db_);
  }
  TRY(tx.commit());
  return removed;
}

Result<std::int64_t, StoreError> Table::count_rows() {
  return lift(storage::query_int64(db_, "SELECT count(*) FROM " + rows_sql_));
}

// Gives an empty list or a single entry, as the table name is the primary key of store_indices.
Result<std::vector<IndexInfo>, StoreError> Table::list_indices() {
  auto st = STORE_TRY(Statement::prepare(
      db_, "SELECT name, kind, column_name, parameters FROM store_indices WHERE table_name=?1"));
  st.bind(1, name_);
  return lift(st.collect_rows([](Statement& s) -> Result<IndexInfo, StorageError> {
    return IndexInfo{TRY(s.text(0)), TRY(s.text(1)), TRY(s.text(2)), TRY(s.text(3))};
  }));
}

Result<void, StoreError> Table::create_index(const IvfOptions& options) {
  // Zero iterations are allowed: the centroids are then simply the sample vectors drawn at the
  // start.
  if (options.partitions < 1 || options.sample_per_partition < 1 || options.iterations < 0)
    return Err{store_error(StoreError::Kind::InvalidQuery,
                           "index needs at least one partition and one sample vector each")};
  // The lock is held from the check to the commit, training included. Other writers wait that
  // long, while readers on other connections keep seeing the old index and tags until the commit.
  auto tx = TRY(WriteTransaction::begin(db_, true));
  if (!TRY(list_indices()).empty() && !options.replace)
    return Err{store_error(StoreError::Kind::IndexExists,
                           "vector table " + name_ + " already has an index")};
  const auto k = static_cast<std::size_t>(options.partitions);
  const std::int64_t rows = TRY(count_rows());
  // Training starts from k different rows, so an empty table fails here even for a single
  // partition.
  if (rows < options.partitions)
    return Err{store_error(StoreError::Kind::TooFewRows,
                           "vector table " + name_ + " has " + std::to_string(rows) +
                               " rows, fewer than the " + std::to_string(k) +
                               " partitions of its index")};

  // Reservoir sample of the rows in embedding_id order.
  std::mt19937_64 rng(options.seed);
  // Never below k, since rows >= k and each partition asks for at least one vector. For example,
  // 1000 rows and 16 partitions at 256 each ask for 4096 and get all 1000.
  const std::size_t want =
      std::min<std::size_t>(static_cast<std::size_t>(rows),
                            k * static_cast<std::size_t>(options.sample_per_partition));
  std::vector<float> sample;
  sample.reserve(want * kDimension);
  {
    // The fixed row order makes the sample depend just on the rows, the options and the seed.
    auto st = STORE_TRY(
        Statement::prepare(db_, "SELECT vector FROM " + rows_sql_ + " ORDER BY embedding_id"));
    std::size_t seen = 0;
    alignas(32) float v[kDimension];
    while (STORE_TRY(st.step())) {
      TRY(decode(st.column_blob(0), v));
      if (seen < want) {
        sample.insert(sample.end(), v, v + kDimension);
      } else {
        // `seen` is the zero-based number of the current row and the range includes it. With want
        // = 4, the tenth row (seen = 9) draws from ten values and enters with a chance of 4 in 10,
        // replacing the vector in the slot drawn.
        std::uniform_int_distribution<std::size_t> pick(0, seen);
        std::size_t j = pick(rng);
        if (j < want) std::copy_n(v, kDimension, sample.data() + j * kDimension);
      }
      ++seen;
    }
  }
  std::vector<float> centroids = train_centroids(sample, k, options.iterations, rng);

  // Every row to its nearest centroid; the updates wait for the scan's end.
  std::vector<std::pair<std::int64_t, std::int64_t>> parts;
  // Holds an id and a partition number per row, not the vectors. The earlier count is still exact
  // because the transaction keeps other writers out.
  parts.reserve(static_cast<std::size_t>(rows));
  {
    auto st = STORE_TRY(Statement::prepare(db_, "SELECT embedding_id, vector FROM " + rows_sql_));
    alignas(32) float v[kDimension];
    while (STORE_TRY(st.step())) {
      TRY(decode(st.column_blob(1), v));
      parts.emplace_back(st.column_int64(0),
                         static_cast<std::int64_t>(nearest_centroid(v, centroids.data(), k)));
    }
  }
  {
    // Every row is retagged, whatever its old value. When 16 partitions shrink to 4, a row left at
    // partition 9 would never be probed again.
    auto st = STORE_TRY(
        Statement::prepare(db_, "UPDATE " + rows_sql_ + " SET part=?1 WHERE embedding_id=?2"));
    for (const auto& [id, part] : parts) {
      st.reset();
      st.bind(1, part).bind(2, id);
      STORE_TRY(st.run());
    }
  }
  {
    // Old centroids go first: the new numbers start at 0 and would collide with them, and
    // leftovers from a larger index would be loaded as partitions that hold no rows.
    auto st =
        STORE_TRY(Statement::prepare(db_, "DELETE FROM store_centroids WHERE table_name=?1"));
    st.bind(1, name_);
    STORE_TRY(st.run());
    auto ins = STORE_TRY(Statement::prepare(
        db_, "INSERT INTO store_centroids(table_name, partition, centroid) VALUES(?1, ?2, ?3)"));
    std::string blob;
    for (std::size_t c = 0; c < k; ++c) {
      encode(std::span<const float>(centroids.data() + c * kDimension, kDimension), blob);
      ins.reset();
      ins.bind(1, name_).bind(2, static_cast<std::int64_t>(c)).bind_blob(3, std::string_view(blob));
      STORE_TRY(ins.run());
    }
  }
  {
    auto st = STORE_TRY(Statement::prepare(
        db_, "INSERT OR REPLACE INTO store_indices(table_name, name, kind, column_name, "
             "parameters) VALUES(?1, ?2, ?3, ?4, ?5)"));
    st.bind(1, name_).bind(2, kIndexName).bind(3, kIndexKind).bind(4, kIndexColumn);
    st.bind(5, index_parameters(options));
    STORE_TRY(st.run());
  }
  return tx.commit();
}

Result<std::vector<NeighbourBatch>, StoreError> Table::nearest(std::span<const float> query,
                                                               const QueryOptions& options) {
  if (query.size() != kDimension || !all_finite(query))
    return Err{store_error(StoreError::Kind::InvalidQuery,
                           "query vector must have " + std::to_string(kDimension) +
                               " finite values")};
  if (options.min_partitions < 1 || options.max_partitions < options.min_partitions)
    return Err{store_error(StoreError::Kind::InvalidQuery,
                           "partitions probed: need 1 <= minimum <= maximum")};
  std::vector<NeighbourBatch> batches;
  // Also keeps a zero limit away from TopK, which needs at least 1.
  if (options.limit == 0) return batches;

  // One read transaction: the centroids and the rows of one snapshot.
  auto tx = TRY(WriteTransaction::begin(db_, false));
  alignas(32) float q[kDimension];
  std::copy(query.begin(), query.end(), q);
  TopK top(options.limit);
  std::vector<float> centroids = TRY(load_centroids(db_, name_));
  const std::size_t partitions = centroids.size() / kDimension;
  // Without centroids each row is compared, so the result is exact. With an index it is
  // approximate, as a near row may lie in a partition that is not probed.
  if (partitions == 0) {
    auto st = STORE_TRY(
        Statement::prepare(db_, "SELECT embedding_id, media_id, vector FROM " + rows_sql_));
    TRY(scan(st, q, top));
  } else {
    // Pairs sort by distance first and by partition number on a tie, which keeps the probe order
    // fixed.
    std::vector<std::pair<float, std::size_t>> ranked(partitions);
    for (std::size_t c = 0; c < partitions; ++c)
      ranked[c] = {squared_l2(q, centroids.data() + c * kDimension), c};
    std::sort(ranked.begin(), ranked.end());
    // Rows without a partition match no probe below and would be missed, so they are scanned first
    // and count towards `seen`.
    auto loose = STORE_TRY(Statement::prepare(
        db_, "SELECT embedding_id, media_id, vector FROM " + rows_sql_ + " WHERE part IS NULL"));
    std::int64_t seen = TRY(scan(loose, q, top));
    auto part = STORE_TRY(Statement::prepare(
        db_, "SELECT embedding_id, media_id, vector FROM " + rows_sql_ + " WHERE part=?1"));
    // Both bounds are capped at the number of partitions, so `ranked` is not read past its end.
    const auto min_probes = std::min<std::size_t>(partitions, options.min_partitions);
    const auto max_probes = std::min<std::size_t>(partitions, options.max_partitions);
    for (std::size_t p = 0; p < max_probes; ++p) {
      // The minimum is probed in any case; after that, probing goes on just until enough rows were
      // scanned. With limit 10, bounds 2 and 5 and four rows per partition, two probes give 8
      // rows, a third gives 12, and the fourth is skipped. Reaching the maximum first can return
      // fewer than `limit` rows.
      if (p >= min_probes && seen >= static_cast<std::int64_t>(options.limit)) break;
      part.reset();
      part.bind(1, static_cast<std::int64_t>(ranked[p].second));
      seen += TRY(scan(part, q, top));
    }
  }
  TRY(tx.commit());

  std::vector<Candidate> nearest = top.take();
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    // A batch is opened only when a row is about to go into it, so no batch is empty and a search
    // without hits returns none.
    if (i % kResultBatchRows == 0) batches.emplace_back();
    NeighbourBatch& b = batches.back();
    b.embedding_id.push_back(nearest[i].embedding_id);
    b.media_id.push_back(nearest[i].media_id);
    b.distance.push_back(nearest[i].distance);
  }
  return batches;
}

Result<std::optional<std::int64_t>, StoreError> Table::refill_mark() {
  auto st =
      STORE_TRY(Statement::prepare(db_, "SELECT refill_mark FROM store_tables WHERE name=?1"));
  st.bind(1, name_);
  // A missing table is an error, whereas a table whose mark is NULL is a normal result without a
  // value.
  if (!STORE_TRY(st.step()))
    return Err{store_error(StoreError::Kind::NoTable, "vector table " + name_ + " not found")};
  return lift(st.optional_integer(0));
}

Result<void, StoreError> Table::set_refill_mark(std::optional<std::int64_t> mark) {
  auto st =
      STORE_TRY(Statement::prepare(db_, "UPDATE store_tables SET refill_mark=?1 WHERE name=?2"));
  st.bind(1, mark).bind(2, name_);
  STORE_TRY(st.run());
  // SQLite counts a matched row even if the new value equals the old one, so 0 means that no table
  // has this name.
  if (storage::changed_rows(db_) == 0)
    return Err{store_error(StoreError::Kind::NoTable, "vector table " + name_ + " not found")};
  return {};
}

}  // namespace corvale::semantic::vecstore
