// BrowseStatement: one prepared statement of the browsing queries, with
// bound parameters and strict column readers.
//
// Every value that comes from a request is bound, never spliced into the
// SQL text. The column readers make no conversion between storage classes:
// an integer column must hold an INTEGER, a text column valid UTF-8 TEXT, a
// blob column a BLOB; NULL is accepted only by the optional readers. A
// mismatch is the SQLite kind of StorageError (ColumnType).
//
//   auto st = TRY(BrowseStatement::prepare(db, "SELECT id,name FROM t WHERE k=?1"));
//   TRY(st.bind(1, SqlParam{int64_t{7}}));
//   while (TRY(st.step())) {
//     int64_t id = TRY(st.integer(0));
//     std::string name = TRY(st.text(1));
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "commands/json_arrays.h"
#include "storage/query_helpers.h"
#include "storage/storage_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvale::commands {

using storage::Blob;
using storage::StorageError;

// One bound parameter: NULL, an integer, a text or a blob.
using SqlParam = std::variant<std::monostate, int64_t, std::string, Blob>;

class BrowseStatement {
 public:
  static Result<BrowseStatement, StorageError> prepare(sqlite3* db, std::string_view sql);
  BrowseStatement(BrowseStatement&& other) noexcept;
  BrowseStatement& operator=(BrowseStatement&&) = delete;
  BrowseStatement(const BrowseStatement&) = delete;
  ~BrowseStatement();

  // Binds by 1-based position; a failed bind (index out of range) is an error.
  Result<void, StorageError> bind(int index, const SqlParam& value);
  // Binds params[0] as ?first, params[1] as ?first+1, ...
  Result<void, StorageError> bind_all(const std::vector<SqlParam>& params, int first = 1);

  // Rewinds the statement for another run; bindings are kept until rebound.
  Result<void, StorageError> reset();

  // One step: true when a row is ready, false at the end of the rows.
  Result<bool, StorageError> step();

  Result<int64_t, StorageError> integer(int column) const;
  Result<std::optional<int64_t>, StorageError> optional_integer(int column) const;
  // An INTEGER read as a boolean: non-zero is true.
  Result<bool, StorageError> boolean(int column) const;
  Result<std::string, StorageError> text(int column) const;
  Result<std::optional<std::string>, StorageError> optional_text(int column) const;
  Result<Blob, StorageError> blob(int column) const;
  Result<std::optional<Blob>, StorageError> optional_blob(int column) const;

 private:
  BrowseStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Result<bool, StorageError> check(int column, int wanted, const char* wanted_name,
                                   bool null_allowed) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Runs `read(statement)` for every row of the statement: the rows in order,
// or the first error (of a step or of a column), never a partial list.
template <class Read>
auto collect_browse_rows(BrowseStatement& st, Read read)
    -> Result<std::vector<typename std::invoke_result_t<Read, BrowseStatement&>::value_type>,
              StorageError> {
  std::vector<typename std::invoke_result_t<Read, BrowseStatement&>::value_type> rows;
  while (TRY(st.step())) rows.push_back(TRY(read(st)));
  return rows;
}

}  // namespace corvale::commands
