#include "storage/statement.h"

#include <utility>

#include "storage/strict_columns.h"

namespace corvale::storage {
namespace {

// A non-null address for empty texts and blobs: SQLite binds NULL for a
// null pointer.
constexpr char kEmpty[1] = {0};

}  // namespace

std::string push_sql_param(SqlParams& params, SqlParam value) {
  params.push_back(std::move(value));
  return "?" + std::to_string(params.size());
}

Result<Statement, StorageError> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Err{StorageError(sqlite_failure(db, rc))};
  }
  return Statement(db, stmt);
}

Result<Statement, StorageError> Statement::prepare_bound(sqlite3* db, std::string_view sql,
                                                         const SqlParams& params) {
  Statement st = TRY(prepare(db, sql));
  const int expected = sqlite3_bind_parameter_count(st.stmt_);
  if (expected != static_cast<int>(params.size())) {
    return Err{StorageError(sqlite_access_error(
        SqliteError::Kind::ParameterCount, "statement expects " + std::to_string(expected) +
                                               " parameters, " + std::to_string(params.size()) +
                                               " given"))};
  }
  st.bind_all(params);
  if (st.bind_error_) return Err{StorageError(std::move(*st.bind_error_))};
  return st;
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), bind_error_(std::move(other.bind_error_)) {
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement& Statement::note(int rc) {
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = sqlite_failure(db_, rc);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  return note(sqlite3_bind_int64(stmt_, index, value));
}

Statement& Statement::bind(int index, std::string_view text) {
  return note(sqlite3_bind_text64(stmt_, index, text.empty() ? kEmpty : text.data(), text.size(),
                                  SQLITE_TRANSIENT, SQLITE_UTF8));
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind_null(int index) { return note(sqlite3_bind_null(stmt_, index)); }

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  return note(sqlite3_bind_blob64(stmt_, index,
                                  bytes.empty() ? static_cast<const void*>(kEmpty) : bytes.data(),
                                  bytes.size(), SQLITE_TRANSIENT));
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  return note(sqlite3_bind_blob64(stmt_, index, bytes.empty() ? kEmpty : bytes.data(), bytes.size(),
                                  SQLITE_TRANSIENT));
}

Statement& Statement::bind_optional_blob(int index, const std::optional<std::string>& bytes) {
  return bytes ? bind_blob(index, std::string_view(*bytes)) : bind_null(index);
}

Statement& Statement::bind_param(int index, const SqlParam& value) {
  return std::visit(
      [&](const auto& v) -> Statement& {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return bind_null(index);
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          return bind(index, v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          return bind(index, std::string_view(v));
        } else {
          return bind_blob(index, std::span<const std::uint8_t>(v));
        }
      },
      value);
}

Statement& Statement::bind_all(const SqlParams& params, int first) {
  for (std::size_t i = 0; i < params.size(); ++i)
    bind_param(first + static_cast<int>(i), params[i]);
  return *this;
}

Result<bool, StorageError> Statement::step() {
  if (bind_error_) return Err{StorageError(*bind_error_)};
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Err{StorageError(sqlite_failure(db_, rc))};
}

Result<void, StorageError> Statement::run() {
  while (TRY(step())) {
  }
  return {};
}

Statement& Statement::reset() {
  // sqlite3_reset repeats the error of the last step, which step() has
  // already reported; only the rewind matters here.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_error_.reset();
  return *this;
}

namespace {

template <class T>
Result<T, StorageError> lift(Result<T, SqliteError> r) {
  if (!r.ok()) return Err{StorageError(std::move(r).error())};
  return std::move(r).value();
}

}  // namespace

Result<std::int64_t, StorageError> Statement::integer(int column) const {
  return lift(strict::integer(stmt_, column));
}

Result<std::optional<std::int64_t>, StorageError> Statement::optional_integer(int column) const {
  if (!TRY(lift(strict::check_integer(stmt_, column, true)))) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<bool, StorageError> Statement::boolean(int column) const {
  return TRY(integer(column)) != 0;
}

Result<std::string, StorageError> Statement::text(int column) const {
  return lift(strict::text(stmt_, column));
}

Result<std::optional<std::string>, StorageError> Statement::optional_text(int column) const {
  if (!TRY(lift(strict::check_text(stmt_, column, true)))) return std::optional<std::string>();
  return std::optional<std::string>(TRY(text(column)));
}

Result<Blob, StorageError> Statement::blob(int column) const {
  return lift(strict::blob(stmt_, column));
}

Result<std::optional<Blob>, StorageError> Statement::optional_blob(int column) const {
  if (!TRY(lift(strict::check_blob(stmt_, column, true)))) return std::optional<Blob>();
  return std::optional<Blob>(TRY(blob(column)));
}

std::string Statement::column_bytes(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int n = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr || n <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(n));
}

std::optional<std::string> Statement::column_opt_bytes(int column) const {
  if (column_is_null(column)) return std::nullopt;
  return column_bytes(column);
}

}  // namespace corvale::storage
