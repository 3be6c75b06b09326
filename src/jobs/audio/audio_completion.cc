/*
 * Answers how many audio chunks of a parent job are committed, and closes the job once its end has
 * been reached. Chunk receipts are the shared record: the two counting calls read them on leased
 * connections, and the finish compares them with the chunk count given by the caller. All steps of
 * closing run in one callable on one connection, and the first error stops the rest.
 */
#include "jobs/audio/audio_completion.h"

#include <memory>
#include <string>
#include <utility>

#include "jobs/lease/lease_guards.h"
#include "jobs/stage/stage_names.h"
#include "storage/read_pool.h"
#include "storage/statement.h"
#include "storage/write_again.h"

namespace corvale::jobs {

namespace {

using storage::StorageError;

constexpr char kReadLabel[] = "corvale::jobs::committed_chunks";

constexpr const char* kCommittedSql =
    "SELECT count(*),max(chunk_index) FROM audio_chunk_receipt WHERE parent_job_id=?1";
constexpr char kSidecarReadLabel[] = "corvale::jobs::committed_sidecar_chunks";
constexpr const char* kSidecarCommittedSql =
    "SELECT count(*) FROM audio_chunk_receipt r JOIN analysis_run a ON a.id=r.asr_run_id "
    "WHERE r.parent_job_id=?1 AND substr(a.processor_id,1,8)='sidecar:'";
constexpr const char* kReceiptsSql =
    "SELECT count(*),coalesce(max(is_last),0) FROM audio_chunk_receipt WHERE parent_job_id=?1";
constexpr const char* kProgressSql =
    "UPDATE job SET progress_done=?1,progress_total=?1 WHERE id=?2";

StorageError config_error(std::string_view text) {
  return StorageError{storage::InvalidConfiguration{std::string(text)}};
}

// The job is completed before its input and receipts are checked, so this must run inside a write
// that is dropped on error.
Result<void, StorageError> close_job(sqlite3* db, const JobLease& job, int64_t chunks,
                                     int64_t now_ms) {
  TRY(complete_held_job(db, job, now_ms));
  TRY(job_input_current(db, job));
  int64_t receipts = 0;
  {
    auto st = TRY(storage::Statement::cached(db, kReceiptsSql));
    st->bind(1, job.job_id);
    if (!TRY(st->step())) return Err{StorageError{storage::sqlite_no_row()}};
    receipts = TRY(st->integer(0));
    const bool has_last = TRY(st->boolean(1));
    // With chunks 3, three receipts including a last one pass; two receipts, or three without a
    // last one, fail. No chunks and no receipts also pass, where coalesce has turned the NULL
    // maximum into 0.
    if (receipts != chunks || (receipts > 0 && !has_last))
      return Err{config_error(kEofBeforeAllChunks)};
  }
  auto progress = TRY(storage::Statement::cached(db, kProgressSql));
  // The same parameter sets done and total, so a closed job shows full progress, 0 of 0 when it
  // had no chunks.
  progress->bind(1, receipts).bind(2, job.job_id);
  return progress->run();
}

}  // namespace

Result<CommittedChunks, StorageError> committed_chunks(const storage::Storage& storage,
                                                       int64_t parent_job_id) {
  return storage::read_leased(
      storage, kReadLabel, [parent_job_id](sqlite3* db) -> Result<CommittedChunks, StorageError> {
        auto st = TRY(storage::Statement::prepare(db, kCommittedSql));
        st.bind(1, parent_job_id);
        if (!TRY(st.step())) return Err{StorageError{storage::sqlite_no_row()}};
        const int64_t count = TRY(st.integer(0));
        const std::optional<int64_t> highest = TRY(st.optional_integer(1));
        // max() over no rows is NULL, so this is the case of a job without receipts.
        if (!highest) return CommittedChunks{};
        // Chunk indexes count from 0: receipts 0, 1 and 2 give count 3 and maximum 2, while 0 and
        // 2 give count 2 and maximum 2, a gap. The test relies on an index occurring once per
        // parent.
        if (*highest + 1 != count)
          return Err{StorageError{storage::InvalidSchema{std::string(kNoncontiguousReceipts)}}};
        return CommittedChunks{count, highest};
      });
}

Result<int64_t, StorageError> committed_sidecar_chunks(const storage::Storage& storage,
                                                       int64_t parent_job_id) {
  return storage::read_leased(
      storage, kSidecarReadLabel, [parent_job_id](sqlite3* db) -> Result<int64_t, StorageError> {
        auto st = TRY(storage::Statement::prepare(db, kSidecarCommittedSql));
        st.bind(1, parent_job_id);
        if (!TRY(st.step())) return Err{StorageError{storage::sqlite_no_row()}};
        return st.integer(0);
      });
}

Result<void, JobLeaseError> finish_audio_job(const storage::Storage& storage, const JobLease& job,
                                             int64_t chunks, int64_t now_ms) {
  if (job.stage != kAudioStage || chunks < 0) return Err{invalid_value(std::string(kInvalidEof))};
  if (now_ms < 0) return Err{JobLeaseError::Storage{config_error(kNegativeClock)}};
  auto closed = storage::write_again(
      storage,
      [job, chunks, now_ms](sqlite3* db) -> Result<void, StorageError> {
        return close_job(db, job, chunks, now_ms);
      },
      storage::kLongWriteBudget);
  if (!closed.ok()) return Err{job_lease_error(std::move(closed).error())};
  return {};
}

}  // namespace corvale::jobs
