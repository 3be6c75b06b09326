#include "semantic_service/runner/enqueue.h"

#include <sqlite3.h>

#include "storage/statement.h"

namespace corvale::semantic_service {

const char* const kSiglipEnqueueSql =
    "INSERT INTO job(idempotency_key,file_id,input_revision,stage,payload_json) "
    "SELECT 'siglip:'||f.id||':'||f.revision||':'||?1,f.id,f.revision,'vision.siglip',"
    "json_object('config_digest',?1) "
    "FROM file_entry f JOIN media_item m ON m.id=f.media_id "
    "WHERE m.kind IN ('image','video') AND f.state='present' "
    "AND NOT EXISTS(SELECT 1 FROM job j WHERE "
    "j.idempotency_key='siglip:'||f.id||':'||f.revision||':'||?1) "
    "LIMIT 64";

Result<uint64_t, storage::StorageError> enqueue_siglip_jobs(sqlite3* db, std::string_view digest) {
  auto insert = TRY(storage::Statement::cached(db, kSiglipEnqueueSql));
  insert->bind(1, digest);
  TRY(insert->run());
  return static_cast<uint64_t>(sqlite3_changes64(db));
}

}  // namespace corvale::semantic_service
