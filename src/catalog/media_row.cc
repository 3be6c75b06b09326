/*
 * Reads media rows out of a prepared select and then fills in their tags with a second query. The
 * select list and the row reader form a pair tied together by column position, so both have to
 * change together. A caller collects the rows first and passes the finished vector on, because the
 * tag query is built from the ids in it and its results are matched back by id.
 */
#include "catalog/media_row.h"

#include <algorithm>

#include "catalog/effective_tags_sql.h"
#include "catalog/tag_visibility_sql.h"
#include "json/arrays.h"
#include "storage/statement.h"

namespace corvale::catalog {

using records::MediaRow;
using storage::SqlParams;
using storage::Statement;
using storage::StorageError;

// The duration subselect gives NULL for an item without a primary file, which is why column 7 is
// read as optional. A sprite counts only while its `file_revision` equals the primary file's
// revision, so one made from earlier content reads as absent.
const std::string_view MEDIA_ROW_COLUMNS =
    "m.id,substr(m.title,1,512),m.kind,m.created_ms,m.revision,m.favorite,m.work_id,"
    "(SELECT f.duration_ms FROM file_entry f WHERE f.media_id=m.id AND f.is_primary=1),"
    "m.track_number,m.disc_number,"
    "EXISTS(SELECT 1 FROM generated_asset g JOIN file_entry f ON f.id=g.file_id AND "
    "f.revision=g.file_revision WHERE f.media_id=m.id AND f.is_primary=1 AND g.kind='sprite_jpg'),"
    "m.play_count,m.resume_ms,m.subtitle_offset_ms";

Result<MediaRow, StorageError> read_media_row(const Statement& stmt) {
  MediaRow row;
  row.id = TRY(stmt.integer(0));
  row.title = TRY(stmt.text(1));
  row.kind = TRY(stmt.text(2));
  row.created_ms = TRY(stmt.integer(3));
  row.revision = TRY(stmt.integer(4));
  row.favorite = TRY(stmt.boolean(5));
  row.work_id = TRY(stmt.optional_integer(6));
  row.duration_ms = TRY(stmt.optional_integer(7));
  row.track_number = TRY(stmt.optional_integer(8));
  row.disc_number = TRY(stmt.optional_integer(9));
  row.has_sprite = TRY(stmt.boolean(10));
  row.play_count = TRY(stmt.integer(11));
  row.resume_ms = TRY(stmt.optional_integer(12));
  row.subtitle_offset_ms = TRY(stmt.integer(13));
  return row;
}

Result<std::vector<MediaRow>, StorageError> collect_media_rows(Statement& stmt) {
  return stmt.collect_rows([](const Statement& row) { return read_media_row(row); });
}

Result<void, StorageError> attach_media_tags(sqlite3* db, std::vector<MediaRow>& rows,
                                             size_t max_per_row) {
  if (rows.empty()) return {};
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r.id);
  // The ids travel as one JSON array, so the SQL has a single parameter however long the list is.
  // A user's own tag keeps its source even in a namespace that is otherwise relabelled: `siglip`
  // shows "similarity" unless the source is "user".
  const std::string sql =
      "SELECT e.media_id,t.id,substr(t.display_name,1,128),e.confidence_bp,"
      "CASE WHEN e.source='user' THEN e.source WHEN t.namespace='siglip' THEN 'similarity' "
      "WHEN t.namespace='transcript' THEN 'keyword' ELSE e.source END,t.namespace,"
      "substr(t.canonical_key,1,128) FROM (" +
      effective_media_tag_rows("IN (SELECT value FROM json_each(?1))", "") +
      ") e JOIN tag t ON t.id=e.tag_id WHERE " + wd14_hidden_tag_filter_sql("t") +
      " ORDER BY e.media_id,e.confidence_bp DESC,t.id";
  auto stmt = TRY(Statement::prepare_bound(db, sql, SqlParams{json::int_array(ids)}));
  while (TRY(stmt.step())) {
    const int64_t media_id = TRY(stmt.integer(0));
    records::MediaTagEntry tag;
    tag.id = TRY(stmt.integer(1));
    tag.name = TRY(stmt.text(2));
    tag.confidence_bp = TRY(stmt.integer(3));
    tag.source = TRY(stmt.text(4));
    tag.tag_namespace = TRY(stmt.text(5));
    tag.key = TRY(stmt.text(6));
    auto it =
        std::find_if(rows.begin(), rows.end(), [&](const MediaRow& r) { return r.id == media_id; });
    // The descending confidence order makes the first tags the ones to keep: with a limit of 3 and
    // confidences 9000, 8000, 7000, 6000, the last is dropped. Stepping goes on after that, since
    // tags of later media still follow.
    if (it == rows.end() || it->tags.size() >= max_per_row) continue;
    it->tags.push_back(std::move(tag));
  }
  return {};
}

}  // namespace corvale::catalog
