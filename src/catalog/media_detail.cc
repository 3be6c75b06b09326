/*
 * Builds the detail of one media item from several SQL reads on a single connection and writes it
 * as JSON. The item's row comes first, then its effective tags, then the suggestions, which are
 * checked against those tags, then the primary file, the work and the transcript. A failed read
 * ends the whole detail with its error, so a caller gets no half-filled one. An absent optional
 * value stays empty and is written as null.
 */
#include "catalog/media_detail.h"

#include <algorithm>

#include "catalog/media_row.h"
#include "catalog/tag_visibility_sql.h"
#include "json/writer.h"
#include "storage/statement.h"

namespace corvale::catalog {

using catalog::attach_media_tags;
using catalog::MEDIA_ROW_COLUMNS;
using catalog::read_media_row;
using catalog::wd14_hidden_tag_filter_sql;

using storage::SqlParams;
using storage::Statement;
using storage::StorageError;

namespace {

StorageError no_row() { return StorageError(storage::sqlite_no_row()); }

// The key is written in both cases, so a reader of the JSON finds null for an absent value, not a
// missing key.
void write_opt_text(json::Writer& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v)
    w.write_string(*v);
  else
    w.write_null();
}

void write_opt_int(json::Writer& w, std::string_view key, const std::optional<int64_t>& v) {
  w.key(key);
  if (v)
    w.write_i64(*v);
  else
    w.write_null();
}

// Evidence of active runs on the item's current files that the user has not
// decided on, strongest first, appended after the effective tags.
Result<void, StorageError> append_suggestions(sqlite3* db, records::MediaRow& row) {
  // Grouping by tag gives one row per tag with its best confidence: evidence of 4200 and 6100 for
  // the same tag yields one suggestion of 6100. Any manual_tag row excludes the tag, whether the
  // user accepted or rejected it. The revision test drops evidence gathered on earlier content of
  // the file.
  const std::string sql =
      "SELECT t.id,t.display_name,max(e.confidence_bp),CASE t.namespace WHEN 'siglip' THEN "
      "'similarity' WHEN 'transcript' THEN 'keyword' ELSE 'suggested' END,t.namespace,"
      "substr(t.canonical_key,1,128) FROM tag_evidence e JOIN analysis_run r ON r.id=e.run_id "
      "JOIN file_entry f ON f.id=r.file_id JOIN tag t ON t.id=e.tag_id WHERE f.media_id=?1 AND "
      "r.active=1 AND r.file_revision=f.revision AND " +
      wd14_hidden_tag_filter_sql("t") +
      " AND NOT EXISTS(SELECT 1 FROM manual_tag mt WHERE mt.media_id=?1 AND mt.tag_id=t.id) "
      "GROUP BY t.id ORDER BY max(e.confidence_bp) DESC LIMIT 256";
  auto stmt = TRY(Statement::prepare_bound(db, sql, SqlParams{row.id}));
  while (TRY(stmt.step())) {
    records::MediaTagEntry tag;
    tag.id = TRY(stmt.integer(0));
    tag.name = TRY(stmt.text(1));
    tag.confidence_bp = TRY(stmt.integer(2));
    tag.source = TRY(stmt.text(3));
    tag.tag_namespace = TRY(stmt.text(4));
    tag.key = TRY(stmt.text(5));
    // Effective tags take their places first: with 250 of them, at most 6 suggestions are added.
    if (row.tags.size() >= kDetailTagLimit) continue;
    // A tag that is already effective keeps its one entry, with the source and confidence it has
    // there.
    if (std::any_of(row.tags.begin(), row.tags.end(),
                    [&](const records::MediaTagEntry& t) { return t.id == tag.id; }))
      continue;
    row.tags.push_back(std::move(tag));
  }
  return {};
}

}  // namespace

std::string_view subtitle_source_kind(std::string_view processor_id) {
  // A shorter id is compared whole, since substr clamps the length: "sidecar" without the colon
  // gives "ai".
  return processor_id.substr(0, 8) == "sidecar:" ? "file" : "ai";
}

