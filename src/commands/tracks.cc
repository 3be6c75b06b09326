#include "commands/tracks.h"

#include "commands/browse_statement.h"

namespace corvale::commands {
namespace {

// The media row select list over `media_item` m (14 columns), read by
// read_track_row.
constexpr char kTrackRowColumns[] =
    "m.id,substr(m.title,1,512),m.kind,m.created_ms,m.revision,m.favorite,m.work_id,"
    "(SELECT f.duration_ms FROM file_entry f WHERE f.media_id=m.id AND f.is_primary=1),"
    "m.track_number,m.disc_number,"
    "EXISTS(SELECT 1 FROM generated_asset g JOIN file_entry f ON f.id=g.file_id "
    "AND f.revision=g.file_revision WHERE f.media_id=m.id AND f.is_primary=1 "
    "AND g.kind='sprite_jpg'),"
    "m.play_count,m.resume_ms,m.subtitle_offset_ms";

Result<records::MediaRow, StorageError> read_track_row(BrowseStatement& st) {
  records::MediaRow row;
  row.id = TRY(st.integer(0));
  row.title = TRY(st.text(1));
  row.kind = TRY(st.text(2));
  row.created_ms = TRY(st.integer(3));
  row.revision = TRY(st.integer(4));
  row.favorite = TRY(st.boolean(5));
  row.work_id = TRY(st.optional_integer(6));
  row.duration_ms = TRY(st.optional_integer(7));
  row.track_number = TRY(st.optional_integer(8));
  row.disc_number = TRY(st.optional_integer(9));
  row.has_sprite = TRY(st.boolean(10));
  row.play_count = TRY(st.integer(11));
  row.resume_ms = TRY(st.optional_integer(12));
  row.subtitle_offset_ms = TRY(st.integer(13));
  return row;
}

const std::string& tracks_sql() {
  static const std::string sql =
      std::string("SELECT ") + kTrackRowColumns +
      " FROM media_item m WHERE m.work_id=?1 AND m.role='track' AND "
      "EXISTS(SELECT 1 FROM file_entry f WHERE f.media_id=m.id AND f.is_primary=1 "
      "AND f.state='present') AND "
      "(?2 IS NULL OR (coalesce(m.disc_number,1),coalesce(m.track_number,2147483647),m.id)>"
      "(SELECT coalesce(disc_number,1),coalesce(track_number,2147483647),id FROM media_item "
      "WHERE id=?2 AND work_id=?1)) "
      "ORDER BY coalesce(m.disc_number,1),coalesce(m.track_number,2147483647),m.id LIMIT ?3";
  return sql;
}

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
  TRY(check_track_limit(limit));
  auto st = TRY(BrowseStatement::prepare(db, tracks_sql()));
  TRY(st.bind(1, SqlParam{work_id}));
  TRY(st.bind(2, after_id ? SqlParam{*after_id} : SqlParam{}));
  TRY(st.bind(3, SqlParam{static_cast<int64_t>(limit)}));
  return collect_browse_rows(st, read_track_row);
}

Result<std::vector<int64_t>, StorageError> list_track_id_rows(sqlite3* db, int64_t work_id) {
  auto st = TRY(BrowseStatement::prepare(db, kTrackIdsSql));
  TRY(st.bind(1, SqlParam{work_id}));
  return collect_browse_rows(
      st, [](BrowseStatement& row) -> Result<int64_t, StorageError> { return row.integer(0); });
}

}  // namespace corvale::commands
