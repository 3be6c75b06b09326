/*
 * Leases one waiting job of a stage to an owner, or reports that there is none to take. The public
 * claims differ in how they choose scope and focus and all end in claim_job_with_focus, which
 * checks the arguments, runs run_claim as one write transaction and waits for it. Selection and
 * lease happen in that one transaction, so two claimers cannot take the same row. The helpers that
 * update or read a job by id match on the id alone and rely on a caller that picked the row in the
 * same transaction.
 */
#include "jobs/lease/claim.h"

#include <array>
#include <string>
#include <utility>
#include <variant>

#include "jobs/lease/job_path.h"
#include "jobs/lease/queue_predicates.h"
#include "jobs/stage/stage_names.h"
#include "resources_budget/budget.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"

namespace corvale::jobs {

namespace {

constexpr size_t kMaxOwnerBytes = 256;
constexpr size_t kDigestLength = 64;

struct StageKind {
  std::string_view stage;
  std::string_view kind;
};
// A claim must name one of these pairs exactly. The candidate statement is wider for three stages,
// where video media also match, so the kind asked for need not be the medium's own.
constexpr std::array<StageKind, 7> kClaimablePairs{{
    {kOcrStage, "image"},
    {kAudioStage, "audio"},
    {kGenerateStage, "video"},
    {kGenerateStage, "image"},
    {kVisionStage, "image"},
    {kCatalogLinkStage, "image"},
    {kVisionEmbeddingStage, "image"},
}};

// Either letter case passes, but the statement compares digests as exact text, so the caller must
// use the case stored in the payload.
bool is_hex_digest(std::string_view digest) {
  if (digest.size() != kDigestLength) return false;
  for (char c : digest) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// The candidate statement; `order` is the composed ORDER BY list. The state
// test before the due tests bounds the job index to the stage's queued and
// running jobs with the digest, so the sort ranks waiting jobs only and a
// claim never reads the finished ones. ?5 is not used. Bindings: ?1 stage, ?2 digest, ?3 now, ?4 kind, ?6 focus media id,
// ?7 the OnlyMedia id or NULL, ?8 audio flag, ?9 ocr flag, ?10 FocusOrWanted
// flag.
std::string candidate_sql(const std::string& order) {
  // The revision join hides jobs made for another revision of the file. The focus medium is joined
  // with LEFT JOIN because an id that matches no medium must not empty the result. A flag bound as
  // 0 makes its `NOT ?n OR` line true and so switches that condition off. A lease that ends at
  // 1000 can be claimed again at now 1000.
  return "SELECT j.id,j.file_id,j.input_revision,f.byte_size,f.mtime_ns,r.native_path,"
         "f.relative_path\n"
         "FROM job j JOIN file_entry f ON f.id=j.file_id AND f.revision=j.input_revision\n"
         "JOIN media_item m ON m.id=f.media_id JOIN library_root r ON r.id=f.root_id "
         "LEFT JOIN media_item fm ON fm.id=?6\n"
         "WHERE j.stage=?1 AND j.state IN ('queued', 'running')\n"
         "AND json_extract(j.payload_json,'$.config_digest')=?2\n"
         "AND ((j.state='queued' AND j.next_attempt_ms<=?3) OR "
         "(j.state='running' AND j.lease_until_ms<=?3))\n"
         "AND (m.kind=?4 OR (?1 IN ('vision.wd14','vision.siglip','audio') AND "
         "m.kind='video')) AND f.state='present'\n"
         "AND (?7 IS NULL OR m.id=?7)\n"
         "AND (NOT ?8 OR m.subtitle_wanted>0)\n"
         "AND (NOT ?9 OR (m.role='cover' AND NOT " +
         std::string(confirmed_code_clause) +
         "))\n"
         "AND (NOT ?10 OR m.id=?6 OR (m.subtitle_wanted>0))\n"
         "ORDER BY " +
         order + ",j.priority DESC,j.id LIMIT 1";
}

const std::string& candidate_sql_for(std::string_view stage) {
  static const std::string audio = candidate_sql(subtitle_queue_order("?6"));
  static const std::string other = candidate_sql(subtitle_queue_order_keys("?6", 8));
  return stage == kAudioStage ? audio : other;
}

// Tests no state, so the row must have been found claimable beforehand. A job at token 4 and
// attempts 1 goes to 5 and 2, and a former holder is left with 4.
constexpr const char* kTakeLeaseSql =
    "UPDATE job SET state='running',lease_owner=?1,lease_until_ms=?2,"
    "fencing_token=fencing_token+1,attempts=attempts+1,error_code=NULL WHERE id=?3";

constexpr const char* kTokenAttemptsSql = "SELECT fencing_token,attempts FROM job WHERE id=?1";

// The refused-path failure: the same change as fail_job with outcome Failed
// and no delay, on a row the claim selected in this transaction.
constexpr const char* kFailInvalidPathSql =
    "UPDATE job SET state='failed',error_code=?1,next_attempt_ms=?2,lease_owner=NULL,"
    "lease_until_ms=NULL,fencing_token=fencing_token+1 WHERE id=?3";

// Everything the claim transaction owns.
struct ClaimInput {
  ClaimScope scope;
  std::string owner;
  std::string digest;
  std::string stage;
  std::string kind;
  int64_t now_ms = 0;
  int64_t lease_until_ms = 0;
  int64_t focus_media_id = 0;
};

// What the transaction found: a lease, nothing, or a job failed for its
// path (with the path's error).
struct ClaimOutcome {
  std::optional<JobLease> lease;
  // Returned as a value so that the transaction commits the job's failure; an Err would undo it
  // and leave the bad job first in line.
  std::optional<storage::StorageError> refused_path;
};

// Audio claims stop while subtitles are paused and the two vision stages follow vision.auto_tag;
// other stages have no switch. Reading it inside the claim's transaction means a switch changed
// while the claim waited for the writer still counts.
Result<bool, storage::StorageError> stage_gate_open(sqlite3* db, std::string_view stage) {
  if (stage == kAudioStage) return !TRY(subtitles_paused(db));
  if (stage == kVisionStage || stage == kVisionEmbeddingStage) {
    return storage::read_bool_setting(db, "vision.auto_tag", false);
  }
  return true;
}

Result<ClaimOutcome, storage::StorageError> run_claim(sqlite3* db, const ClaimInput& in) {
  if (!TRY(stage_gate_open(db, in.stage))) return ClaimOutcome{};

  auto st = TRY(storage::Statement::cached(db, candidate_sql_for(in.stage)));
  // Null for the other scopes, which binds ?7 as NULL and lifts the restriction to one medium.
  const auto* only = std::get_if<ClaimScope::OnlyMedia>(&in.scope.value);
  st->bind(1, in.stage)
      .bind(2, in.digest)
      .bind(3, in.now_ms)
      .bind(4, in.kind)
      .bind(6, in.focus_media_id)
      .bind(7, only ? std::optional<int64_t>(only->media_id) : std::nullopt)
      .bind(8, int64_t{in.stage == kAudioStage})
      .bind(9, int64_t{in.stage == kOcrStage})
      .bind(10, int64_t{std::holds_alternative<ClaimScope::FocusOrWanted>(in.scope.value)});
  if (!TRY(st->step())) return ClaimOutcome{};

  JobLease lease;
  lease.job_id = TRY(st->integer(0));
  lease.file_id = TRY(st->integer(1));
  lease.input_revision = TRY(st->integer(2));
  lease.byte_size = TRY(st->integer(3));
  lease.mtime_ns = TRY(st->integer(4));
  const std::string root_blob = st->column_bytes(5);
  const std::string relative_blob = st->column_bytes(6);

  // The path is settled before the lease, so a refused job keeps its attempts count and is not
  // handed out.
  auto path = leased_file_path(root_blob, relative_blob);
  if (!path.ok()) {
    TRY(fail_job_for_invalid_path(db, lease.job_id, in.now_ms));
    return ClaimOutcome{std::nullopt, scan::to_storage_error(path.error())};
  }
  lease.path = std::move(path).value();

  TRY(take_job_lease(db, lease.job_id, in.owner, in.lease_until_ms));
  const auto [token, attempts] = TRY(job_token_attempts(db, lease.job_id));
  lease.stage = in.stage;
  lease.config_digest = in.digest;
  lease.lease_owner = in.owner;
  lease.lease_until_ms = in.lease_until_ms;
  lease.fencing_token = token;
  lease.attempts = attempts;
  return ClaimOutcome{std::move(lease), std::nullopt};
}

}  // namespace

const std::string& claim_candidate_sql(std::string_view stage) { return candidate_sql_for(stage); }

// Gives the lease's end when the arguments pass: now 1000 with a lease of 30000 gives 31000. An
// owner of 256 bytes passes and one of 257 does not, now may be 0, and a lease lasts at least 1
// ms.
Result<int64_t, JobLeaseError> check_claim_arguments(std::string_view owner,
                                                     std::string_view config_digest,
                                                     std::string_view stage, std::string_view kind,
                                                     int64_t now_ms, int64_t lease_ms) {
  bool pair_ok = false;
  for (const auto& p : kClaimablePairs) pair_ok = pair_ok || (p.stage == stage && p.kind == kind);
  if (!pair_ok) return Err{invalid_value("unsupported stage/kind")};
  if (!is_hex_digest(config_digest)) {
    return Err{invalid_value("expected a 64-character config digest")};
  }
  if (owner.empty() || owner.size() > kMaxOwnerBytes || lease_ms < 1 || now_ms < 0) {
    return Err{invalid_value("invalid lease parameters")};
  }
  int64_t until = 0;
  // Checked addition, because signed overflow is undefined in C++ and a wrapped, negative end
  // would make the lease lapsed from the start.
  if (__builtin_add_overflow(now_ms, lease_ms, &until)) {
    return Err{invalid_value("lease time overflow")};
  }
  return until;
}

// Leaves attempts alone but raises the token, so a holder whose lease had lapsed no longer matches
// the row.
Result<void, storage::StorageError> fail_job_for_invalid_path(sqlite3* db, int64_t job_id,
                                                              int64_t now_ms) {
  auto fail = TRY(storage::Statement::cached(db, kFailInvalidPathSql));
  fail->bind(1, kInvalidPathErrorCode).bind(2, now_ms).bind(3, job_id);
  return fail->run();
}

Result<void, storage::StorageError> take_job_lease(sqlite3* db, int64_t job_id,
                                                   std::string_view owner, int64_t lease_until_ms) {
  auto st = TRY(storage::Statement::cached(db, kTakeLeaseSql));
  st->bind(1, owner).bind(2, lease_until_ms).bind(3, job_id);
  return st->run();
}

Result<std::pair<int64_t, int64_t>, storage::StorageError> job_token_attempts(sqlite3* db,
                                                                              int64_t job_id) {
  auto st = TRY(storage::Statement::cached(db, kTokenAttemptsSql));
  st->bind(1, job_id);
  // A missing job is an error here, not a pair of zeros.
  if (!TRY(st->step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
  return std::pair{TRY(st->integer(0)), TRY(st->integer(1))};
}

Result<std::optional<JobLease>, JobLeaseError> claim_job_with_focus(
    const storage::Storage& storage, const ClaimScope& scope, int64_t focus_media_id,
    std::string_view owner, std::string_view config_digest, std::string_view stage,
    std::string_view kind, int64_t now_ms, int64_t lease_ms) {
  auto until = check_claim_arguments(owner, config_digest, stage, kind, now_ms, lease_ms);
  if (!until.ok()) return Err{std::move(until).error()};
  ClaimInput in{scope,
                std::string(owner),
                std::string(config_digest),
                std::string(stage),
                std::string(kind),
                now_ms,
                *until,
                focus_media_id < 0 ? 0 : focus_media_id};
  auto outcome = storage::write_transaction(
                     storage, [in = std::move(in)](sqlite3* db) { return run_claim(db, in); },
                     storage::kLongWriteBudget)
                     .wait();
  if (!outcome.ok()) return Err{job_lease_error(std::move(outcome).error())};
  // By now the job's failure is committed, unlike in the case above, where the transaction kept
  // nothing; a later claim can move on to the next job.
  if (outcome->refused_path) return Err{job_lease_error(std::move(*outcome->refused_path))};
  return std::move(outcome->lease);
}

Result<std::optional<JobLease>, JobLeaseError> claim_job(
    const storage::Storage& storage, const ClaimScope& scope, std::string_view owner,
    std::string_view config_digest, std::string_view stage, std::string_view kind, int64_t now_ms,
    int64_t lease_ms) {
  // The focus is read here, before the transaction is queued, so a change made while it waits does
  // not affect this claim.
  return claim_job_with_focus(storage, scope, resources_budget::budget_focus(), owner,
                              config_digest, stage, kind, now_ms, lease_ms);
}

// Returns the finished result, not a future: it waits for the writer as claim_job does, with no
// restriction to one medium.
Result<std::optional<JobLease>, JobLeaseError> claim_job_async(
    const storage::Storage& storage, std::string_view owner, std::string_view config_digest,
    std::string_view stage, std::string_view kind, int64_t now_ms, int64_t lease_ms) {
  return claim_job(storage, ClaimScope::Any{}, owner, config_digest, stage, kind, now_ms, lease_ms);
}

}  // namespace corvale::jobs
