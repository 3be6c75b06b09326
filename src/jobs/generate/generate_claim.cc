/*
 * Claims the next light generate job by running one closure on the catalogue's writer and waiting
 * for its result. Inside it, run_claim sweeps, picks a row, reads the payload, resolves the path
 * and only then takes the lease, using the path and lease helpers of the general claim. Whatever
 * run_claim returns as a value is committed, while an Err undoes the whole transaction, so a job
 * failed for its path travels back as a value and becomes an error only after the commit.
 */
#include "jobs/generate/generate_claim.h"

#include <utility>

#include "jobs/lease/claim.h"
#include "jobs/lease/job_path.h"
#include "jobs/stage/stage_names.h"
#include "scan/scan_error.h"
#include "json/value.h"
#include "storage/statement.h"

namespace corvale::jobs {

namespace {

// ?1 now, ?2 the attempt limit.
constexpr std::string_view kGiveUpSql =
    "UPDATE job SET state='failed',error_code='preview_gave_up',lease_owner=NULL,"
    "lease_until_ms=NULL WHERE stage='generate' AND state='running' AND lease_until_ms<=?1 AND "
    "attempts>=?2";

// ?1 now.
constexpr std::string_view kPickSql =
    "SELECT j.id,j.file_id,j.input_revision,f.byte_size,f.mtime_ns,r.native_path,"
    "f.relative_path,m.kind,j.payload_json\n"
    "FROM job j JOIN file_entry f ON f.id=j.file_id AND f.revision=j.input_revision\n"
    "JOIN media_item m ON m.id=f.media_id JOIN library_root r ON r.id=f.root_id\n"
    "WHERE j.stage='generate' AND f.state='present' AND m.kind IN ('video','image')\n"
    "AND json_extract(j.payload_json,'$.options.sprites')=0\n"
    "AND ((j.state='queued' AND j.next_attempt_ms<=?1) OR "
    "(j.state='running' AND j.lease_until_ms<=?1))\n"
    "ORDER BY j.priority DESC,j.id LIMIT 1";

// At most one member is set; both empty means that no job was due.
struct ClaimOutcome {
  std::optional<GenerateClaim> claim;
  // Kept apart from the Err channel because an Err would roll back the update that marks the job
  // failed, and the same job would be picked again.
  std::optional<storage::StorageError> refused_path;
};

Result<ClaimOutcome, storage::StorageError> run_claim(sqlite3* db, std::string_view owner,
                                                      int64_t now_ms, int64_t lease_until_ms) {
  auto sweep = TRY(storage::Statement::cached(db, kGiveUpSql));
  sweep->bind(1, now_ms).bind(2, kGenerateAttemptLimit);
  TRY(sweep->run());

  // The sweep has to come first: with a lapsed lease, a job at attempts 3 is failed above and
  // cannot match here, while one at attempts 2 is picked and leaves with attempts 3.
  auto pick = TRY(storage::Statement::cached(db, kPickSql));
  pick->bind(1, now_ms);
  if (!TRY(pick->step())) return ClaimOutcome{};

  GenerateClaim claim;
  claim.stage = std::string(kGenerateStage);
  claim.lease_owner = std::string(owner);
  claim.lease_until_ms = lease_until_ms;
  claim.job_id = TRY(pick->integer(0));
  claim.file_id = TRY(pick->integer(1));
  claim.input_revision = TRY(pick->integer(2));
  claim.byte_size = TRY(pick->integer(3));
  claim.mtime_ns = TRY(pick->integer(4));
  const std::string root_blob = pick->column_bytes(5);
  const std::string relative_blob = pick->column_bytes(6);
  claim.kind = TRY(pick->text(7));
  const std::string payload_text = TRY(pick->text(8));
  // The columns have been copied into strings and integers by now; SQLite's column data does not
  // outlive the reset.
  pick->reset();

  auto payload = json::parse(payload_text);
  if (!payload.ok()) {
    return Err{storage::StorageError{
        storage::InvalidConfiguration{payload.error().to_string()}}};
  }
  if (const auto* digest = payload->find("config_digest"); digest && digest->as_string()) {
    claim.config_digest = *digest->as_string();
  }
  auto options = read_generate_options(payload->find("options"));
  claim.options = options.ok() ? *options : GenerateOptions{};

  // Resolved before the lease is taken, so a refused path costs the job no attempt.
  auto path = leased_file_path(root_blob, relative_blob);
  if (!path.ok()) {
    TRY(fail_job_for_invalid_path(db, claim.job_id, now_ms));
    return ClaimOutcome{std::nullopt, scan::to_storage_error(path.error())};
  }
  claim.path = std::move(path).value();

  // The update raises the token, so the claim must carry the value read after it, not before.
  TRY(take_job_lease(db, claim.job_id, owner, lease_until_ms));
  const auto [token, attempts] = TRY(job_token_attempts(db, claim.job_id));
  claim.fencing_token = token;
  claim.attempts = attempts;
  return ClaimOutcome{std::move(claim), std::nullopt};
}

}  // namespace

Result<std::optional<GenerateClaim>, storage::StorageError> claim_generate_job(
    const storage::Storage& storage, std::string_view owner, int64_t now_ms,
    int64_t lease_until_ms) {
  auto outcome = storage::write_transaction(
                     storage,
                     [owner = std::string(owner), now_ms, lease_until_ms](sqlite3* db) {
                       return run_claim(db, owner, now_ms, lease_until_ms);
                     },
                     storage::kDefaultWriteBudget)
                     .wait();
  if (!outcome.ok()) return Err{std::move(outcome).error()};
  if (outcome->refused_path) return Err{std::move(*outcome->refused_path)};
  return std::move(outcome->claim);
}

}  // namespace corvale::jobs
