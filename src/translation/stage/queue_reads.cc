/*
 * Collects the figures of the translation status and makes two blocking reads awaitable. counts
 * and start lease a connection themselves and block the calling thread; counts leaves its three
 * statements to read_counts. The functions in awaited move their arguments into a closure that
 * owns them and give it to on_blocking_pool, which runs it elsewhere and turns a failed task into
 * a StorageError.
 */
#include "translation/stage/queue_reads.h"

#include <string>
#include <utility>

#include "runtime/blocking.h"
#include "storage/statement.h"
#include "translation/stage/lanes.h"
#include "translation/stage/targets_json.h"
#include "translation/stage/translate_jobs.h"

namespace corvale::translation::stage {

namespace {

using storage::StorageError;

// ?1, ?2 the key range; ?3 the revision; ?4 the targets. One grouped query
// for every state.
constexpr std::string_view kCountsByStateSql =
    "SELECT j.state,count(*) FROM job j WHERE j.idempotency_key>=?1 AND j.idempotency_key<?2 AND "
    "json_extract(j.payload_json,'$.model_revision')=?3 AND json_extract(j.payload_json,'$.target') "
    "IN (SELECT value FROM json_each(?4)) AND EXISTS(SELECT 1 FROM file_entry f WHERE "
    "f.id=j.file_id AND f.state='present') GROUP BY j.state";

// Matches the one revision exactly, so lines stored under 'sidecar' are left out unless that is
// the revision asked for, although progress_of counts them as translated.
constexpr std::string_view kLinesSql =
    "SELECT count(*) FROM transcript_translation WHERE model_revision=?1 AND target_lang IN "
    "(SELECT value FROM json_each(?2))";

// Newest means the highest id, not the latest failure. If that job has no code the result is NULL,
// and older jobs with a code are not consulted.
constexpr std::string_view kLastErrorSql =
    "SELECT error_code FROM job WHERE idempotency_key>=?1 AND idempotency_key<?2 AND state IN "
    "('failed','blocked') ORDER BY id DESC LIMIT 1";

// Each statement has its own block and is destroyed before the next one is prepared. As no
// transaction spans them, a write landing in between can show in the later figures and not in the
// earlier ones.
Result<TranslationJobCounts, StorageError> read_counts(sqlite3* db, std::string_view revision,
                                                       std::string_view targets) {
  TranslationJobCounts out;
  {
    auto st = TRY(storage::Statement::prepare(db, kCountsByStateSql));
    st.bind(1, kTranslateKeyFirst).bind(2, kTranslateKeyEnd).bind(3, revision).bind(4, targets);
    while (TRY(st.step())) {
      const std::string state = TRY(st.text(0));
      const int64_t n = TRY(st.integer(1));
      if (state == "queued") {
        out.queued = n;
      } else if (state == "running") {
        out.running = n;
      } else if (state == "done") {
        out.done = n;
      } else if (state == "failed" || state == "blocked") {
        // Failed and blocked arrive as two separate groups, so they are added: 2 failed and 3
        // blocked give 5. Plain assignment would keep only the group read last.
        out.failed += n;
      }
    }
  }
  {
    auto st = TRY(storage::Statement::prepare(db, kLinesSql));
    st.bind(1, revision).bind(2, targets);
    if (!TRY(st.step())) return Err{StorageError{storage::sqlite_no_row()}};
    out.lines = TRY(st.integer(0));
  }
  {
    auto st = TRY(storage::Statement::prepare(db, kLastErrorSql));
    st.bind(1, kTranslateKeyFirst).bind(2, kTranslateKeyEnd);
    // No failed or blocked job is a normal outcome here, so a missing row leaves last_error empty,
    // unlike the count above where it is an error.
    if (TRY(st.step())) out.last_error = TRY(st.optional_text(0));
  }
  return out;
}

// Runs `read()` on the runtime's blocking pool; an exception there becomes
// BlockingTask.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> on_blocking_pool(F read) {
  // The co_await has to stay inside the try, since a failure of the task surfaces there. Only
  // BlockingTaskFailed is translated; other exceptions pass on to the awaiting caller. `read` must
  // return a Result whose error is StorageError, or the Err below does not convert.
  try {
    auto call = runtime::run_blocking(std::move(read));
    co_return co_await std::move(call);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{StorageError{storage::BlockingTask{e.what()}}};
  }
}

}  // namespace

Result<TranslationJobCounts, StorageError> counts(const std::shared_ptr<storage::ReadPool>& pool,
                                                  std::string_view model_revision,
                                                  std::string_view targets_json) {
  // The named lease keeps the connection out until read_counts has returned.
  auto lease = TRY(storage::lease_read_connection(
      pool, "corvale::translation::stage::counts::{{closure}}::{{closure}}"));
  return read_counts(lease.connection(), model_revision, targets_json);
}

Result<TranslationSettings, StorageError> start(const std::shared_ptr<storage::ReadPool>& pool) {
  auto lease = TRY(storage::lease_read_connection(
      pool, "corvale::translation::stage::start::{{closure}}::{{closure}}"));
  return load_translation_settings(lease.connection());
}

namespace awaited {

// Takes strings and not views because the body starts only when awaited, by which time a caller's
// buffers may be gone.
asio::awaitable<Result<std::vector<PendingLine>, StorageError>> pending_after(
    storage::Storage storage, int64_t file_id, int64_t revision, std::string target,
    std::string model_revision, int64_t limit, std::optional<LineCursor> cursor) {
  auto read = on_blocking_pool(
      [storage = std::move(storage), file_id, revision, target = std::move(target),
       model = std::move(model_revision), limit, cursor]() {
        // The stage:: qualifier is needed: inside awaited the plain name finds this coroutine
        // first, not the blocking read.
        return stage::pending_after(storage, file_id, revision, target, model, limit, cursor);
      });
  co_return co_await std::move(read);
}

asio::awaitable<Result<bool, StorageError>> held(storage::Storage storage,
                                                 std::string model_revision,
                                                 std::vector<std::string> targets) {
  // The targets are serialised here, before the task is handed over, so the closure carries just
  // the finished JSON text.
  auto read = on_blocking_pool([storage = std::move(storage), model = std::move(model_revision),
                                list = targets_json(targets)]() {
    return stage::held(storage, model, list);
  });
  co_return co_await std::move(read);
}

}  // namespace awaited

}  // namespace corvale::translation::stage