std::string write_media_detail(const MediaDetail& d) {
  json::Writer w;
  w.begin_object();
  w.key("media");
  records::write_media_row(w, d.media);
  w.key("file_name");
  w.write_string(d.file_name);
  w.key("file_state");
  w.write_string(d.file_state);
  write_opt_text(w, "mime", d.mime);
  write_opt_text(w, "work_title", d.work_title);
  write_opt_text(w, "product_code", d.product_code);
  write_opt_int(w, "cover_id", d.cover_id);
  write_opt_int(w, "track_number", d.track_number);
  write_opt_text(w, "subtitle_source", d.subtitle_source);
  w.end_object();
  return w.take();
}

Result<MediaDetail, StorageError> read_media_detail(sqlite3* db, int64_t media_id) {
  const SqlParams id{media_id};
  MediaDetail d;
  {
    auto stmt = TRY(Statement::prepare_bound(
        db, "SELECT " + std::string(MEDIA_ROW_COLUMNS) + " FROM media_item m WHERE m.id=?1", id));
    if (!TRY(stmt.step())) return Err{no_row()};
    d.media = TRY(read_media_row(stmt));
  }
  // attach_media_tags works on a list of rows, so the row is moved into a list of one and back.
  // Between the two moves d.media must not be read.
  std::vector<records::MediaRow> one{std::move(d.media)};
  TRY(attach_media_tags(db, one, kDetailTagLimit));
  d.media = std::move(one.front());
  // Must follow attach_media_tags, as the limit and the duplicate test both count on row.tags
  // holding the effective tags.
  TRY(append_suggestions(db, d.media));
  {
    auto stmt = TRY(Statement::prepare_bound(
        db, "SELECT display_name,state,mime FROM file_entry WHERE media_id=?1 AND is_primary=1",
        id));
    if (!TRY(stmt.step())) return Err{no_row()};
    d.file_name = TRY(stmt.text(0));
    d.file_state = TRY(stmt.text(1));
    d.mime = TRY(stmt.optional_text(2));
  }
  {
    // The LEFT JOIN keeps the row of an item without a work: title, code and cover are then null,
    // and the track number is still read.
    auto stmt = TRY(Statement::prepare_bound(
        db,
        "SELECT w.title,(SELECT code FROM work_product_code WHERE work_id=w.id ORDER BY code "
        "LIMIT 1),(SELECT c.id FROM media_item c WHERE c.work_id=w.id AND c.role='cover' ORDER BY "
        "c.id LIMIT 1),m.track_number FROM media_item m LEFT JOIN work w ON w.id=m.work_id WHERE "
        "m.id=?1",
        id));
    if (!TRY(stmt.step())) return Err{no_row()};
    d.work_title = TRY(stmt.optional_text(0));
    d.product_code = TRY(stmt.optional_text(1));
    d.cover_id = TRY(stmt.optional_integer(2));
    d.track_number = TRY(stmt.optional_integer(3));
  }
  {
    auto stmt = TRY(Statement::prepare_bound(
        db,
        "SELECT r.processor_id FROM analysis_run r JOIN file_entry f ON f.id=r.file_id WHERE "
        "f.media_id=?1 AND f.is_primary=1 AND r.active=1 AND r.stage LIKE 'asr/chunk-%' AND "
        "r.file_revision=f.revision LIMIT 1",
        id));
    // No row is no error here: an item without an active transcript leaves subtitle_source empty.
    if (TRY(stmt.step())) {
      const std::string processor = TRY(stmt.text(0));
      d.subtitle_source = std::string(subtitle_source_kind(processor));
    }
  }
  return d;
}

Result<MediaDetail, StorageError> get_media_db(const storage::Storage& storage, int64_t media_id) {
  return storage::run_storage_task(storage,
                                   [media_id](const std::shared_ptr<storage::ReadPool>& pool)
                                       -> Result<MediaDetail, StorageError> {
                                     // The lease is a local of the task, so it outlives the read
                                     // that uses its connection. The result holds its own strings
                                     // and needs neither afterwards.
                                     auto lease = TRY(storage::lease_read_connection(
                                         pool, "corvale::commands::catalog::get_media_db"));
                                     return read_media_detail(lease.connection(), media_id);
                                   })
      .get();
}

}  // namespace corvale::catalog
