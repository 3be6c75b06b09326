/*
 * Reads a work's tracks through two queries, one for pages of full rows and one for bare ids. Both
 * spell out the same ordering and the same track conditions, so a change to either has to be made
 * in both or the lists will disagree.
 */
#include "commands/browse/tracks.h"

#include "commands/media/media_row.h"
#include "storage/statement.h"

namespace corvale::commands {

using storage::Statement;

namespace {

// Paging compares the whole sort key, with the id breaking ties. After an item at disc 1, track 3,
// id 40 come (1,3,41), (1,4,7) and (2,1,5). If ?2 is not an item of this work, the subquery yields
// NULL, the comparison is never true and the page is empty.
const std::string& tracks_sql() {
  static const std::string sql =
      "SELECT " + std::string(MEDIA_ROW_COLUMNS) +
      " FROM media_item m WHERE m.work_id=?1 AND m.role='track' AND "
      "EXISTS(SELECT 1 FROM file_entry f WHERE f.media_id=m.id AND f.is_primary=1 "
      "AND f.state='present') AND "
      "(?2 IS NULL OR (coalesce(m.disc_number,1),coalesce(m.track_number,2147483647),m.id)>"
      "(SELECT coalesce(disc_number,1),coalesce(track_number,2147483647),id FROM media_item "
      "WHERE id=?2 AND work_id=?1)) "
      "ORDER BY coalesce(m.disc_number,1),coalesce(m.track_number,2147483647),m.id LIMIT ?3";
  return sql;
}

// The join returns a row per matching file, so an id stays unique only while an item has a single
// present primary file. The literal limit has to stay equal to kTrackIdsMax.
constexpr char kTrackIdsSql[] =
    "SELECT m.id FROM media_item m JOIN file_entry f ON f.media_id=m.id AND f.is_primary=1 "
    "AND f.state='present' WHERE m.work_id=?1 AND m.role='track' "
    "ORDER BY coalesce(m.disc_number,1),coalesce(m.track_number,2147483647),m.id LIMIT 10001";

}  // namespace

Result<void, StorageError> check_track_limit(uint32_t limit) {
  if (limit == 0 || limit > kTrackPageMax) return Err{storage::coded_error("INVALID_LIMIT")};
  return {};
}

Result<void, StorageError> check_track_work(int64_t work_id) {
  if (work_id < 1) return Err{storage::coded_error("INVALID_WORK")};
  return {};
}

Result<std::vector<records::MediaRow>, StorageError> list_track_rows(
    sqlite3* db, int64_t work_id, std::optional<int64_t> after_id, uint32_t limit) {
  // Checked here as well, so a direct caller cannot get past the page limit.
  TRY(check_track_limit(limit));
  auto st = TRY(storage::Statement::prepare(db, tracks_sql()));
  st.bind(1, work_id).bind(2, after_id).bind(3, static_cast<int64_t>(limit));
  return collect_media_rows(st);
}

Result<std::vector<int64_t>, StorageError> list_track_id_rows(sqlite3* db, int64_t work_id) {
  auto st = TRY(Statement::prepare(db, kTrackIdsSql));
  st.bind(1, work_id);
  return st.collect_rows(
      [](Statement& row) -> Result<int64_t, StorageError> { return row.integer(0); });
}

}  // namespace corvale::commands
