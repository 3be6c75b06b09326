#include "storage/query_helpers.h"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

#include "base/utf8.h"
#include "json/json.h"
#include "storage/strict_columns.h"

namespace corvale::storage {
namespace {

// ---------------------------------------------------------------------------
// Strict column getters: the shared strict reads, their failure put into
// the error slot.

template <class T>
std::optional<T> into_slot(Result<T, SqliteError> r, RowErrorSlot& error) {
  if (!r.ok()) {
    error = std::move(r).error();
    return std::nullopt;
  }
  return std::move(r).value();
}

std::optional<std::int64_t> get_integer(sqlite3_stmt* stmt, int column, RowErrorSlot& error) {
  return into_slot(strict::integer(stmt, column), error);
}

std::optional<std::string> get_text(sqlite3_stmt* stmt, int column, RowErrorSlot& error) {
  return into_slot(strict::text(stmt, column), error);
}

std::optional<Blob> get_blob(sqlite3_stmt* stmt, int column, RowErrorSlot& error) {
  return into_slot(strict::blob(stmt, column), error);
}

// Advances to the next row: true on a row; false at the end or on a failed
// step (the failure goes into `error`).
bool advance(sqlite3_stmt* stmt, RowErrorSlot& error) {
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) error = sqlite_failure(sqlite3_db_handle(stmt), rc);
  return false;
}

// ---------------------------------------------------------------------------
// Settings.

// The value_json text of `key`, or nothing when the row is missing or the
// query fails; a failure is logged (and otherwise reads like a missing row).
std::optional<std::string> setting_text(sqlite3* db, std::string_view key) {
  static constexpr char kSql[] = "SELECT value_json FROM app_setting WHERE key = ?1";
  sqlite3_stmt* stmt = nullptr;
  RowErrorSlot error;
  std::optional<std::string> text;
  int rc = sqlite3_prepare_v2(db, kSql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) {
    error = sqlite_failure(db, rc);
  } else if (advance(stmt, error)) {
    text = get_text(stmt, 0, error);
  }
  if (error) {
    std::string message = to_string(*error);
    std::fprintf(stderr, "setting \"%.*s\" could not be read, using its default: %s\n",
                 static_cast<int>(key.size()), key.data(), message.c_str());
  }
  sqlite3_finalize(stmt);
  return text;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_json_space(std::string_view text) {
  while (!text.empty() && is_json_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_json_space(text.back())) text.remove_suffix(1);
  return text;
}

// ---------------------------------------------------------------------------
// Names.

bool is_name_separator(UChar32 c) {
  switch (c) {
    case U'_':
    case U'-':
    case U'+':
    case U'&':
    case U'/':
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U',':
    case 0x3010:
    case 0x3011:  // 【 】
    case 0xFF08:
    case 0xFF09:  // （ ）
    case 0x30FB:  // ・
      return true;
    default: return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
  }
}

}  // namespace

bool read_bool_setting(sqlite3* db, std::string_view key, bool default_value) {
  std::optional<std::string> text = setting_text(db, key);
  if (!text) return default_value;
  std::string_view value = trim_json_space(*text);
  if (value == "true") return true;
  if (value == "false") return false;
  return default_value;
}

template <class T>
std::optional<T> read_json_setting(sqlite3* db, std::string_view key) {
  std::optional<std::string> text = setting_text(db, key);
  if (!text) return std::nullopt;
  // The kit's typed readers refuse any other JSON type, an integer with a
  // fraction or exponent or outside int64, and anything after the value.
  Result<T, json::JsonError> value = json::from_json<T>(*text);
  if (!value.ok()) return std::nullopt;
  return std::move(value).value();
}

template std::optional<std::string> read_json_setting<std::string>(sqlite3*, std::string_view);
template std::optional<bool> read_json_setting<bool>(sqlite3*, std::string_view);
template std::optional<std::int64_t> read_json_setting<std::int64_t>(sqlite3*, std::string_view);
template std::optional<double> read_json_setting<double>(sqlite3*, std::string_view);
template std::optional<std::vector<std::string>> read_json_setting<std::vector<std::string>>(
    sqlite3*, std::string_view);

std::optional<std::string> next_text_row(sqlite3_stmt* stmt, RowErrorSlot& error) {
  if (!advance(stmt, error)) return std::nullopt;
  return get_text(stmt, 0, error);
}

std::optional<std::tuple<std::int64_t, Blob, std::int64_t>> next_id_blob_id_row(
    sqlite3_stmt* stmt, RowErrorSlot& error) {
  if (!advance(stmt, error)) return std::nullopt;
  auto id = get_integer(stmt, 0, error);
  if (!id) return std::nullopt;
  auto blob = get_blob(stmt, 1, error);
  if (!blob) return std::nullopt;
  auto second = get_integer(stmt, 2, error);
  if (!second) return std::nullopt;
  return std::tuple(*id, std::move(*blob), *second);
}

void NamePieces::iterator::advance(std::size_t from) {
  const char* bytes = name_.data();
  const auto length = static_cast<int32_t>(name_.size());
  auto i = static_cast<int32_t>(from);
  // Skip separators and white space to the start of the next piece.
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (!is_name_separator(c)) {
      i = start;
      break;
    }
  }
  if (i >= length) {
    done_ = true;
    begin_ = end_ = name_.size();
    return;
  }
  begin_ = static_cast<std::size_t>(i);
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (is_name_separator(c)) {
      i = start;
      break;
    }
  }
  end_ = static_cast<std::size_t>(i);
  done_ = false;
}

NamePieces split_name_separators(std::string_view name) { return NamePieces(name); }

StorageError file_revision_overflow_error() {
  return InvalidConfiguration{"file revision overflow"};
}

std::string like_contains_pattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

}  // namespace corvale::storage
