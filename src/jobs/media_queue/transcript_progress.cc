#include "jobs/media_queue/transcript_progress.h"

#include <string>
#include <string_view>

#include "storage/statement.h"

namespace corvale::jobs {

namespace {

// The speech jobs of file f at its current revision (through the
// job_file_stage index), and a job's digest.
constexpr std::string_view kFileSpeechJobs =
    "SELECT 1 FROM job j WHERE j.file_id=f.id AND j.stage='audio'"
    " AND j.input_revision=f.revision"
    " AND j.idempotency_key>='audio:' AND j.idempotency_key<'audio;'";
constexpr std::string_view kJobDigest = "json_extract(j.payload_json,'$.config_digest')";

// The files counted; SCOPE is replaced before the statement is prepared.
constexpr std::string_view kCountedFiles =
    " FROM file_entry f JOIN media_item m ON m.id=f.media_id"
    " WHERE f.state='present' AND m.kind IN ('audio','video') AND SCOPE";
constexpr std::string_view kScope = "m.subtitle_wanted>0";

std::string exists(std::string_view condition) {
  return "EXISTS(" + std::string(kFileSpeechJobs) + " AND " + std::string(condition) + ")";
}

std::string with_scope(std::string sql) {
  const size_t at = sql.find("SCOPE");
  return sql.replace(at, 5, kScope);
}

// The flags are materialized so that each is computed once per file: a
// flattened subquery would copy each EXISTS into every sum that reads it.
// ?1: the digest D.
const std::string kWithDigestSql = with_scope(
    "WITH flags AS MATERIALIZED (SELECT " +
    exists("j.state='done' AND " + std::string(kJobDigest) + "=?1") + " AS done," +
    exists("j.state IN ('failed','blocked','cancelled') AND " + std::string(kJobDigest) + "=?1") +
    " AS stopped," + exists("j.state='done' AND " + std::string(kJobDigest) + "<>?1") +
    " AS earlier" + std::string(kCountedFiles) +
    ") SELECT count(*),coalesce(sum(done),0),coalesce(sum(NOT done AND NOT stopped),0),"
    "coalesce(sum(NOT done AND NOT stopped AND earlier),0) FROM flags");

// No parameter: the digest of the newest speech job stands in for D.
const std::string kWithoutDigestSql = with_scope(
    "WITH flags AS MATERIALIZED (SELECT " + exists("j.state='done'") + " AS done," +
    exists("j.state IN ('queued','running') AND " + std::string(kJobDigest) +
           "=(SELECT json_extract(payload_json,'$.config_digest') FROM job"
           " WHERE idempotency_key>='audio:' AND idempotency_key<'audio;' AND stage='audio'"
           " ORDER BY id DESC LIMIT 1)") +
    " AS waiting" + std::string(kCountedFiles) +
    ") SELECT count(*),coalesce(sum(done),0),coalesce(sum(waiting AND NOT done),0),0 FROM flags");

}  // namespace

Result<TranscriptProgress, storage::StorageError> transcript_progress_db(
    const std::shared_ptr<storage::ReadPool>& pool, const std::optional<std::string>& digest) {
  auto lease = TRY(
      storage::lease_read_connection(pool, "corvale::commands::analysis::transcript_progress_db"));
  auto st = TRY(
      storage::Statement::prepare(lease.connection(), digest ? kWithDigestSql : kWithoutDigestSql));
  if (digest) st.bind(1, std::string_view(*digest));
  if (!TRY(st.step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
  return TranscriptProgress{TRY(st.integer(0)), TRY(st.integer(1)), TRY(st.integer(2)),
                            TRY(st.integer(3))};
}

}  // namespace corvale::jobs
