/*
 * Stores the outcome of a finished generate job together with the job's change to done.
 * commit_generate_result hands the work to the storage writer and blocks, while
 * write_generate_result does the steps on the connection it is given. The job row is settled
 * first, so a lost lease ends the work before any result row is written. Errors leave through TRY,
 * and undoing earlier steps is left to the surrounding transaction.
 */
#include "services/generate/generate_commit.h"

#include "jobs/lease/job_lease.h"
#include "jobs/lease/lease_guards.h"
#include "storage/statement.h"
#include "storage/writer_thread.h"

namespace corvale::services {

namespace {

// The fencing token tells apart two claims made by the same owner. The lease must end strictly
// after now_ms, so one ending exactly then no longer counts. A job without a file passes the
// revision test.
constexpr const char* kFinishJob =
    "UPDATE job SET state='done',lease_owner=NULL,lease_until_ms=NULL "
    "WHERE id=?1 AND state='running' AND lease_owner=?2 AND fencing_token=?3 "
    "AND lease_until_ms>?4 AND (file_id IS NULL OR EXISTS(SELECT 1 FROM file_entry f "
    "WHERE f.id=job.file_id AND f.revision=job.input_revision))";

// On a known cache key the file, revision, kind, recipe and ref_id stay those of the first insert,
// so a key must stand for one and the same asset.
constexpr const char* kUpsertAsset =
    "INSERT INTO generated_asset(file_id,file_revision,kind,recipe_version,ref_id,cache_key,"
    "byte_size,meta_json,created_ms) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9) "
    "ON CONFLICT(cache_key) DO UPDATE SET byte_size=excluded.byte_size,"
    "meta_json=excluded.meta_json,created_ms=excluded.created_ms";

constexpr const char* kUpsertFingerprint =
    "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) "
    "VALUES(?1,?2,?3,?4,0) ON CONFLICT(file_id,file_revision,algorithm) "
    "DO UPDATE SET digest=excluded.digest";

// A null parameter keeps the stored value: with width 1920 stored and none in the new facts, it
// stays 1920. A fact can thus be replaced here but not cleared.
constexpr const char* kUpdateFacts =
    "UPDATE file_entry SET duration_ms=coalesce(?3,duration_ms),width=coalesce(?4,width),"
    "height=coalesce(?5,height),video_codec=coalesce(?6,video_codec),"
    "audio_codec=coalesce(?7,audio_codec),container=coalesce(?8,container) "
    "WHERE id=?1 AND revision=?2";

}  // namespace

jobs::JobLease generate_lease(const jobs::GenerateClaim& claim) {
  jobs::JobLease lease;
  lease.job_id = claim.job_id;
  lease.file_id = claim.file_id;
  lease.input_revision = claim.input_revision;
  lease.stage = claim.stage;
  lease.config_digest = claim.config_digest;
  lease.path = claim.path;
  lease.byte_size = claim.byte_size;
  lease.mtime_ns = claim.mtime_ns;
  lease.lease_owner = claim.lease_owner;
  lease.lease_until_ms = claim.lease_until_ms;
  lease.fencing_token = claim.fencing_token;
  lease.attempts = claim.attempts;
  return lease;
}

namespace {

// Binds an explicit null for a missing value, since SQLite keeps a statement's bindings across a
// reset and a skipped index could carry over an earlier row's value.
template <class T>
void bind_optional(storage::Statement& st, int index, const std::optional<T>& value) {
  if (value) {
    st.bind(index, *value);
  } else {
    st.bind_null(index);
  }
}

}  // namespace

Result<void, storage::StorageError> write_generate_result(sqlite3* db,
                                                          const jobs::GenerateClaim& claim,
                                                          int64_t now_ms,
                                                          const assets::GenerateOutcome& outcome) {
  {
    auto st = TRY(storage::Statement::cached(db, kFinishJob));
    st->bind(1, claim.job_id).bind(2, claim.lease_owner).bind(3, claim.fencing_token).bind(4, now_ms);
    TRY(st->run());
    // Asked straight after the update, before another write on this connection can replace the
    // count of changed rows. No match means that the claim no longer holds the job.
    TRY(jobs::expect_one_changed_row(db));
  }
  // The update above has already cleared the lease columns, so this check can rest only on the
  // job's identity and input, not on a live lease.
  TRY(jobs::job_input_current(db, generate_lease(claim)));
  for (const assets::GeneratedAssetEntry& asset : outcome.assets) {
    auto st = TRY(storage::Statement::cached(db, kUpsertAsset));
    st->bind(1, claim.file_id)
        .bind(2, claim.input_revision)
        .bind(3, asset.kind)
        .bind(4, std::string_view("v1"))
        .bind(5, asset.ref_id)
        .bind(6, asset.cache_key)
        .bind(7, asset.byte_size)
        .bind(8, asset.meta_json)
        .bind(9, now_ms);
    TRY(st->run());
  }
  for (const assets::FingerprintEntry& fingerprint : outcome.fingerprints) {
    auto st = TRY(storage::Statement::cached(db, kUpsertFingerprint));
    st->bind(1, claim.file_id)
        .bind(2, claim.input_revision)
        .bind(3, fingerprint.algorithm)
        .bind_blob(4, fingerprint.digest);
    TRY(st->run());
  }
  if (outcome.facts) {
    const assets::VideoFacts& f = *outcome.facts;
    auto st = TRY(storage::Statement::cached(db, kUpdateFacts));
    st->bind(1, claim.file_id).bind(2, claim.input_revision);
    bind_optional(*st, 3, f.duration_ms);
    bind_optional(*st, 4, f.width);
    bind_optional(*st, 5, f.height);
    bind_optional(*st, 6, f.video_codec);
    bind_optional(*st, 7, f.audio_codec);
    bind_optional(*st, 8, f.format_name);
    TRY(st->run());
  }
  return {};
}

Result<void, storage::StorageError> commit_generate_result(const storage::Storage& storage,
                                                           const jobs::GenerateClaim& claim,
                                                           int64_t now_ms,
                                                           const assets::GenerateOutcome& outcome) {
  // The lambda holds claim and outcome by reference. That works because wait() keeps this frame,
  // and with it the caller's objects, in place until the writer is done; returning the pending
  // result instead would need copies.
  return storage::write_transaction(
             storage,
             [&claim, now_ms, &outcome](sqlite3* db) {
               return write_generate_result(db, claim, now_ms, outcome);
             },
             storage::kLongWriteBudget)
      .wait();
}

}  // namespace corvale::services
