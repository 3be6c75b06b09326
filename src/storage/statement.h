// Statement: one prepared SQLite statement of the catalogue, owned and
// finalized with the object, with its parameters bound by position and its
// columns read either strictly (Result) or as raw views.
//
// Every failure is the Sqlite kind of StorageError carrying SQLite's message.
//
//   auto st = TRY(Statement::prepare(db, "SELECT id,name FROM t WHERE k=?1 AND b=?2"));
//   st.bind(1, int64_t{7}).bind_blob(2, bytes);
//   while (TRY(st.step())) {
//     int64_t id = TRY(st.integer(0));
//     std::string name = TRY(st.text(1));
//   }
//
//   SqlParams params;
//   std::string p = push_sql_param(params, int64_t{7});      // "?1"
//   auto st = TRY(Statement::prepare_bound(db, "SELECT ... WHERE m.id=" + p, params));
//   auto rows = TRY(st.collect_rows([](Statement& s) { return s.integer(0); }));
//
// Binding. Indexes are 1-based. Texts and blobs are copied. An empty blob
// binds the empty BLOB, never NULL. A bind that fails (an index beyond the
// statement's parameters, for one) is remembered and reported by the next
// step() or run(); reset() forgets it.
//
// Strict readers. No conversion between storage classes is made: an integer
// column must hold an INTEGER, a text column TEXT that is valid UTF-8, a blob
// column a BLOB; NULL is accepted only by the optional readers. A value of
// another class is a ColumnType error naming the column; an index beyond the
// statement's columns is a SQLITE_RANGE failure.
//
// Cached statements. Statement::cached borrows a prepared statement from a
// small cache of its connection (keyed by the SQL text, at most
// kStatementCacheSize statements, the least recently used finalized first),
// so that a statement run again and again is prepared once per connection.
// The borrow comes reset, with no bindings; it is reset and returned when the
// CachedStatement ends, which must be before the connection closes. While
// one borrow of a text is out, another borrow of the same text gets a
// statement of its own, prepared for it and finalized with it.
//
//   auto st = TRY(Statement::cached(db, "SELECT id FROM t WHERE k=?1"));
//   st->bind(1, key);
//   while (TRY(st->step())) ...
//
// Connections of ours drop their cache as they close (ConnectionCloser);
// a connection opened by hand calls drop_statement_cache before closing.
//
// Raw views (column_*). SQLite's own reads, with its conversions and no
// checks, for the scanner's and the linker's hot paths. Views into the row
// are valid until the next step() or reset().
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::storage {

using Blob = std::vector<std::uint8_t>;

// One bound parameter: NULL, an integer, a text (UTF-8) or a blob.
using SqlParam = std::variant<std::monostate, std::int64_t, std::string, Blob>;
// Parameters in placeholder order: element i is ?(i+1).
using SqlParams = std::vector<SqlParam>;

// Appends `value` and returns its placeholder: "?" and the new list length.
std::string push_sql_param(SqlParams& params, SqlParam value);

class CachedStatement;

class Statement {
 public:
  // Prepares `sql` (its first statement) on `db`.
  static Result<Statement, StorageError> prepare(sqlite3* db, std::string_view sql);
  // Prepares `sql` and binds `params` as ?1..?n. A statement that expects
  // more or fewer parameters is refused (ParameterCount); a failed bind is
  // the error.
  static Result<Statement, StorageError> prepare_bound(sqlite3* db, std::string_view sql,
                                                       const SqlParams& params);
  // A statement of `db`'s cache (see above).
  static Result<CachedStatement, StorageError> cached(sqlite3* db, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Binders by 1-based position.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  // NULL when empty.
  Statement& bind(int index, std::optional<std::int64_t> value);
  Statement& bind_null(int index);
  Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);
  Statement& bind_blob(int index, std::string_view bytes);
  // NULL when empty.
  Statement& bind_optional_blob(int index, const std::optional<std::string>& bytes);
  Statement& bind_param(int index, const SqlParam& value);
  // Binds params[0] as ?first, params[1] as ?first+1, ...
  Statement& bind_all(const SqlParams& params, int first = 1);

  // One step: true when a row is ready, false when done. A bind that failed
  // since the last reset is reported here instead of stepping.
  Result<bool, StorageError> step();
  // Steps to the end (for writes).
  Result<void, StorageError> run();
  // Rewinds and clears the bindings (and a remembered bind failure) for the
  // next use.
  Statement& reset();

  // Strict readers.
  Result<std::int64_t, StorageError> integer(int column) const;
  Result<std::optional<std::int64_t>, StorageError> optional_integer(int column) const;
  // An INTEGER read as a flag: non-zero is true.
  Result<bool, StorageError> boolean(int column) const;
  Result<std::string, StorageError> text(int column) const;
  Result<std::optional<std::string>, StorageError> optional_text(int column) const;
  Result<Blob, StorageError> blob(int column) const;
  Result<std::optional<Blob>, StorageError> optional_blob(int column) const;

  // Raw views.
  int column_type(int column) const { return sqlite3_column_type(stmt_, column); }
  bool column_is_null(int column) const { return column_type(column) == SQLITE_NULL; }
  std::int64_t column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string_view column_text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (data == nullptr) return {};
    return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
  }
  std::span<const std::uint8_t> column_blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    if (data == nullptr) return {};
    return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
  }
  // A copy of the bytes of a BLOB (or TEXT) column; empty for NULL.
  std::string column_bytes(int column) const;
  // As column_bytes, none for NULL.
  std::optional<std::string> column_opt_bytes(int column) const;

  // Runs `read(*this)` on every row to the end: the rows in order, or the
  // first error (of a step or of `read`), never a partial list. `read`
  // returns Result<Row, StorageError>.
  template <class Read>
  auto collect_rows(Read read)
      -> Result<std::vector<typename std::invoke_result_t<Read, Statement&>::value_type>,
                StorageError> {
    std::vector<typename std::invoke_result_t<Read, Statement&>::value_type> rows;
    while (TRY(step())) rows.push_back(TRY(read(*this)));
    return rows;
  }

  sqlite3_stmt* get() const { return stmt_; }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  // Keeps the first bind failure.
  Statement& note(int rc);

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::optional<SqliteError> bind_error_;
};

inline constexpr std::size_t kStatementCacheSize = 32;

struct StatementCacheEntry;

// A statement borrowed from its connection's cache, or prepared for this
// borrow alone when the cached one is out.
class CachedStatement {
 public:
  CachedStatement(CachedStatement&& other) noexcept;
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement& operator*() const { return *stmt_; }
  Statement* operator->() const { return stmt_; }

 private:
  friend class Statement;
  CachedStatement(Statement* stmt, StatementCacheEntry* entry) : stmt_(stmt), entry_(entry) {}
  explicit CachedStatement(Statement owned);

  Statement* stmt_;
  StatementCacheEntry* entry_;  // none for a statement of its own
  std::optional<Statement> owned_;
};

// Finalizes the cached statements of `db` and forgets its cache. No borrow
// of `db` may be out.
void drop_statement_cache(sqlite3* db);

// Rows changed by the last write on the connection.
inline std::int64_t changed_rows(sqlite3* db) { return sqlite3_changes64(db); }

}  // namespace corvale::storage
