#include "catalog/media_list.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "catalog/media_row.h"
#include "catalog/store_work_sql.h"
#include "catalog/text_fold.h"
#include "catalog/duplicate_marks.h"
#include "catalog/list_counts.h"
#include "catalog/list_members.h"
#include "catalog/list_positions.h"
#include "json/writer.h"
#include "storage/statement.h"

namespace corvale::catalog {

using catalog::attach_media_tags;
using catalog::build_media_filter_sql;
using catalog::collect_media_rows;
using catalog::duplicate_sets;
using catalog::DuplicateSets;
using catalog::FilterSql;
using catalog::kFavoritesPrimaryFileJoin;
using catalog::kPrimaryFileJoin;
using catalog::MEDIA_ROW_COLUMNS;
using catalog::NearDuplicateGrouper;
using catalog::register_text_fold;
using catalog::whole_list_where;

using records::Cursor;
using records::MediaFilter;
using storage::push_sql_param;
using storage::SqlParams;
using storage::Statement;
using storage::StorageError;

namespace {

constexpr uint64_t kMaxCursorIndex = uint64_t{1} << 63;
constexpr size_t kListTagsPerRow = 3;

Cursor snapshot_record(const std::string& digest, int64_t created_ms, int64_t id) {
  Cursor c;
  c.created_ms = created_ms;
  c.id = id;
  c.direction = "next";
  c.index = 0;
  c.upper_created_ms = created_ms;
  c.upper_id = id;
  c.filter_digest = digest;
  return c;
}

Result<void, StorageError> finish_rows(sqlite3* db, const MediaFilter& filter,
                                       const DuplicateSets& dups,
                                       std::vector<records::MediaRow>& rows) {
  TRY(attach_media_tags(db, rows, kListTagsPerRow));
  if (filter.duplicates) TRY(mark_page_duplicates(db, rows, dups));
  return {};
}

// A page's statement: the ids of the page in list order first, then the
// row's columns for those alone. When SQLite sorts the matching rows (a
// filter read through its own id list), it computes every selected column
// before sorting; some columns are subqueries, and a list of thousands of
// items paid for all of them to show 50.
std::string page_sql(const std::string& where, const char* order, const std::string& limit) {
  const std::string by = std::string(" ORDER BY m.created_ms ") + order + ",m.id " + order;
  return "SELECT " + std::string(MEDIA_ROW_COLUMNS) +
         " FROM media_item m WHERE m.id IN (SELECT m.id FROM media_item m WHERE " + where + by +
         " LIMIT " + limit + ")" + by;
}

// The count of a list within its snapshot bound; its text and values are
// also the key of the kept count.
struct CountSql {
  std::string sql;
  SqlParams params;
  std::string bound;  // the bound's condition on `m`, with its placeholders
};

CountSql count_statement(const FilterSql& sql, int64_t upper_created, int64_t upper_id) {
  CountSql out{"", sql.params, ""};
  // The bound's two values follow the filter's: the same key on every page.
  const std::string bc = push_sql_param(out.params, upper_created);
  const std::string bi = push_sql_param(out.params, upper_id);
  out.bound = "(m.created_ms,m.id)<=(" + bc + "," + bi + ")";
  out.sql = "SELECT count(*) FROM " +
            std::string(sql.favorites_first ? kFavoritesPrimaryFileJoin : kPrimaryFileJoin) +
            (sql.rest_sql.empty() ? "" : " AND " + sql.rest_sql) + " AND " + out.bound;
  return out;
}

// The statements of a list's kept members: the whole list as a count reads
// it, and the page's form for a few items.
MemberLists member_lists(const FilterSql& sql) {
  const std::string keys = "SELECT m.created_ms,m.id FROM ";
  return MemberLists{
      keys + std::string(sql.favorites_first ? kFavoritesPrimaryFileJoin : kPrimaryFileJoin) +
          (sql.rest_sql.empty() ? "" : " AND " + sql.rest_sql),
      keys + "media_item m WHERE (" + sql.where_sql + ")", sql.params};
}

// Whether there are as many primary files as media items. Each primary file
// has its media item (a foreign key) and each item at most one primary file
// (file_primary), so every item then has exactly one.
constexpr const char* kEveryItemHasAPrimaryFile =
    "(SELECT count(*) FROM media_item)=(SELECT count(*) FROM file_entry)-"
    "(SELECT count(*) FROM file_entry INDEXED BY file_listed WHERE is_primary=0)";

// The ids of the media whose primary file is not present (below and above
// 'present', the two ranges of file_listed beside it): few, read from that
// index alone.
constexpr const char* kUnlistedMediaIds =
    "SELECT pf.media_id FROM file_entry pf INDEXED BY file_listed WHERE pf.is_primary=1 AND "
    "pf.state<'present' UNION ALL SELECT pf.media_id FROM file_entry pf INDEXED BY file_listed "
    "WHERE pf.is_primary=1 AND pf.state>'present'";

// The favourites within `where` (conditions on `m`) whose primary file is
// not present, for a filter with favorites_index: the favourites' index
// walked whole against the list of unlisted ids, instead of looking up the
// media row of every unlisted item, which after a commit reads a page of
// the media table for each. The id is tested as an expression ("+m.id") so
// that SQLite walks the index rather than looking up each id. The text
// after "SELECT <columns> FROM ".
std::string unlisted_favorites(const std::string& where) {
  return "media_item m INDEXED BY media_favorites WHERE " + where + " AND +m.id IN (" +
         kUnlistedMediaIds + ")";
}

// The count from the media rows' own index, for a filter with
// media_index_count; NULL when some media item has no primary file. With
// every item holding one, the list is the items of the index less those
// whose primary file is not present, which are few and read from
// file_listed (below and above 'present', the two ranges of the index
// beside it). SQLite reads the index alone: media_gallery_filter for a
// kind or the favourite mark, media_gallery for the whole list. Within the
// bound (`bounded`, binding the count's parameters) for a later page; a
// first page's count needs no bound (binding the filter's parameters): its
// bound is its own newest row, read in the same transaction, so every
// listed item is within it. With `every_known`, the caller knows every item
// has a primary file, and the statement does not test it.
std::string media_index_count_sql(const FilterSql& sql, const CountSql& count, bool bounded,
                                  bool every_known) {
  std::string where = sql.rest_sql;
  if (bounded) where += (where.empty() ? "" : " AND ") + count.bound;
  if (where.empty()) where = "1";
  auto absent = [&](const char* state_range) {
    return "(SELECT count(*) FROM file_entry pf INDEXED BY file_listed CROSS JOIN media_item m ON "
           "m.id=pf.media_id WHERE pf.is_primary=1 AND pf.state" +
           std::string(state_range) + "'present' AND " + where + ")";
  };
  const std::string counted =
      "(SELECT count(*) FROM media_item m WHERE " + where + ")-" +
      (sql.favorites_index ? "(SELECT count(*) FROM " + unlisted_favorites(where) + ")"
                           : absent("<") + "-" + absent(">"));
  if (every_known) return "SELECT " + counted;
  return "SELECT CASE WHEN " + std::string(kEveryItemHasAPrimaryFile) + " THEN " + counted + " END";
}

// Whether every item has a primary file (kEveryItemHasAPrimaryFile) reads
// three counts of whole tables. It is kept among the list counts under the
// watches that see it (media rows, and the files' rows, items and primary
// marks), so that a commit that changed neither (a favourite mark, a title)
// does not make every list count them again.
constexpr uint32_t kPrimaryFileWatches = storage::watch_bit(storage::Watch::MediaListing) |
                                         storage::watch_bit(storage::Watch::FileListing);

std::optional<bool> kept_every_primary(const std::optional<ListState>& now) {
  if (!now) return std::nullopt;
  ListState state = *now;
  state.watches = kPrimaryFileWatches;
  const std::optional<uint64_t> kept =
      find_list_count(list_key(kEveryItemHasAPrimaryFile, {}), state);
  if (!kept) return std::nullopt;
  return *kept == 1;
}

void keep_every_primary(const std::optional<ListState>& now, bool every) {
  if (now)
    keep_list_count(list_key(kEveryItemHasAPrimaryFile, {}), now->token, every ? 1 : 0);
}

// Whether at least one item in kDenseListShare of the catalogue is on the
// list, judged from the list's count kept under `token` against the highest
// media id. Unknown counts are not dense.
constexpr uint64_t kDenseListShare = 4;

Result<bool, StorageError> dense_list(sqlite3* db, const FilterSql& sql, const Cursor& snapshot,
                                      const ListState& now) {
  const CountSql count = count_statement(sql, snapshot.upper_created_ms, snapshot.upper_id);
  const std::optional<uint64_t> total =
      find_list_count(list_key(count.sql, count.params), now);
  if (!total) return false;
  auto stmt = TRY(Statement::prepare(db, "SELECT coalesce(max(id),0) FROM media_item"));
  if (!TRY(stmt.step())) return false;
  return *total * kDenseListShare >= static_cast<uint64_t>(TRY(stmt.integer(0)));
}

// A read transaction for the rest of a scope, so that its statements see one
// state of the catalogue; nothing when the connection is in one already.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(sqlite3* db) {
    if (sqlite3_get_autocommit(db) &&
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
      db_ = db;
  }
  ~ReadSnapshot() {
    if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

// A list bound as ids (FilterSql::walk_where_sql) walks the list's order
// for a page when it holds at least one item in kWalkShare of the
// catalogue, judged against the highest media id: the walk then meets a
// page's items within a few thousand index entries, fewer reads than the
// listed items' rows. A sparse list reads its items' rows.
constexpr uint64_t kWalkShare = 256;

Result<const std::string*, StorageError> page_where(sqlite3* db, const FilterSql& sql) {
  if (!sql.walk_where_sql) return &sql.where_sql;
  auto stmt = TRY(Statement::prepare(db, "SELECT coalesce(max(id),0) FROM media_item"));
  if (!TRY(stmt.step())) return &sql.where_sql;
  const auto top = static_cast<uint64_t>(TRY(stmt.integer(0)));
  return sql.walk_ids * kWalkShare >= top ? &*sql.walk_where_sql : &sql.where_sql;
}

Result<MediaPage, StorageError> read_keyset_page(sqlite3* db, const MediaFilter& filter,
                                                 const FilterSql& sql, const DuplicateSets& dups,
                                                 const std::optional<Cursor>& cursor,
                                                 uint32_t limit,
                                                 const std::optional<ListState>& token) {
  SqlParams params = sql.params;
  const bool backward = cursor && cursor->direction == "previous";
  const char* order = backward ? "ASC" : "DESC";
  // 1. The snapshot bound: the cursor's, or the newest row of the list. The
  // first page is the top of the list, whose first row is that newest row:
  // it is read without a bound and fixes the bound, one statement instead
  // of a search for the bound and then the page.
  int64_t upper_created = 0;
  int64_t upper_id = 0;
  std::vector<records::MediaRow> rows;
  std::string bc;
  std::string bi;
  std::optional<ReadSnapshot> snapshot;
  if (!cursor) snapshot.emplace(db);
  const std::string& where = *TRY(page_where(db, sql));
  if (cursor) {
    upper_created = cursor->upper_created_ms;
    upper_id = cursor->upper_id;
    bc = push_sql_param(params, upper_created);
    bi = push_sql_param(params, upper_id);
    // 2-7. The page within the bound after the cursor's key, one row beyond
    // the limit.
    const std::string kc = push_sql_param(params, cursor->created_ms);
    const std::string ki = push_sql_param(params, cursor->id);
    const std::string lp = push_sql_param(params, static_cast<int64_t>(limit) + 1);
    auto stmt = TRY(
        Statement::prepare_bound(db,
                                 page_sql(where + " AND (m.created_ms,m.id)<=(" + bc + "," + bi +
                                              ") AND (m.created_ms,m.id)" + (backward ? ">" : "<") +
                                              "(" + kc + "," + ki + ")",
                                          order, lp),
                                 params));
    rows = TRY(collect_media_rows(stmt));
  } else {
    // The first page and its count read one state (the snapshot begun
    // above): the count relies on the page's newest row being the newest of
    // the list (see step 3).
    SqlParams page_params = params;
    const std::string lp = push_sql_param(page_params, static_cast<int64_t>(limit) + 1);
    auto stmt = TRY(Statement::prepare_bound(db, page_sql(where, "DESC", lp), page_params));
    rows = TRY(collect_media_rows(stmt));
    if (!rows.empty()) {
      upper_created = rows.front().created_ms;
      upper_id = rows.front().id;
    }
    bc = push_sql_param(params, upper_created);
    bi = push_sql_param(params, upper_id);
  }
  // 3. The count within the bound, once per list and snapshot while the
  // catalogue is unchanged.
  MediaPage page;
  {
    const CountSql count = count_statement(sql, upper_created, upper_id);
    // The first page of the whole list or of a list of media ids (a tag):
    // its bound is its own newest row, so every listed item is within it,
    // and each present primary file has its media item (a foreign key). The
    // count is then of the present primary files alone, read from the
    // covering index file_listed instead of looking up media rows, whose
    // pages a commit drops from the connection's cache. It is kept under the
    // bounded statement's key, so the later pages find it. The later pages
    // of the whole list and every page of a list by kind or favourite mark
    // count the media rows' own index (media_index_count_sql) when every
    // item has a primary file.
    std::string key;
    std::optional<uint64_t> known;
    if (token) {
      key = list_key(count.sql, count.params);
      known = find_list_count(key, *token);
    }
    // A list under the app setting's all-ages condition beside a kind or
    // the favourite mark at most is, while the setting is off, the same
    // list without that condition: it is counted as that one (the same
    // parameters), and kept under its own key.
    const FilterSql* form = &sql;
    FilterSql setting_off;
    if (!known && sql.setting_off_rest_sql) {
      auto on = TRY(Statement::prepare(db, catalog::all_ages_setting_sql()));
      if (!TRY(on.step())) return Err{StorageError(storage::sqlite_no_row())};
      if (TRY(on.integer(0)) == 0) {
        setting_off = sql;
        setting_off.rest_sql = *sql.setting_off_rest_sql;
        setting_off.media_index_count = true;
        setting_off.favorites_index = sql.favorites_first;
        form = &setting_off;
      }
    }
    const bool files_only = !cursor && (form->rest_sql.empty() || !form->file_ids_sql.empty());
    // A watched list is counted from its kept members (list_members.h),
    // which after a commit read again only the items it changed. A later
    // page reads them in a snapshot of its own, begun by a read.
    std::optional<uint64_t> membered;
    if (!known && !files_only && token && token->watches != 0 && token->changes) {
      std::optional<ReadSnapshot> own;
      if (!snapshot) {
        own.emplace(db);
        auto begun = TRY(Statement::prepare(db, "PRAGMA schema_version"));
        (void)TRY(begun.step());
      }
      membered = TRY(count_members(db, member_lists(*form), *token, upper_created, upper_id));
    }
    std::optional<uint64_t> indexed;
    const std::optional<bool> every = !known && !membered && !files_only && form->media_index_count
                                          ? kept_every_primary(token)
                                          : std::nullopt;
    if (!known && !membered && !files_only && form->media_index_count && every != false) {
      auto stmt = TRY(Statement::prepare_bound(
          db, media_index_count_sql(*form, count, cursor.has_value(), every == true),
          cursor ? count.params : sql.params));
      if (!TRY(stmt.step())) return Err{StorageError(storage::sqlite_no_row())};
      if (!stmt.column_is_null(0)) indexed = static_cast<uint64_t>(TRY(stmt.integer(0)));
      if (!every) keep_every_primary(token, indexed.has_value());
    }
    if (known) {
      page.total = *known;
    } else if (membered) {
      page.total = *membered;
      if (token) keep_list_count(key, token->token, page.total);
    } else if (indexed) {
      page.total = *indexed;
      if (token) keep_list_count(key, token->token, page.total);
    } else {
      auto stmt = files_only
                      ? TRY(Statement::prepare_bound(
                            db,
                            "SELECT count(*) FROM file_entry pf INDEXED BY file_listed WHERE "
                            "pf.is_primary=1 AND pf.state='present'" +
                                (form->file_ids_sql.empty() ? "" : " AND " + form->file_ids_sql),
                            sql.params))
                      : TRY(Statement::prepare_bound(db, count.sql, count.params));
      if (!TRY(stmt.step())) return Err{StorageError(storage::sqlite_no_row())};
      page.total = static_cast<uint64_t>(TRY(stmt.integer(0)));
      if (token) keep_list_count(key, token->token, page.total);
    }
  }
  // 8. The extra row only tells that the list goes on.
  const bool more = rows.size() > limit;
  if (more) rows.pop_back();
  // 9. Position.
  if (backward) {
    std::reverse(rows.begin(), rows.end());
    page.start_index = cursor->index >= rows.size() ? cursor->index - rows.size() : 0;
  } else if (cursor) {
    page.start_index = cursor->index;
  }
  // 10-12. Snapshot and cursors.
  page.snapshot = snapshot_record(sql.filter_digest, upper_created, upper_id);
  const uint64_t end = page.start_index + rows.size();
  const bool forward = !backward;
  if (!rows.empty() && !(forward && !more) && end < page.total) {
    Cursor next = page.snapshot;
    next.created_ms = rows.back().created_ms;
    next.id = rows.back().id;
    next.index = end;
    page.next_cursor = next;
  }
  if (!rows.empty() && page.start_index > 0) {
    Cursor prev = page.snapshot;
    prev.created_ms = rows.front().created_ms;
    prev.id = rows.front().id;
    prev.direction = "previous";
    prev.index = page.start_index;
    page.prev_cursor = prev;
  }
  // 13. Tags and duplicate marks.
  TRY(finish_rows(db, filter, dups, rows));
  page.items = std::move(rows);
  return page;
}

Result<MediaPage, StorageError> read_semantic_page(sqlite3* db, const MediaFilter& filter,
                                                   const FilterSql& sql, const DuplicateSets& dups,
                                                   const std::optional<Cursor>& cursor,
                                                   uint32_t limit) {
  std::vector<records::MediaRow> all;
  {
    // The filter binds the semantic id list as ?1.
    auto stmt = TRY(Statement::prepare_bound(
        db,
        "SELECT " + std::string(MEDIA_ROW_COLUMNS) + " FROM media_item m WHERE " + sql.where_sql +
            " ORDER BY (SELECT CAST(key AS INTEGER) FROM json_each(?1) "
            "WHERE value=m.id LIMIT 1)",
        sql.params));
    all = TRY(collect_media_rows(stmt));
  }
  MediaPage page;
  page.total = all.size();
  uint64_t start = 0;
  if (cursor && cursor->direction == "previous")
    start = cursor->index >= limit ? cursor->index - limit : 0;
  else if (cursor)
    start = cursor->index;
  start = std::min<uint64_t>(start, page.total);
  const uint64_t count = std::min<uint64_t>(limit, page.total - start);
  std::vector<records::MediaRow> rows(all.begin() + static_cast<ptrdiff_t>(start),
                                      all.begin() + static_cast<ptrdiff_t>(start + count));
  page.start_index = start;
  page.snapshot = snapshot_record(sql.filter_digest, 0, 0);
  if (start + rows.size() < page.total) {
    Cursor next = page.snapshot;
    next.index = start + rows.size();
    page.next_cursor = next;
  }
  if (start > 0) {
    Cursor prev = page.snapshot;
    prev.direction = "previous";
    prev.index = start;
    page.prev_cursor = prev;
  }
  TRY(finish_rows(db, filter, dups, rows));
  page.items = std::move(rows);
  return page;
}

}  // namespace

std::string write_media_page(const MediaPage& page) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  records::write_media_rows(w, page.items);
  w.key("total");
  w.write_u64(page.total);
  w.key("start_index");
  w.write_u64(page.start_index);
  records::write_cursor_field(w, "next_cursor", page.next_cursor);
  records::write_cursor_field(w, "prev_cursor", page.prev_cursor);
  records::write_snapshot_field(w, page.snapshot);
  w.end_object();
  return w.take();
}

Result<MediaPage, StorageError> read_media_page(sqlite3* db, const MediaFilter& filter,
                                                const FilterSql& sql, const DuplicateSets& dups,
                                                const std::optional<Cursor>& cursor, uint32_t limit,
                                                const std::optional<ListState>& token) {
  TRY(register_text_fold(db));
  if (filter.semantic_ids) return read_semantic_page(db, filter, sql, dups, cursor, limit);
  return read_keyset_page(db, filter, sql, dups, cursor, limit, token);
}

Result<void, StorageError> check_page_limit(uint32_t limit) {
  if (limit == 0 || limit > kMaxPageLimit) return Err{storage::Refusal{"INVALID_LIMIT"}};
  return {};
}

Result<FilterSql, StorageError> media_list_filter(const MediaFilter& filter,
                                                  const DuplicateSets& dups,
                                                  const std::optional<Cursor>& cursor) {
  FilterSql sql = TRY(build_media_filter_sql(filter, dups.near.ids, dups.exact.get()));
  if (cursor && (cursor->filter_digest != sql.filter_digest ||
                 (cursor->direction != "next" && cursor->direction != "previous") ||
                 cursor->index >= kMaxCursorIndex))
    return Err{storage::Refusal{"INVALID_CURSOR"}};
  return sql;
}

Result<FilterSql, StorageError> seek_filter(const MediaFilter& filter, const DuplicateSets& dups,
                                            const Cursor& snapshot, uint64_t index) {
  FilterSql sql = TRY(build_media_filter_sql(filter, dups.near.ids, dups.exact.get()));
  if (snapshot.filter_digest != sql.filter_digest || index > kMaxSeekIndex)
    return Err{storage::Refusal{"INVALID_CURSOR"}};
  return sql;
}

Result<Cursor, StorageError> semantic_seek_cursor(const MediaPage& whole, const Cursor& snapshot,
                                                  uint64_t index) {
  if (index >= whole.total) return Err{storage::Refusal{"CURSOR_END"}};
  Cursor c = snapshot;
  c.direction = "next";
  c.index = index;
  return c;
}

Result<MediaPage, StorageError> list_media_db(const storage::Storage& storage,
                                              const MediaFilter& filter,
                                              const std::optional<Cursor>& cursor, uint32_t limit,
                                              const NearDuplicateGrouper& grouper) {
  TRY(check_page_limit(limit));
  DuplicateSets dups = TRY(duplicate_sets(storage, filter, grouper));
  FilterSql sql = TRY(media_list_filter(filter, dups, cursor));
  const ListState token = list_state(storage, sql.listing_watches);
  return storage::run_storage_task(storage,
                                   [&filter, &sql, &dups, &cursor, limit,
                                    token](const std::shared_ptr<storage::ReadPool>& pool)
                                       -> Result<MediaPage, StorageError> {
                                     auto lease = TRY(storage::lease_read_connection(
                                         pool, "corvale::commands::catalog::list_media_db"));
                                     return read_media_page(lease.connection(), filter, sql, dups,
                                                            cursor, limit, token);
                                   })
      .get();
}

namespace {

// The ids of the items within `where` (conditions on `m` with the bound)
// whose primary file is not present, ascending: few, read from file_listed
// (below and above 'present', the two ranges of the index beside it); for
// the favourites, against the favourites' index (unlisted_favorites).
Result<std::vector<int64_t>, StorageError> unlisted_ids(sqlite3* db, const FilterSql& sql,
                                                        const std::string& where,
                                                        const SqlParams& params) {
  auto absent = [&](const char* state_range) {
    return "SELECT m.id FROM file_entry pf INDEXED BY file_listed CROSS JOIN media_item m ON "
           "m.id=pf.media_id WHERE pf.is_primary=1 AND pf.state" +
           std::string(state_range) + "'present' AND " + where;
  };
  auto stmt = TRY(Statement::prepare_bound(db,
                                           sql.favorites_index
                                               ? "SELECT m.id FROM " + unlisted_favorites(where)
                                               : absent("<") + " UNION ALL " + absent(">"),
                                           params));
  std::vector<int64_t> ids;
  while (TRY(stmt.step())) ids.push_back(TRY(stmt.integer(0)));
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

Result<Cursor, StorageError> find_seek_cursor(sqlite3* db, const FilterSql& sql,
                                              const Cursor& snapshot, uint64_t index,
                                              const std::optional<ListState>& token) {
  TRY(register_text_fold(db));
  SqlParams params = sql.params;
  const std::string bc = push_sql_param(params, snapshot.upper_created_ms);
  const std::string bi = push_sql_param(params, snapshot.upper_id);
  const std::string select = "SELECT m.created_ms,m.id FROM media_item m WHERE ";
  const std::string walk = select + whole_list_where(sql) + " AND (m.created_ms,m.id)<=(";
  const std::string order = ") ORDER BY m.created_ms DESC,m.id DESC";
  // With the catalogue unchanged since a walk of this list, the walk starts
  // at the nearest mark it left at or before `index`: that row and the rows
  // after it are the rows of the list from the mark's position on. The
  // mark's key lies within the snapshot bound and takes its place, so that
  // SQLite starts its walk of the index there.
  std::string key;
  std::optional<ListMark> mark;
  if (token) {
    key = list_key(walk + bc + "," + bi + order, params);
    mark = nearest_list_mark(key, *token, index);
  }
  const bool near_mark = mark && index - mark->row < kListMarkStride;
  uint64_t counted = 0;
  std::string text = walk + bc + "," + bi + order;
  // A filter with media_index_count, a stride or more from any mark, when
  // every item has a primary file: the list within the bound is the items
  // of the media rows' own index (media_gallery, or media_gallery_filter
  // for a kind or the favourite mark) less the few whose primary file is
  // not present. The walk reads that index alone and passes over those
  // items, instead of testing every item's primary file on the way; it
  // leaves the same marks.
  std::optional<ReadSnapshot> one_state;
  std::vector<int64_t> unlisted;
  bool through_index = false;
  if (sql.media_index_count && !near_mark) {
    one_state.emplace(db);
    std::optional<bool> every = kept_every_primary(token);
    if (!every) {
      auto stmt = TRY(Statement::prepare(db, "SELECT " + std::string(kEveryItemHasAPrimaryFile)));
      every = TRY(stmt.step()) && TRY(stmt.integer(0)) == 1;
      keep_every_primary(token, *every);
    }
    if (*every) {
      const std::string where = (sql.rest_sql.empty() ? "" : sql.rest_sql + " AND ") +
                                "(m.created_ms,m.id)<=(" + bc + "," + bi + ")";
      unlisted = TRY(unlisted_ids(db, sql, where, params));
      text = select + where + order.substr(1);
      through_index = true;
    }
  }
  if (mark) {
    params[params.size() - 2] = mark->created_ms;
    params[params.size() - 1] = mark->id;
    counted = mark->row - 1;
    // Less than a stride to go on a dense list: the page form, which tests
    // the few hundred items it reads instead of listing every match of the
    // whole list first. On a sparse list the same stride spans most of the
    // catalogue, and testing each item costs more than the lists.
    if (near_mark && TRY(dense_list(db, sql, snapshot, *token)))
      text = select + sql.where_sql + " AND (m.created_ms,m.id)<=(" + bc + "," + bi + order;
  }
  auto stmt = TRY(Statement::prepare_bound(db, text, params));
  while (TRY(stmt.step())) {
    if (through_index && std::binary_search(unlisted.begin(), unlisted.end(), TRY(stmt.integer(1))))
      continue;
    ++counted;
    if (token && counted % kListMarkStride == 0)
      add_list_mark(key, *token, ListMark{counted, TRY(stmt.integer(0)), TRY(stmt.integer(1))});
    if (counted < index) continue;
    Cursor c = snapshot;
    c.created_ms = TRY(stmt.integer(0));
    c.id = TRY(stmt.integer(1));
    c.direction = "next";
    c.index = index;
    return c;
  }
  return Err{storage::Refusal{"CURSOR_END"}};
}

Result<Cursor, StorageError> seek_media_db(const storage::Storage& storage, const FilterSql& sql,
                                           const Cursor& snapshot, uint64_t index) {
  return storage::run_storage_task(
             storage,
             [&sql, &snapshot, index, token = list_state(storage, sql.listing_watches)](
                 const std::shared_ptr<storage::ReadPool>& pool) -> Result<Cursor, StorageError> {
               auto lease = TRY(storage::lease_read_connection(
                   pool, "corvale::commands::catalog::seek_media_db"));
               return find_seek_cursor(lease.connection(), sql, snapshot, index, token);
             })
      .get();
}

Result<std::optional<Cursor>, StorageError> seek_media(const storage::Storage& storage,
                                                       const MediaFilter& filter,
                                                       const Cursor& snapshot, uint64_t index,
                                                       const NearDuplicateGrouper& grouper) {
  DuplicateSets dups = TRY(duplicate_sets(storage, filter, grouper));
  FilterSql sql = TRY(seek_filter(filter, dups, snapshot, index));
  if (index == 0) return std::optional<Cursor>{};
  if (filter.semantic_ids) {
    MediaPage whole = TRY(list_media_db(storage, filter, std::nullopt, kMaxPageLimit, grouper));
    Cursor c = TRY(semantic_seek_cursor(whole, snapshot, index));
    return std::optional<Cursor>{c};
  }
  Cursor c = TRY(seek_media_db(storage, sql, snapshot, index));
  return std::optional<Cursor>{c};
}

}  // namespace corvale::catalog
