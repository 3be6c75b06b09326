// Small query helpers shared by the catalogue's readers and writers.
//
// They keep no state and run on the caller's thread, on the connection or
// statement the caller hands them (a leased read connection, or the writer's
// connection inside its transaction). They do not depend on the engine.
//
//   bool on = read_bool_setting(db, "translation.enabled", true);
//
//   std::optional<SqliteError> error;                      // the error slot
//   std::vector<std::string> names;
//   while (auto name = next_text_row(stmt, error)) names.push_back(std::move(*name));
//   if (error) return Err{StorageError(*error)};           // never a partial list
//
//   // or, the same loop:
//   auto names = TRY(collect_rows(stmt, next_text_row));
//
//   for (std::string_view piece : split_name_separators("【CV】 name_01")) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "storage/statement.h"
#include "storage/storage_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvale::storage {

// ---------------------------------------------------------------------------
// Settings stored as JSON in app_setting (key, value_json, updated_ms).

// The boolean stored under `key`: its value_json must be exactly `true` or
// `false`, with only JSON white space around it. A missing row, any other
// JSON (1, "true", null, ...) or a failed query gives `default_value`; a
// failed query is also logged to stderr. Never fails.
bool read_bool_setting(sqlite3* db, std::string_view key, bool default_value);

// The value of type T stored under `key`, decoded from value_json as one JSON
// value of that type (with only white space after it); none when the row is
// missing, the query fails (logged to stderr), or the JSON holds another
// type. T is std::string (a JSON string), bool, std::int64_t, double or
// std::vector<std::string> (a JSON array whose elements are all strings).
template <class T>
std::optional<T> read_json_setting(sqlite3* db, std::string_view key);

extern template std::optional<std::string> read_json_setting<std::string>(sqlite3*,
                                                                          std::string_view);
extern template std::optional<bool> read_json_setting<bool>(sqlite3*, std::string_view);
extern template std::optional<std::int64_t> read_json_setting<std::int64_t>(sqlite3*,
                                                                            std::string_view);
extern template std::optional<double> read_json_setting<double>(sqlite3*, std::string_view);
extern template std::optional<std::vector<std::string>> read_json_setting<std::vector<std::string>>(
    sqlite3*, std::string_view);

// ---------------------------------------------------------------------------
// Strict row steps.
//
// Each step advances a prepared and bound statement by one row and reads its
// columns from column 0 on with strict getters: an integer column must hold
// an INTEGER, a text column TEXT that is valid UTF-8, a blob column a BLOB.
// No conversion between storage classes is made. It returns the row, or
// nothing at the end of the rows or on an error; an error (a failed step, a
// value of the wrong class, a column index beyond the statement's columns)
// is put into `error`, replacing what was there, and the values read for
// that row are dropped.

using RowErrorSlot = std::optional<SqliteError>;

std::optional<std::string> next_text_row(sqlite3_stmt* stmt, RowErrorSlot& error);
std::optional<std::tuple<std::int64_t, Blob, std::int64_t>> next_id_blob_id_row(
    sqlite3_stmt* stmt, RowErrorSlot& error);

// Runs `step` until the end of the rows: every row in the statement's order,
// or the first error as StorageError Sqlite (never a partial list).
template <class Step>
auto collect_rows(sqlite3_stmt* stmt, Step step) -> Result<
    std::vector<typename std::invoke_result_t<Step, sqlite3_stmt*, RowErrorSlot&>::value_type>,
    StorageError> {
  using Row = typename std::invoke_result_t<Step, sqlite3_stmt*, RowErrorSlot&>::value_type;
  std::vector<Row> rows;
  RowErrorSlot error;
  while (auto row = step(stmt, error)) rows.push_back(std::move(*row));
  if (error) return Err{StorageError(std::move(*error))};
  return rows;
}

// ---------------------------------------------------------------------------
// Names.

// The pieces of a name: its maximal runs of characters that are neither
// Unicode White_Space nor one of the separators _ - + & / ( ) [ ] , 【 】
// （ ） ・, in order, produced one at a time as views into `name`. Empty
// pieces are never produced; case and width are kept. Bytes that are not
// valid UTF-8 belong to the piece around them.
class NamePieces {
 public:
  class iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;

    iterator() = default;
    std::string_view operator*() const { return name_.substr(begin_, end_ - begin_); }
    iterator& operator++() {
      advance(end_);
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& it, std::default_sentinel_t) { return it.done_; }

   private:
    friend class NamePieces;
    explicit iterator(std::string_view name) : name_(name) { advance(0); }
    void advance(std::size_t from);

    std::string_view name_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool done_ = true;
  };

  explicit NamePieces(std::string_view name) : name_(name) {}
  iterator begin() const { return iterator(name_); }
  std::default_sentinel_t end() const { return {}; }

 private:
  std::string_view name_;
};

NamePieces split_name_separators(std::string_view name);

// The LIKE pattern that finds `text` anywhere, for `LIKE ?n ESCAPE '\'`:
// "%" + text + "%", with each "\", "%" and "_" of `text` escaped by one
// backslash (in one pass, so no added backslash is escaped again). The
// caller trims `text` if it wants it trimmed.
std::string like_contains_pattern(std::string_view text);

// ---------------------------------------------------------------------------
// Errors.

// InvalidConfiguration "file revision overflow": a changed file whose stored
// revision is already the largest signed 64-bit value.
StorageError file_revision_overflow_error();

}  // namespace corvale::storage
