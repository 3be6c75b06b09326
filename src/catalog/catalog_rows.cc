/*
 * Runs fixed SELECT statements over library roots, file entries, media items and works, and turns
 * their rows into plain structs or a yes/no answer. List queries go through collect, which
 * prepares, binds and maps each row with one of the row step functions; yes/no queries go through
 * exists_query. A row step reads columns by position, so the column list of a statement and its
 * step must change together. Parameters are positional too: the order in each call's braces has to
 * match ?1, ?2 and so on. Prefix tests compare raw path bytes and decode nothing; only root_paths
 * turns stored paths into strings.
 */
#include "catalog/catalog_rows.h"

#include "scan/path_blob.h"

namespace corvale::catalog {

using storage::SqlParam;
using storage::Statement;

namespace {

// The comparison with 'available' is done in SQL, so column 2 arrives as 0 or 1 and is read as a
// boolean, not as text.
constexpr char kRootsSql[] =
    "SELECT id,display_name,access_state='available',native_path,parent_root_id "
    "FROM library_root ORDER BY id";

// The items without a work lead (the media_work index holds them first):
// joined the other way round, SQLite walks every present primary file of the
// catalogue and looks each item up, about 100 ms at 100,000 items however
// few are loose. In item order, as that walk gave them.
constexpr char kLooseMediaSql[] =
    "SELECT f.root_id,f.relative_path,m.id,m.kind,f.display_name,"
    "(SELECT p.normalized_code FROM product_candidate p JOIN analysis_run r ON r.id=p.run_id "
    "WHERE p.media_id=m.id AND p.source='ocr' AND p.status<>'rejected' AND r.active=1 "
    "ORDER BY p.confidence_bp DESC LIMIT 1) "
    "FROM media_item m CROSS JOIN file_entry f ON f.media_id=m.id AND f.is_primary=1 "
    "WHERE m.work_id IS NULL AND f.state='present' AND m.kind IN ('image','audio') "
    "ORDER BY m.id";

// The inner join on the primary file supplies the display name, so a track without a primary file
// gives no row.
constexpr char kTrackNamesSql[] =
    "SELECT m.id,f.display_name,m.track_number FROM media_item m "
    "JOIN file_entry f ON f.media_id=m.id AND f.is_primary=1 "
    "WHERE m.work_id=?1 AND m.role='track' AND m.kind IN ('audio','video')";

// There is no is_primary filter: an item with three file entries gives three rows with the same
// media id.
constexpr char kWorkFilesSql[] =
    "SELECT f.id,f.media_id,f.root_id,f.relative_path,f.byte_size FROM file_entry f "
    "JOIN media_item m ON m.id=f.media_id WHERE m.work_id=?1 ORDER BY f.id";

constexpr char kFolderWorkSql[] = "SELECT root_id,relative_path FROM folder_work WHERE work_id=?1";

// The IS NULL test is needed because NULL<>?2 is NULL in SQL, not true, and items of no work would
// otherwise go uncounted. Both subqueries use ?1, so two parameters are enough for the whole
// statement.
constexpr char kRootForeignSql[] =
    "SELECT EXISTS(SELECT 1 FROM file_entry f JOIN media_item m ON m.id=f.media_id "
    "WHERE f.root_id=?1 AND (m.work_id IS NULL OR m.work_id<>?2)) "
    "OR EXISTS(SELECT 1 FROM library_root WHERE parent_root_id=?1)";

// substr counts bytes on a blob, so ?2 must be the byte length of ?3. With a 6-byte prefix, bytes
// 1 to 6 of each path are compared; a shorter path yields fewer bytes and cannot match. The test
// knows no folder boundary: a prefix without its trailing separator also matches sibling names
// that merely begin the same way.
constexpr char kPrefixForeignSql[] =
    "SELECT EXISTS(SELECT 1 FROM file_entry f JOIN media_item m ON m.id=f.media_id "
    "WHERE f.root_id=?1 AND substr(f.relative_path,1,?2)=?3 AND m.work_id IS NOT NULL "
    "AND m.work_id<>?4)";

// The direction matters: this finds exclusions at or below the prefix. An excluded folder above it
// has a shorter path and does not match.
constexpr char kExcludedPrefixSql[] =
    "SELECT EXISTS(SELECT 1 FROM excluded_root WHERE substr(native_path,1,?1)=?2)";

// For the same root, prefix and work, these rows and the ones kPrefixForeignSql looks for never
// overlap: an item of this work or of no work is listed here, an item of another work counts
// there.
constexpr char kPrefixFilesSql[] =
    "SELECT f.id,f.media_id,f.relative_path,f.byte_size FROM file_entry f "
    "JOIN media_item m ON m.id=f.media_id "
    "WHERE f.root_id=?1 AND substr(f.relative_path,1,?2)=?3 AND (m.work_id=?4 OR m.work_id IS "
    "NULL) "
    "ORDER BY f.id";

// Copies the bytes, so the parameter does not depend on the caller's span. It has to be bound as a
// blob because SQLite never treats a text value as equal to a blob.
SqlParam blob_param(std::span<const uint8_t> bytes) { return Blob(bytes.begin(), bytes.end()); }
SqlParam length_param(std::span<const uint8_t> bytes) { return static_cast<int64_t>(bytes.size()); }

// The row type is deduced from the step: a step returning Result<RootRow, StorageError> makes this
// return a vector of RootRow. A new step therefore has to return a Result whose value_type is the
// row struct.
template <class Step>
auto collect(sqlite3* db, const char* sql, const storage::SqlParams& params, Step step)
    -> Result<std::vector<typename std::invoke_result_t<Step, const Statement&>::value_type>,
              StorageError> {
  auto st = TRY(Statement::prepare(db, sql));
  st.bind_all(params);
  return st.collect_rows(step);
}

// Prepares, binds, steps once and reads column 0 as a boolean.
Result<bool, StorageError> exists_query(sqlite3* db, const char* sql,
                                        const storage::SqlParams& params) {
  auto st = TRY(Statement::prepare(db, sql));
  st.bind_all(params);
  // SELECT EXISTS yields one row whatever the tables hold, so a missing row is reported as an
  // error and not taken as false.
  if (!TRY(st.step())) return Err{StorageError(storage::sqlite_no_row())};
  return st.boolean(0);
}

}  // namespace

// Columns follow kRootsSql. The first column that fails to read returns its error and the partly
// filled row is dropped; the other steps work the same way.
Result<RootRow, StorageError> list_roots_row_step(const Statement& st) {
  RootRow r;
  r.id = TRY(st.integer(0));
  r.display_name = TRY(st.text(1));
  r.available = TRY(st.boolean(2));
  r.native_path = TRY(st.blob(3));
  r.parent_root_id = TRY(st.optional_integer(4));
  return r;
}

// Column 5 comes from a scalar subquery, which is NULL when no candidate qualifies, hence the
// optional read.
Result<LooseMediaRow, StorageError> group_cover_albums_row_step(const Statement& st) {
  LooseMediaRow r;
  r.root_id = TRY(st.integer(0));
  r.relative_path = TRY(st.blob(1));
  r.media_id = TRY(st.integer(2));
  r.kind = TRY(st.text(3));
  r.display_name = TRY(st.text(4));
  r.ocr_code = TRY(st.optional_text(5));
  return r;
}

Result<TrackNameRow, StorageError> track_numbers_row_step(const Statement& st) {
  TrackNameRow r;
  r.media_id = TRY(st.integer(0));
  r.display_name = TRY(st.text(1));
  r.track_number = TRY(st.optional_integer(2));
  return r;
}

Result<WorkFileRow, StorageError> work_removal_row_step(const Statement& st) {
  WorkFileRow r;
  r.file_id = TRY(st.integer(0));
  r.media_id = TRY(st.integer(1));
  r.root_id = TRY(st.integer(2));
  r.relative_path = TRY(st.blob(3));
  r.byte_size = TRY(st.integer(4));
  return r;
}

// Matches kPrefixFilesSql, which selects no root id because the caller already fixed the root; the
// later columns therefore sit one position lower than in work_removal_row_step.
Result<PrefixFileRow, StorageError> work_removal_row_step_b(const Statement& st) {
  PrefixFileRow r;
  r.file_id = TRY(st.integer(0));
  r.media_id = TRY(st.integer(1));
  r.relative_path = TRY(st.blob(2));
  r.byte_size = TRY(st.integer(3));
  return r;
}

Result<std::vector<RootRow>, StorageError> read_root_rows(sqlite3* db) {
  return collect(db, kRootsSql, {}, list_roots_row_step);
}

// No root is skipped, so paths[i] belongs to roots[i]. One path that fails to decode discards
// those already gathered.
Result<std::vector<std::string>, StorageError> root_paths(const std::vector<RootRow>& roots) {
  std::vector<std::string> paths;
  paths.reserve(roots.size());
  for (const RootRow& root : roots) {
    auto path = scan::decode_path_blob(std::string_view(
        reinterpret_cast<const char*>(root.native_path.data()), root.native_path.size()));
    if (!path.ok()) return Err{scan::to_storage_error(path.error())};
    paths.push_back(std::move(path).value());
  }
  return paths;
}

Result<std::vector<LooseMediaRow>, StorageError> read_loose_media_rows(sqlite3* db) {
  return collect(db, kLooseMediaSql, {}, group_cover_albums_row_step);
}

Result<std::vector<TrackNameRow>, StorageError> read_track_name_rows(sqlite3* db, int64_t work_id) {
  return collect(db, kTrackNamesSql, {work_id}, track_numbers_row_step);
}

Result<std::vector<WorkFileRow>, StorageError> read_work_file_rows(sqlite3* db, int64_t work_id) {
  return collect(db, kWorkFilesSql, {work_id}, work_removal_row_step);
}

// Steps once and reads that row only; a work without a folder_work row ends in the no-row error,
// which callers have to tell apart from a real failure.
Result<std::pair<int64_t, Blob>, StorageError> folder_work_location(sqlite3* db, int64_t work_id) {
  auto st = TRY(Statement::prepare(db, kFolderWorkSql));
  st.bind(1, work_id);
  if (!TRY(st.step())) return Err{StorageError(storage::sqlite_no_row())};
  return std::make_pair(TRY(st.integer(0)), TRY(st.blob(1)));
}

Result<bool, StorageError> root_has_foreign_media(sqlite3* db, int64_t root_id, int64_t work_id) {
  return exists_query(db, kRootForeignSql, {root_id, work_id});
}

Result<bool, StorageError> prefix_has_foreign_media(sqlite3* db, int64_t root_id,
                                                    std::span<const uint8_t> prefix,
                                                    int64_t work_id) {
  // The length comes before the bytes, as ?2 and ?3 expect, and both are taken from the same span
  // so that they cannot disagree.
  return exists_query(db, kPrefixForeignSql,
                      {root_id, length_param(prefix), blob_param(prefix), work_id});
}

Result<bool, StorageError> excluded_prefix_exists(sqlite3* db, std::span<const uint8_t> prefix) {
  return exists_query(db, kExcludedPrefixSql, {length_param(prefix), blob_param(prefix)});
}

Result<std::vector<PrefixFileRow>, StorageError> read_prefix_file_rows(
    sqlite3* db, int64_t root_id, std::span<const uint8_t> prefix, int64_t work_id) {
  return collect(db, kPrefixFilesSql, {root_id, length_param(prefix), blob_param(prefix), work_id},
                 work_removal_row_step_b);
}

}  // namespace corvale::catalog
