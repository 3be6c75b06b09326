#include "commands/browse/works_list.h"

#include <cstdio>
#include <utility>

#include "catalog/code_named_title.h"
#include "catalog/media_filter_sql.h"
#include "catalog/store_code_sql.h"
#include "catalog/text_fold.h"
#include "json/writer.h"

namespace corvale::commands {

using catalog::build_media_filter_sql;
using catalog::duplicate_sets;
using catalog::DuplicateSets;
using catalog::FilterSql;
using catalog::NearDuplicateGrouper;
using catalog::register_text_fold;
using catalog::translation_ready_condition;

using storage::Blob;
using storage::Statement;

namespace {

// The matched store record of work w: bound to the work, or under its own
// code or one of its product codes; 'ok' first, then bound ones, then the
// latest fetched.
constexpr char kStoreJoin[] =
    " LEFT JOIN dlsite_work d ON d.code=(SELECT dw.code FROM dlsite_work dw WHERE dw.work_id=w.id "
    "OR dw.code=w.rj_code OR dw.code IN (SELECT wp.code FROM work_product_code wp WHERE "
    "wp.work_id=w.id) ORDER BY dw.state='ok' DESC,dw.work_id IS NULL,dw.fetched_ms DESC LIMIT 1)";

constexpr char kReleaseExpr[] =
    "nullif(coalesce(CASE WHEN d.state='ok' THEN d.release_date END,w.release_date),'')";

constexpr char kPresentPrimary[] =
    "EXISTS(SELECT 1 FROM file_entry tf WHERE tf.media_id=tm.id AND tf.is_primary=1 AND "
    "tf.state='present')";

std::string order_by(const records::MediaFilter& filter) {
  const std::string release(kReleaseExpr);
  if (filter.sort == "release_asc") return release + " IS NULL," + release + " ASC,w.id DESC";
  if (filter.sort == "release_desc") return release + " IS NULL," + release + " DESC,w.id DESC";
  return "w.id DESC";
}

// The works that have a media item matching the filter (and, with
// subtitle_ready, no present track that is not ready).
std::string work_condition(const records::MediaFilter& filter,
                           const MediaFilterCondition& condition) {
  const std::string where = condition.where_sql.empty() ? "1" : condition.where_sql;
  std::string sql = "EXISTS(SELECT 1 FROM media_item m WHERE m.work_id=w.id AND (" + where + "))";
  if (filter.subtitle_ready) {
    sql +=
        " AND NOT EXISTS(SELECT 1 FROM media_item tm WHERE tm.work_id=w.id AND "
        "tm.role='track' AND " +
        std::string(kPresentPrimary) + " AND NOT " + translation_ready_condition("tm.id") + ")";
  }
  return sql;
}

std::string columns() {
  return "w.id,w.title,"
         "coalesce(w.rj_code," +
         catalog::store_code_sql("w") +
         ",(SELECT pc.normalized_code FROM product_candidate pc JOIN media_item cm ON "
         "cm.id=pc.media_id WHERE cm.work_id=w.id AND cm.role='cover' AND pc.source='ocr' AND "
         "pc.status<>'rejected' ORDER BY pc.confidence_bp DESC LIMIT 1)),"
         "(SELECT o.name FROM organization o WHERE o.id=w.organization_id),"
         // The work's covers first (the lowest id): joined the other way
         // round, SQLite walks every present primary file of the catalogue
         // in media order until it meets one of the work's covers.
         "(SELECT c.id FROM media_item c CROSS JOIN file_entry cf ON cf.media_id=c.id AND "
         "cf.is_primary=1 AND cf.state='present' WHERE c.work_id=w.id AND c.role='cover' "
         "ORDER BY +c.id LIMIT 1),"
         "(SELECT cf.relative_path FROM media_item c JOIN file_entry cf ON cf.media_id=c.id AND "
         "cf.is_primary=1 WHERE c.work_id=w.id AND c.role='cover' LIMIT 1),"
         "(SELECT count(*) FROM media_item tm WHERE tm.work_id=w.id AND tm.role='track' AND " +
         std::string(kPresentPrimary) +
         "),"
         "(SELECT count(*) FROM media_item tm WHERE tm.work_id=w.id AND tm.role='track' AND " +
         translation_ready_condition("tm.id") +
         "),"
         "(SELECT count(*) FROM media_item tm WHERE tm.work_id=w.id AND tm.role='track' AND "
         "tm.subtitle_wanted>0),"
         "(SELECT group_concat(v.name,'\xE3\x80\x81') FROM (SELECT ct.name AS name FROM "
         "work_credit "
         "wc JOIN contributor ct ON ct.id=wc.contributor_id WHERE wc.work_id=w.id AND "
         "wc.role='voice_actor' ORDER BY ct.name LIMIT 3) v),"
         "CASE WHEN d.state='ok' THEN d.title END," +
         std::string(kReleaseExpr) +
         ","
         "CASE WHEN d.state='ok' THEN d.age_category END,"
         "CASE WHEN d.state='ok' THEN d.code END,d.state," +
         catalog::metadata_missing_sql("w") +
         ","
         "CASE WHEN d.state='ok' THEN d.work_type END,"
         "CASE WHEN d.state='ok' THEN d.work_type_label END";
}

// The page: the ids of the page are chosen first (sorting only the keys),
// then the columns are read for those rows alone, in the same order.
std::string page_sql(const records::MediaFilter& filter, const MediaFilterCondition& condition) {
  const size_t n = condition.params.size();
  const std::string order = order_by(filter);
  // Only the release orders read the store record while choosing the page.
  const bool by_release = filter.sort == "release_asc" || filter.sort == "release_desc";
  return "SELECT " + columns() + " FROM (SELECT w.id AS id FROM work w" +
         (by_release ? kStoreJoin : "") + " WHERE " + work_condition(filter, condition) +
         " ORDER BY " + order + " LIMIT ?" + std::to_string(n + 1) + " OFFSET ?" +
         std::to_string(n + 2) + ") pg JOIN work w ON w.id=pg.id" + kStoreJoin + " ORDER BY " +
         order;
}

std::string count_sql(const records::MediaFilter& filter, const MediaFilterCondition& condition) {
  return "SELECT count(*) FROM work w WHERE " + work_condition(filter, condition);
}

// The work's transcript state. Read one work at a time: the view groups all
// tracks, and only a constant work id is pushed down into it, so a lookup
// per listed work costs an index search where a join would build the view
// for the whole library.
constexpr char kAiStatusSql[] = "SELECT ai_status FROM work_ai_status WHERE work_id=?1";

Result<void, StorageError> read_ai_status(sqlite3* db, std::vector<records::WorkRow>& rows) {
  if (rows.empty()) return {};
  auto st = TRY(Statement::prepare(db, kAiStatusSql));
  for (records::WorkRow& row : rows) {
    st.reset();
    st.bind(1, row.id);
    row.ai_status = TRY(st.step()) ? TRY(st.text(0)) : std::string("NONE");
  }
  return {};
}

// The circle read from a title "[name] ...": the text between the leading
// "[" and the first "]" after it.
std::optional<std::string> bracketed_circle(const std::string& title) {
  if (title.empty() || title[0] != '[') return std::nullopt;
  const size_t close = title.find(']', 1);
  if (close == std::string::npos) return std::nullopt;
  return title.substr(1, close - 1);
}

Result<records::WorkRow, StorageError> read_work_row(Statement& st) {
  records::WorkRow row;
  row.id = TRY(st.integer(0));
  const std::string stored_title = TRY(st.text(1));
  row.rj_code = TRY(st.optional_text(2));
  row.circle = TRY(st.optional_text(3));
  row.cover_id = TRY(st.optional_integer(4));
  const std::optional<Blob> cover_path = TRY(st.optional_blob(5));
  row.track_count = TRY(st.integer(6));
  row.subtitle_ready = TRY(st.integer(7));
  row.subtitle_wanted = TRY(st.integer(8));
  row.voice_actors = TRY(st.optional_text(9));
  row.original_title = TRY(st.optional_text(10));
  row.release_date = TRY(st.optional_text(11));
  row.age_category = TRY(st.optional_integer(12));
  row.dlsite_code = TRY(st.optional_text(13));
  row.dlsite_state = TRY(st.optional_text(14));
  row.metadata_missing = TRY(st.boolean(15));
  row.work_type = TRY(st.optional_text(16));
  row.work_type_label = TRY(st.optional_text(17));

  row.title = cover_path ? catalog::title_for_code_named_media(
                               stored_title, std::span<const uint8_t>(*cover_path))
                         : catalog::title_for_code_named_media(stored_title, std::nullopt);
  if (!row.circle) row.circle = bracketed_circle(row.title);
  return row;
}

}  // namespace

Result<void, StorageError> check_works_bounds(int64_t offset, uint32_t limit) {
  if (limit == 0 || limit > kWorksPageMax || offset < 0 || offset > kWorksOffsetMax)
    return Err{storage::Refusal{"INVALID_LIMIT"}};
  return {};
}

Result<WorksPage, StorageError> list_works_page(sqlite3* db, const records::MediaFilter& filter,
                                                const MediaFilterCondition& condition,
                                                int64_t offset, uint32_t limit) {
  TRY(check_works_bounds(offset, limit));
  // The filter's text search folds case through corvale_fold.
  TRY(register_text_fold(db));
  WorksPage page;
  {
    auto st = TRY(Statement::prepare(db, count_sql(filter, condition)));
    st.bind_all(condition.params);
    if (!TRY(st.step())) return Err{StorageError(storage::sqlite_no_row())};
    page.total = TRY(st.integer(0));
  }
  auto st = TRY(Statement::prepare(db, page_sql(filter, condition)));
  st.bind_all(condition.params);
  const int n = static_cast<int>(condition.params.size());
  st.bind(n + 1, static_cast<int64_t>(limit));
  st.bind(n + 2, offset);
  page.items = TRY(st.collect_rows(read_work_row));
  TRY(read_ai_status(db, page.items));
  const int64_t end = offset + static_cast<int64_t>(page.items.size());
  if (end < page.total) page.next_offset = end;
  return page;
}

WorksStatements works_statements(const records::MediaFilter& filter,
                                 const MediaFilterCondition& condition) {
  return WorksStatements{count_sql(filter, condition), page_sql(filter, condition), kAiStatusSql};
}

Result<WorksPage, StorageError> list_works_db(const storage::Storage& storage,
                                              const records::MediaFilter& filter, int64_t offset,
                                              uint32_t limit, const MediaFilterSqlBuilder& build) {
  TRY(check_works_bounds(offset, limit));
  const MediaFilterCondition condition = TRY(build(storage, filter));
  auto lease = TRY(storage::lease_read_connection(storage.read_pool(),
                                                  "corvale::commands::catalog::list_works_db"));
  return list_works_page(lease.connection(), filter, condition, offset, limit);
}

MediaFilterSqlBuilder media_filter_sql_builder(NearDuplicateGrouper grouper) {
  return [grouper = std::move(grouper)](
             const storage::Storage& storage,
             const records::MediaFilter& filter) -> Result<MediaFilterCondition, StorageError> {
    const DuplicateSets dups = TRY(duplicate_sets(storage, filter, grouper));
    FilterSql sql = TRY(build_media_filter_sql(filter, dups.near.ids, dups.exact.get()));
    MediaFilterCondition condition;
    condition.where_sql = std::move(sql.where_sql);
    condition.params = std::move(sql.params);
    return condition;
  };
}

WorksListing works_listing(MediaFilterSqlBuilder build) {
  WorksListing listing;
  listing.first_works = [build = std::move(build)](
                            const storage::Storage& storage, const records::MediaFilter& filter,
                            uint32_t limit) -> Result<WorksSlice, StorageError> {
    WorksPage page = TRY(list_works_db(storage, filter, 0, limit, build));
    return WorksSlice{std::move(page.items), page.total};
  };
  return listing;
}

Result<WorksPage, StorageError> list_works(const storage::Storage& storage,
                                           const AlbumGrouper& group_albums,
                                           const MediaFilterSqlBuilder& build,
                                           const records::MediaFilter& filter, int64_t offset,
                                           uint32_t limit) {
  // The album pass tidies the library before it is listed; when it fails
  // (a vanished cover, a busy writer) the works are listed as they stand,
  // and the next listing tries the pass again.
  if (auto grouped = group_albums(storage); !grouped.ok())
    std::fprintf(stderr, "corvale: album grouping before the works list failed: %s\n",
                 storage::to_string(grouped.error()).c_str());
  return list_works_db(storage, filter, offset, limit, build);
}

std::string write_works_page(const WorksPage& page) {
  json::Writer w;
  w.begin_object();
  records::write_work_row(w, "items", page.items);
  w.key("total");
  w.write_i64(page.total);
  w.key("next_offset");
  if (page.next_offset)
    w.write_i64(*page.next_offset);
  else
    w.write_null();
  w.end_object();
  return w.take();
}

}  // namespace corvale::commands
