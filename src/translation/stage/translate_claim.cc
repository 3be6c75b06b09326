#include "translation/stage/translate_claim.h"

#include <cctype>
#include <string>
#include <utility>

#include "jobs/lease/claim.h"
#include "jobs/lease/job_path.h"
#include "jobs/lease/queue_predicates.h"
#include "scan/scan_error.h"
#include "storage/statement.h"
#include "translation/stage/translate_jobs.h"

namespace corvale::translation::stage {

namespace {

using storage::StorageError;

bool is_numbered_param(std::string_view name) {
  if (name.size() < 2 || name.size() > 4 || name[0] != '?') return false;
  for (size_t i = 1; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// Ready jobs are found through job_ready by state (queued, running), the
// queue's waiting jobs; the key range and the stage stay conditions. The
// unary plus keeps the planner off the stage index, which (like the key
// range) walks every translate job ever made.
std::string build_claim_sql() {
  return "SELECT j.id,j.file_id,j.input_revision,f.byte_size,f.mtime_ns,r.native_path,"
         "f.relative_path,json_extract(j.payload_json,'$.target'),"
         "json_extract(j.payload_json,'$.config_digest'),f.media_id,(m.subtitle_wanted>0)\n"
         "FROM job j JOIN file_entry f ON f.id=j.file_id AND f.revision=j.input_revision\n"
         "JOIN media_item m ON m.id=f.media_id\n"
         "JOIN library_root r ON r.id=f.root_id\n"
         "LEFT JOIN media_item fm ON fm.id=?6\n"
         "WHERE j.idempotency_key>=?4 AND j.idempotency_key<?5 AND +j.stage='translate'\n"
         "AND f.state='present'\n"
         "AND json_extract(j.payload_json,'$.model_revision')=?2\n"
         "AND json_extract(j.payload_json,'$.target') IN (SELECT value FROM json_each(?3))\n"
         "AND ((j.state='queued' AND j.next_attempt_ms<=?1) OR (j.state='running' AND "
         "j.lease_until_ms<=?1))\n"
         "AND (?7 IS NULL OR f.media_id=?7)\n"
         "AND (?8 OR f.media_id=?6 OR (?9 AND m.subtitle_wanted>0))\n"
         "ORDER BY " +
         *subtitle_queue_order("?6") + ",j.priority DESC,j.id\nLIMIT 1";
}

}  // namespace

jobs::JobLease lease_of(const ClaimedTranslateJob& job) {
  jobs::JobLease lease;
  lease.job_id = job.job_id;
  lease.file_id = job.file_id;
  lease.input_revision = job.input_revision;
  lease.stage = job.stage;
  lease.config_digest = job.config_digest;
  lease.path = job.path;
  lease.byte_size = job.byte_size;
  lease.mtime_ns = job.mtime_ns;
  lease.lease_owner = job.lease_owner;
  lease.lease_until_ms = job.lease_until_ms;
  lease.fencing_token = job.fencing_token;
  lease.attempts = job.attempts;
  return lease;
}

std::optional<std::string> subtitle_queue_order(std::string_view focus_param) {
  if (!is_numbered_param(focus_param)) return std::nullopt;
  return jobs::subtitle_queue_order(focus_param);
}

const std::string& translate_claim_sql() {
  static const std::string sql = build_claim_sql();
  return sql;
}

Result<std::optional<ClaimedTranslateJob>, StorageError> claim_translate_job(
    sqlite3* db, const TranslateClaimRequest& request) {
  if (TRY(jobs::subtitles_paused(db))) return std::optional<ClaimedTranslateJob>{};

  ClaimedTranslateJob job;
  {
    auto st = TRY(storage::Statement::cached(db, translate_claim_sql()));
    st->bind(1, request.now_ms)
        .bind(2, request.model_revision)
        .bind(3, request.targets_json)
        .bind(4, kTranslateKeyFirst)
        .bind(5, kTranslateKeyEnd)
        .bind(6, request.focus_media_id)
        .bind(7, request.media_id)
        .bind(8, int64_t{request.allow_any})
        .bind(9, int64_t{request.allow_wanted});
    if (!TRY(st->step())) return std::optional<ClaimedTranslateJob>{};
    job.job_id = TRY(st->integer(0));
    job.file_id = TRY(st->integer(1));
    job.input_revision = TRY(st->integer(2));
    job.byte_size = TRY(st->integer(3));
    job.mtime_ns = TRY(st->integer(4));
    const std::string root_blob = st->column_bytes(5);
    const std::string relative_blob = st->column_bytes(6);
    job.target = TRY(st->text(7));
    job.config_digest = TRY(st->text(8));
    job.media_id = TRY(st->integer(9));
    job.wanted = TRY(st->boolean(10));
    auto path = jobs::leased_file_path(root_blob, relative_blob);
    if (!path.ok()) return Err{scan::to_storage_error(path.error())};
    job.path = std::move(path).value();
  }

  TRY(jobs::take_job_lease(db, job.job_id, request.lease_owner, request.lease_until_ms));
  const auto [token, attempts] = TRY(jobs::job_token_attempts(db, job.job_id));
  job.lease_owner = request.lease_owner;
  job.lease_until_ms = request.lease_until_ms;
  job.fencing_token = token;
  job.attempts = attempts;
  job.model_revision = request.model_revision;
  return std::optional<ClaimedTranslateJob>{std::move(job)};
}

}  // namespace corvale::translation::stage
