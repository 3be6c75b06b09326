/*
 * Adds missing embedding jobs for one window of the catalogue, then works out where the next
 * window starts. The insert comes first; only when it adds fewer than 64 rows does a second
 * statement measure the same window, so both must run in one transaction with the same cursor and
 * size.
 */
#include "semantic_service/runner/enqueue.h"

#include <sqlite3.h>

#include "storage/statement.h"

namespace corvale::semantic_service {

// The inner LIMIT cuts the window before the media and job tests, so files that fail them still
// use up window places. The outer 64 must equal kSiglipEnqueueLimit, which the caller compares
// with.
const char* const kSiglipEnqueueSql =
    "INSERT INTO job(idempotency_key,file_id,input_revision,stage,payload_json) "
    "SELECT 'siglip:'||f.id||':'||f.revision||':'||?1,f.id,f.revision,'vision.siglip',"
    "json_object('config_digest',?1) "
    "FROM (SELECT id,revision,media_id FROM file_entry "
    "WHERE id>?2 AND state='present' ORDER BY id LIMIT ?3) f "
    "JOIN media_item m ON m.id=f.media_id "
    "WHERE m.kind IN ('image','video') "
    "AND NOT EXISTS(SELECT 1 FROM job j WHERE "
    "j.idempotency_key='siglip:'||f.id||':'||f.revision||':'||?1) "
    "LIMIT 64";

// The size and last file of the window a call looked at.
constexpr const char* kWindowSql =
    "SELECT count(*),max(id) FROM (SELECT id FROM file_entry "
    "WHERE id>?1 AND state='present' ORDER BY id LIMIT ?2)";

Result<SiglipEnqueueResult, storage::StorageError> enqueue_siglip_jobs(
    sqlite3* db, std::string_view digest, SiglipEnqueueCursor cursor, int64_t window) {
  auto insert = TRY(storage::Statement::cached(db, kSiglipEnqueueSql));
  insert->bind(1, digest);
  insert->bind(2, cursor.after_file_id);
  insert->bind(3, window);
  TRY(insert->run());
  SiglipEnqueueResult result;
  result.inserted = static_cast<uint64_t>(sqlite3_changes64(db));
  result.next = cursor;
  if (result.inserted >= static_cast<uint64_t>(kSiglipEnqueueLimit)) return result;

  auto span = TRY(storage::Statement::cached(db, kWindowSql));
  span->bind(1, cursor.after_file_id);
  span->bind(2, window);
  if (!TRY(span->step())) return result;
  const int64_t seen = span->column_int64(0);
  // With a window of 4096, 4096 files ending at id 9000 give 9000, and 4095 give 0. An empty
  // window also gives 0, without reading its null max(id).
  result.next.after_file_id = seen < window ? 0 : span->column_int64(1);
  return result;
}

Result<uint64_t, storage::StorageError> enqueue_siglip_jobs(sqlite3* db, std::string_view digest) {
  auto r = TRY(enqueue_siglip_jobs(db, digest, SiglipEnqueueCursor{}));
  return r.inserted;
}

}  // namespace corvale::semantic_service
