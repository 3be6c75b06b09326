/*
 * Finds the neighbour of a media item in one of two ways, after adjacent_media has checked the
 * direction. A filter with semantic ids has its ranked list loaded and stepped through by
 * position. Other filters are turned into SQL, and a read connection fetches the single nearest
 * row by (created_ms, id).
 */
#include "catalog/adjacent_media.h"

#include "catalog/media_row.h"
#include "catalog/text_fold.h"
#include "catalog/media_list.h"
#include "storage/statement.h"

namespace corvale::catalog {

using catalog::build_media_filter_sql;
using catalog::duplicate_sets;
using catalog::DuplicateSets;
using catalog::FilterSql;
using catalog::MEDIA_ROW_COLUMNS;
using catalog::NearDuplicateGrouper;
using catalog::read_media_row;
using catalog::register_text_fold;

using records::MediaRow;
using storage::push_sql_param;
using storage::SqlParams;
using storage::Statement;
using storage::StorageError;

// The list runs newest first, so the next item has the smaller pair. With (200,7), (200,5),
// (100,9) in list order, delta 1 from id 5 gives id 9 and delta -1 gives id 7. Only the sign of
// delta counts here. An unknown `media_id` makes the subquery NULL, so no row matches.
Result<std::optional<MediaRow>, StorageError> read_adjacent_media(sqlite3* db, const FilterSql& sql,
                                                                  int64_t media_id, int32_t delta) {
  TRY(register_text_fold(db));
  // Copied because the id is added to the filter's parameters, and `sql` must stay as it was.
  SqlParams params = sql.params;
  const std::string n = push_sql_param(params, media_id);
  const bool next = delta > 0;
  const char* cmp = next ? "<" : ">";
  const char* order = next ? "DESC" : "ASC";
  auto stmt = TRY(Statement::prepare_bound(
      db,
      "SELECT " + std::string(MEDIA_ROW_COLUMNS) + " FROM media_item m WHERE " + sql.where_sql +
          " AND (m.created_ms,m.id)" + cmp +
          "(SELECT c.created_ms,c.id FROM media_item c WHERE c.id=" + n +
          ") ORDER BY m.created_ms " + order + ",m.id " + order + " LIMIT 1",
      params));
  if (!TRY(stmt.step())) return std::optional<MediaRow>{};
  MediaRow row = TRY(read_media_row(stmt));
  return std::optional<MediaRow>{std::move(row)};
}

Result<void, StorageError> check_direction(int32_t delta) {
  if (delta != 1 && delta != -1) return Err{storage::Refusal{"INVALID_DIRECTION"}};
  return {};
}

std::optional<MediaRow> step_in_list(const std::vector<MediaRow>& items, int64_t media_id,
                                     int32_t delta) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].id != media_id) continue;
    // Signed arithmetic lets a step back from index 0 become -1, which the range check catches,
    // instead of wrapping around.
    const auto j = static_cast<int64_t>(i) + delta;
    if (j < 0 || j >= static_cast<int64_t>(items.size())) return std::nullopt;
    return items[static_cast<size_t>(j)];
  }
  return std::nullopt;
}

Result<std::optional<MediaRow>, StorageError> adjacent_media(const storage::Storage& storage,
                                                             const records::MediaFilter& filter,
                                                             int64_t media_id, int32_t delta,
                                                             const NearDuplicateGrouper& grouper) {
  TRY(check_direction(delta));
  if (filter.semantic_ids) {
    // The page is limited to kMaxPageLimit, so an item ranked beyond it is not found and has no
    // neighbour.
    MediaPage page = TRY(list_media_db(storage, filter, std::nullopt, kMaxPageLimit, grouper));
    return step_in_list(page.items, media_id, delta);
  }
  DuplicateSets dups = TRY(duplicate_sets(storage, filter, grouper));
  FilterSql sql = TRY(build_media_filter_sql(filter, dups.near.ids, dups.exact.get()));
  // The task borrows `sql` by reference; waiting in get() keeps that local alive until the task
  // has finished.
  return storage::run_storage_task(
             storage,
             [&sql, media_id, delta](const std::shared_ptr<storage::ReadPool>& pool)
                 -> Result<std::optional<MediaRow>, StorageError> {
               auto lease = TRY(storage::lease_read_connection(
                   pool, "corvale::commands::catalog::adjacent_media"));
               return read_adjacent_media(lease.connection(), sql, media_id, delta);
             })
      .get();
}

}  // namespace corvale::catalog
