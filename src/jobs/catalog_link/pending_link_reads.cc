#include "jobs/catalog_link/pending_link_reads.h"

#include <memory>
#include <utility>

#include "catalog/work_identity.h"
#include "storage/read_pool.h"
#include "storage/statement.h"

namespace corvale::jobs {

using storage::Statement;
using storage::StorageError;

namespace {

// The label of every read of a run, written to the reads log.
constexpr char kReadLabel[] = "corvale::catalog::work_linker::reconcile_pending";

constexpr const char* kPayloadSql =
    "SELECT json_extract(j.payload_json,'$.code'),json_extract(j.payload_json,'$.cursor'),"
    "f.root_id,f.media_id,r.native_path,f.relative_path FROM job j "
    "JOIN file_entry f ON f.id=j.file_id JOIN library_root r ON r.id=f.root_id WHERE j.id=?1";

// The page walks file_entry by id from the cursor: "+f.root_id" keeps the
// planner off the (root_id, scan_epoch, id) index, whose order would make
// every page sort all of the root's files.
constexpr const char* kPageSql =
    "SELECT f.id,f.media_id,m.kind,r.native_path,f.relative_path,m.track_number,"
    "CASE WHEN m.work_id IN (SELECT work_id FROM folder_work) THEN NULL ELSE m.work_id END,"
    "m.role FROM file_entry f JOIN media_item m ON m.id=f.media_id "
    "JOIN library_root r ON r.id=f.root_id "
    "WHERE +f.root_id=?1 AND f.id>?2 AND f.state='present' AND f.is_primary=1 "
    "AND (m.kind='audio' OR m.id=?3) ORDER BY f.id LIMIT 32";

// The page of a work with a folder: the file ids of the work (below its
// folder, by the (root_id, path_key) index; of the code's work, by the
// media_work and file_media indexes; the job's own file) are gathered
// first, in id order, and each row is read by its id, so a page reads the
// work's rows and never walks the rest of the root. The "+" terms keep the
// planner off the root's and the listed files' indexes (file_scan,
// file_listed), which would walk every file of the root.
constexpr const char* kScopedPageSql =
    "SELECT f.id,f.media_id,m.kind,r.native_path,f.relative_path,m.track_number,"
    "CASE WHEN m.work_id IN (SELECT work_id FROM folder_work) THEN NULL ELSE m.work_id END,"
    "m.role FROM file_entry f JOIN media_item m ON m.id=f.media_id "
    "JOIN library_root r ON r.id=f.root_id "
    "WHERE f.id IN (SELECT id FROM file_entry WHERE root_id=?1 AND path_key>=?4 AND path_key<?5 "
    "UNION SELECT fw.id FROM media_item mw JOIN file_entry fw ON fw.media_id=mw.id "
    "WHERE mw.work_id=?6 AND +fw.root_id=?1 "
    "UNION SELECT id FROM file_entry WHERE media_id=?3 AND +root_id=?1) "
    "AND +f.root_id=?1 AND f.id>?2 AND +f.state='present' AND +f.is_primary=1 "
    "AND (m.kind='audio' OR m.id=?3) ORDER BY f.id LIMIT 32";

static_assert(kPendingLinkPageSize == 32, "the page query's LIMIT");

}  // namespace

const char* scoped_link_page_sql() { return kScopedPageSql; }

namespace {

std::string blob_text(storage::Blob blob) { return std::string(blob.begin(), blob.end()); }

Result<PendingLinkRow, StorageError> read_row(Statement& st) {
  PendingLinkRow row;
  row.file_id = TRY(st.integer(0));
  row.media_id = TRY(st.integer(1));
  row.kind = TRY(st.text(2));
  row.native_path = blob_text(TRY(st.blob(3)));
  row.relative_path = blob_text(TRY(st.blob(4)));
  row.track_number = TRY(st.optional_integer(5));
  row.work_id = TRY(st.optional_integer(6));
  row.role = TRY(st.text(7));
  return row;
}

}  // namespace

Result<LinkPayload, StorageError> read_link_payload(const storage::Storage& storage,
                                                    int64_t job_id) {
  return storage::read_leased(storage, kReadLabel,
                              [job_id](sqlite3* db) -> Result<LinkPayload, StorageError> {
                                Statement st = TRY(Statement::prepare(db, kPayloadSql));
                                st.bind(1, job_id);
                                if (!TRY(st.step()))
                                  return Err{StorageError(storage::sqlite_no_row())};
                                return LinkPayload{TRY(st.text(0)),
                                                   TRY(st.integer(1)),
                                                   TRY(st.integer(2)),
                                                   TRY(st.integer(3)),
                                                   blob_text(TRY(st.blob(4))),
                                                   blob_text(TRY(st.blob(5)))};
                              });
}

Result<std::vector<PendingLinkRow>, StorageError> read_pending_page(const storage::Storage& storage,
                                                                    int64_t root_id, int64_t cursor,
                                                                    int64_t job_media_id,
                                                                    const LinkScope& scope) {
  return storage::read_leased(
      storage, kReadLabel, [=](sqlite3* db) -> Result<std::vector<PendingLinkRow>, StorageError> {
        if (!scope.folder_keys) {
          Statement st = TRY(Statement::prepare(db, kPageSql));
          st.bind(1, root_id).bind(2, cursor).bind(3, job_media_id);
          return st.collect_rows(read_row);
        }
        Statement st = TRY(Statement::prepare(db, kScopedPageSql));
        st.bind(1, root_id).bind(2, cursor).bind(3, job_media_id);
        st.bind_blob(4, std::string_view(scope.folder_keys->first));
        st.bind_blob(5, std::string_view(scope.folder_keys->second));
        st.bind(6, scope.code_work);
        return st.collect_rows(read_row);
      });
}

Result<std::optional<int64_t>, StorageError> read_code_work(const storage::Storage& storage,
                                                            const std::string& code) {
  return storage::read_leased(storage, kReadLabel,
                              [code](sqlite3* db) { return catalog::work_of_code(db, code); });
}

}  // namespace corvale::jobs
