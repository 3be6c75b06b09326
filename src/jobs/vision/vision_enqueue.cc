/*
 * Fills the tagging queue with a single INSERT ... SELECT, so choosing files and creating their
 * jobs is one statement. The enqueue does not call the argument check itself; callers run it
 * beforehand, since digest and limit are bound as given.
 */
#include "jobs/vision/vision_enqueue.h"

#include <sqlite3.h>

#include <string>

#include "records/tagger_checks.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"

namespace corvale::jobs {
namespace {

// The key expression of a file's job; ?1 is the digest.
#define CORVALE_VISION_KEY "('vision:wd14:'||f.id||':'||f.revision||':'||?1)"

// File 12 at revision 3 gets the key "vision:wd14:12:3:" plus the digest, so a new revision or
// digest makes a new job. ON CONFLICT covers equal keys within one run, should a file match
// several scan jobs.
constexpr const char* kEnqueueSql =
    "INSERT INTO job(idempotency_key,file_id,input_revision,stage,priority,payload_json)\n"
    "SELECT " CORVALE_VISION_KEY
    ",f.id,f.revision,'vision.wd14',s.priority,"
    "json_object('config_digest',?1,'parent_job_id',s.id)\n"
    "FROM file_entry f\n"
    "JOIN media_item m ON m.id=f.media_id AND m.kind IN ('image','video')\n"
    "JOIN job s ON s.file_id=f.id AND s.stage='scan' AND s.input_revision=f.revision\n"
    "  AND s.state NOT IN ('paused','cancelled','failed','blocked')\n"
    "WHERE f.state='present'\n"
    "  AND NOT EXISTS (SELECT 1 FROM job v WHERE v.idempotency_key=" CORVALE_VISION_KEY ")\n"
    "ORDER BY s.priority DESC, f.id\n"
    "LIMIT ?2\n"
    "ON CONFLICT(idempotency_key) DO NOTHING";

#undef CORVALE_VISION_KEY

}  // namespace

Result<void, Error> check_vision_enqueue(std::string_view config_digest, int64_t limit) {
  if (!records::is_sha256_hex(config_digest)) return Err{Error{std::string(kBadVisionDigest)}};
  // The lower bound matters because SQLite treats a negative LIMIT as no limit.
  if (limit < 1 || limit > kVisionEnqueueLimit) return Err{Error{std::string(kBadVisionLimit)}};
  return {};
}

Result<uint64_t, storage::StorageError> enqueue_vision_jobs(sqlite3* db,
                                                            std::string_view config_digest,
                                                            int64_t limit) {
  if (!storage::read_bool_setting(db, "vision.auto_tag", false)) return uint64_t{0};
  auto insert = TRY(storage::Statement::cached(db, kEnqueueSql));
  insert->bind(1, config_digest).bind(2, limit);
  TRY(insert->run());
  // Reads the count of the latest write on this connection, so no other write may come between.
  return static_cast<uint64_t>(sqlite3_changes64(db));
}

}  // namespace corvale::jobs
