#include "catalog_ext/name_lookups.h"

#include <sqlite3.h>

#include "storage/statement.h"
#include "text/unicode.h"

namespace corvale::catalog_ext {

using storage::StorageError;

namespace {

constexpr char kTagByKeySql[] =
    "SELECT id FROM tag WHERE canonical_key=?1 AND namespace NOT IN ('wd14','siglip') ORDER BY "
    "CASE namespace WHEN 'user' THEN 0 ELSE 1 END,id LIMIT 1";
// Aliases are stored folded by SQLite's lower() (A-Z only), so the name is
// looked up in that form as well as by its full tag key: an alias stored
// with a non-ASCII capital is found by its own spelling.
constexpr char kTagByAliasSql[] =
    "SELECT tag_id FROM tag_alias WHERE normalized_alias IN (?1,lower(?2)) AND namespace NOT IN "
    "('wd14','siglip') LIMIT 1";
constexpr char kInsertTagSql[] =
    "INSERT INTO tag(namespace,canonical_key,display_name) VALUES('user',?1,?2)";
constexpr char kStudioSql[] = "SELECT id FROM organization WHERE lower(name)=lower(?1) LIMIT 1";
constexpr char kInsertStudioSql[] = "INSERT INTO organization(name,kind) VALUES(?1,'studio')";
// The person name keys are kept by the catalogue's triggers: lower() of
// each person's name and of each of its aliases, in id order per key.
constexpr char kPersonSql[] =
    "SELECT contributor_id FROM person_name_key WHERE name_key=lower(?1) ORDER BY contributor_id "
    "LIMIT 1";
constexpr char kInsertPersonSql[] = "INSERT INTO contributor(name,kind) VALUES(?1,'person')";

// The id of the first row of `sql` with `text` bound as ?1 (and `second`
// as ?2 when given), if any.
Result<std::optional<int64_t>, StorageError> first_id(
    sqlite3* db, const char* sql, std::string_view text,
    std::optional<std::string_view> second = std::nullopt) {
  auto st = TRY(storage::Statement::cached(db, sql));
  st->bind(1, text);
  if (second) st->bind(2, *second);
  if (!TRY(st->step())) return std::optional<int64_t>{};
  return std::optional<int64_t>{TRY(st->integer(0))};
}

// Runs the insert `sql` with `first` as ?1 (and `second` as ?2 when given)
// and answers the new row's id.
Result<int64_t, StorageError> insert_row(sqlite3* db, const char* sql, std::string_view first,
                                         std::optional<std::string_view> second = std::nullopt) {
  auto st = TRY(storage::Statement::cached(db, sql));
  st->bind(1, first);
  if (second) st->bind(2, *second);
  TRY(st->run());
  return sqlite3_last_insert_rowid(db);
}

}  // namespace

std::string_view trim_name(std::string_view name) { return text::trim_white_space(name); }

Result<UserTag, StorageError> ensure_user_tag(sqlite3* db, std::string_view name) {
  const std::string_view trimmed = trim_name(name);
  if (trimmed.empty()) return Err{storage::Refusal{kInvalidTag}};
  const std::string key = text::to_lower_full(trimmed);
  if (auto id = TRY(first_id(db, kTagByKeySql, key))) return UserTag{*id, false};
  if (auto id = TRY(first_id(db, kTagByAliasSql, key, trimmed))) return UserTag{*id, false};
  return UserTag{TRY(insert_row(db, kInsertTagSql, key, trimmed)), true};
}

Result<std::optional<int64_t>, StorageError> find_studio(sqlite3* db, std::string_view name) {
  return first_id(db, kStudioSql, trim_name(name));
}

Result<int64_t, StorageError> ensure_studio(sqlite3* db, std::string_view name) {
  const std::string_view trimmed = trim_name(name);
  if (trimmed.empty()) return Err{storage::Refusal{kInvalidStudio}};
  if (auto id = TRY(find_studio(db, trimmed))) return *id;
  return insert_row(db, kInsertStudioSql, trimmed);
}

Result<std::optional<int64_t>, StorageError> find_person(sqlite3* db, std::string_view name) {
  return first_id(db, kPersonSql, trim_name(name));
}

Result<int64_t, StorageError> ensure_person(sqlite3* db, std::string_view name) {
  const std::string_view trimmed = trim_name(name);
  if (trimmed.empty()) return Err{storage::Refusal{kInvalidPerformer}};
  if (auto id = TRY(find_person(db, trimmed))) return *id;
  return insert_row(db, kInsertPersonSql, trimmed);
}

}  // namespace corvale::catalog_ext
