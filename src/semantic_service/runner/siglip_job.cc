/*
 * Carries a job of the stage from claim to end, and runs its embedding beside the heartbeats that
 * renew its lease. The attempt starts the embedding as a separate coroutine and shares an
 * EmbeddingRun with it: the task stores its result there and cancels the timer, which wakes the
 * attempt's loop. The loop then takes the result or a due tick, and asks the catalogue about the
 * job when a heartbeat is refused. Claim, heartbeat and failure record go through lease_call,
 * while plain reads use a read lease.
 */
#include "semantic_service/runner/siglip_job.h"

#include <unistd.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <mutex>
#include <random>
#include <utility>

#include "jobs/lease/claim.h"
#include "jobs/lease/job_time.h"
#include "resources_budget/budget.h"
#include "runtime/blocking.h"
#include "runtime/runtime.h"
#include "storage/awaited.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"
#include "worker/supervisor/lease_call.h"

namespace corvale::semantic_service {

namespace {

using EmbedResult = Result<bool, std::string>;
using EmbedStep = decltype(RunnerSteps::embed_file);
using worker::lease_call;

// The per-file embedding running as a task of its own on the pass's strand:
// its result once it has ended, the timer that wakes the pass then, and the
// signal that cancels it when the pass leaves it behind. Shared by the pass
// and the task, so an abandoned run keeps what it uses until it ends.
struct EmbeddingRun {
  // The expiry is the largest time point, so the timer never fires by itself: a wait on it ends
  // only by cancellation.
  explicit EmbeddingRun(const asio::any_io_executor& executor)
      : wake(executor, asio::steady_timer::time_point::max()) {}
  // Empty while the embedding runs. Filled by run_embedding on a normal return, or by the
  // completion handler when the step throws.
  std::optional<EmbedResult> result;
  asio::steady_timer wake;
  asio::cancellation_signal cancel;
};

// Everything is taken by value and so lives in the coroutine frame: the step's function object and
// the service, which the step sees only as a reference, stay alive even after the attempt has
// returned.
asio::awaitable<void> run_embedding(std::shared_ptr<EmbeddingRun> run, EmbedStep embed,
                                    std::shared_ptr<worker::SemanticService> service,
                                    std::string digest, jobs::JobLease job, int64_t claimed_ms) {
  auto call = embed(std::move(digest), std::move(job), *service, claimed_ms);
  EmbedResult result = co_await std::move(call);
  run->result.emplace(std::move(result));
  run->wake.cancel();
}

std::shared_ptr<EmbeddingRun> start_embedding(const asio::any_io_executor& executor,
                                              const EmbedStep& embed,
                                              std::shared_ptr<worker::SemanticService> service,
                                              std::string digest, jobs::JobLease job,
                                              int64_t claimed_ms) {
  auto run = std::make_shared<EmbeddingRun>(executor);
  // Turns an exception that leaves the step into an error result, so the loop sees one kind of
  // ending. A result that is already there is kept. The captured run also keeps the cancellation
  // signal alive for as long as its slot is bound to the task.
  auto ended = [run](std::exception_ptr e) {
    if (e && !run->result) {
      std::string text;
      try {
        std::rethrow_exception(e);
      } catch (...) {
        text = runtime::describe_current_exception();
      }
      run->result.emplace(Err{"per-file embedding failed: " + text});
    }
    run->wake.cancel();
  };
  asio::co_spawn(executor,
                 run_embedding(run, embed, std::move(service), std::move(digest), std::move(job),
                               claimed_ms),
                 asio::bind_cancellation_slot(run->cancel.slot(), std::move(ended)));
  return run;
}

// Returns once the embedding has ended, or when cancelled.
asio::awaitable<void> embedding_ended(std::shared_ptr<EmbeddingRun> run) {
  // Cancelling a timer reaches only waits that are already pending. An embedding that ended before
  // this call would otherwise be missed, and the wait would never end.
  if (run->result) co_return;
  std::error_code ignored;
  // Cancellation is the normal wake-up here, so its error code goes to a variable that is not read
  // instead of being thrown.
  auto wait = run->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  co_await std::move(wait);
}

// Leaves the embedding behind: its pending step is cancelled and it ends on
// its own; nothing waits for it.
void abandon(EmbeddingRun& run) { run.cancel.emit(asio::cancellation_type::terminal); }

// Whether this lease already completed the job: done under the claim's
// fencing token. A missing row is an error.
asio::awaitable<Result<bool, storage::StorageError>> done_under_lease(
    const storage::Storage& storage, int64_t job_id, int64_t token) {
  auto read = storage::read_on_lease(
      storage, "src/semantic",
      [job_id, token](sqlite3* db) -> Result<bool, storage::StorageError> {
        // Both conditions must hold: a job done under token 8 reads as false for a lease that
        // holds token 7.
        auto st = TRY(storage::Statement::prepare(
            db, "SELECT state='done' AND fencing_token=?2 FROM job WHERE id=?1"));
        st.bind(1, job_id).bind(2, token);
        // Kept apart from false, so that the attempt ends as LeaseCheck and not as a lost lease.
        if (!TRY(st.step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
        return TRY(st.integer(0)) != 0;
      });
  co_return co_await std::move(read);
}

}  // namespace

std::string siglip_owner() {
  return "siglip-" + std::to_string(static_cast<int64_t>(::getpid()));
}

PassEnv process_pass_env() {
  PassEnv env;
  env.clock = system_clock();
  env.foreground_active = [] { return resources_budget::foreground_active(); };
  // The factory holds its own pointer to the clock, so replacing env.clock later does not change
  // the time its tickers run on.
  env.heartbeat_ticker = [clock = env.clock](std::chrono::nanoseconds period) {
    return clock_ticker(clock, period, runtime::sleep_for);
  };
  // Copies of the environment share one generator, and the mutex guards its state when they draw
  // from different threads. The shared pointers also keep the lambda copyable, which std::function
  // requires and a mutex held by value would prevent.
  auto coin = std::make_shared<std::mt19937>(std::random_device{}());
  auto coin_mu = std::make_shared<std::mutex>();
  env.embedding_first = [coin, coin_mu] {
    std::lock_guard lock(*coin_mu);
    return std::bernoulli_distribution(0.5)(*coin);
  };
  env.steps = default_runner_steps();
  env.owner = siglip_owner();
  return env;
}

asio::awaitable<bool> siglip_auto_tag_on(const storage::Storage& storage) {
  auto read = storage::read_on_lease(
      storage, "corvale::semantic::Service::process_next",
      [](sqlite3* db) -> Result<bool, storage::StorageError> {
        return storage::read_bool_setting(db, "vision.auto_tag", false);
      });
  try {
    auto on = co_await std::move(read);
    co_return on.ok() && *on;
  } catch (...) {
    co_return false;
  }
}

asio::awaitable<Result<void, storage::StorageError>> enqueue_siglip_step(
    const storage::Storage& storage, std::string digest, SiglipEnqueueCursor& cursor) {
  // The closure works on a copy. After a failed write the caller's cursor still points at the same
  // window, which the next call tries again.
  const SiglipEnqueueCursor from = cursor;
  auto enqueue = storage::catalogue_write(
      storage, [digest, from](sqlite3* db) { return enqueue_siglip_jobs(db, digest, from); },
      kSiglipEnqueueBudget);
  auto enqueued = co_await std::move(enqueue);
  if (!enqueued.ok()) co_return Err{std::move(enqueued).error()};
  cursor = enqueued->next;
  co_return Result<void, storage::StorageError>{};
}

asio::awaitable<Result<std::optional<jobs::JobLease>, jobs::JobLeaseError>> claim_siglip_job(
    const storage::Storage& storage, std::string owner, std::string digest, int64_t now_ms) {
  // The storage is captured by reference and must outlive the await below; owner and digest move
  // into the closure.
  auto claim_task = [&storage, owner = std::move(owner), digest = std::move(digest), now_ms] {
    return jobs::claim_job_async(storage, owner, digest, kSiglipStage, kSiglipClaimKind, now_ms,
                                 kSiglipLeaseMs);
  };
  auto claim_call = lease_call(std::move(claim_task));
  co_return co_await std::move(claim_call);
}

// Each turn of the loop reads afresh what is ready, then waits, takes the embedding's end or takes
// one tick. env is held by reference for the whole attempt, so the caller must keep it alive until
// the attempt ends.
asio::awaitable<SiglipAttemptEnd> run_siglip_attempt(
    std::shared_ptr<worker::SemanticService> service, const PassEnv& env, std::string digest,
    jobs::JobLease lease, int64_t claimed_ms) {
  using namespace asio::experimental::awaitable_operators;
  using Kind = SiglipFailure::Kind;
  const storage::Storage& storage = service->storage;
  auto executor = co_await asio::this_coro::executor;
  // The ticker first: the embedding may run up to its first wait before
  // co_spawn returns, and the period counts from the start of the job.
  std::unique_ptr<HeartbeatTicker> ticker = env.heartbeat_ticker(kSiglipHeartbeat);
  // Service and lease are passed as copies: the task can outlive this frame, and the loop still
  // needs the lease for its heartbeats.
  std::shared_ptr<EmbeddingRun> run =
      start_embedding(executor, env.steps.embed_file, service, digest, lease, claimed_ms);
  bool heartbeats = true;
  for (;;) {
    const bool ended = run->result.has_value();
    const bool tick = heartbeats && ticker->due();
    if (!ended && !tick) {
      if (heartbeats) {
        // The side that loses is cancelled, but that is only a wait: the embedding itself runs on.
        // Which side won is not used, since the next turn looks at both states again.
        auto either = embedding_ended(run) || ticker->wait_due();
        co_await std::move(either);
      } else {
        auto wait = embedding_ended(run);
        co_await std::move(wait);
      }
      continue;
    }
    // When both are ready and the choice falls on the tick, the result stays stored for the next
    // turn. If that heartbeat is refused and the job is not done under this lease, the attempt
    // fails although the embedding has ended.
    if (ended && (!tick || env.embedding_first())) {
      // Success alone counts; the bool inside the result is not read.
      if (run->result->ok()) co_return SiglipAttemptEnd{};
      co_return SiglipFailure{Kind::Embedding, std::move(*run->result).error()};
    }
    // Taken before the heartbeat: left in place, the tick would stay due and the loop would renew
    // the lease again without waiting.
    ticker->take();
    // The time is read as the closure is built, so the renewed lease counts from the tick and not
    // from the moment the call gets to run.
    auto beat_task = [&storage, &lease, now = jobs::unix_time_ms(*env.clock)] {
      return jobs::heartbeat_job(storage, lease, now, kSiglipLeaseMs);
    };
    auto beat_call = lease_call(std::move(beat_task));
    auto beat = co_await std::move(beat_call);
    if (beat.ok()) continue;
    auto check_call = done_under_lease(storage, lease.job_id, lease.fencing_token);
    auto check = co_await std::move(check_call);
    if (!check.ok()) {
      abandon(*run);
      co_return SiglipFailure{Kind::LeaseCheck, storage::to_string(check.error())};
    }
    // The refusal is no failure then: the job is already recorded as done and only the step's
    // return is outstanding. With heartbeats off no tick is taken again, so the embedding's end
    // alone finishes the loop.
    if (*check) {
      heartbeats = false;
      continue;
    }
    abandon(*run);
    // Reached only when the job is not done under this lease. A token mismatch counts as a lost
    // lease, any other refusal as a heartbeat failure; the text comes from the heartbeat either
    // way.
    const Kind kind =
        beat.error().is<jobs::JobLeaseError::CasMismatch>() ? Kind::LeaseLost : Kind::Heartbeat;
    co_return SiglipFailure{kind, jobs::to_string(beat.error())};
  }
}

// With a limit of 3, attempts 1 and 2 give Queued, and 3 or more give Failed.
jobs::FailOutcome siglip_fail_outcome(const jobs::JobLease& job) {
  return job.attempts >= kSiglipMaxAttempts ? jobs::FailOutcome::Failed
                                            : jobs::FailOutcome::Queued;
}

asio::awaitable<void> fail_siglip_job(const storage::Storage& storage, const jobs::JobLease& job,
                                      jobs::FailOutcome outcome, int64_t now_ms) {
  // Storage and job are captured by reference, so the caller keeps both alive until this coroutine
  // ends. The retry delay is passed along with either outcome.
  auto task = [&storage, &job, outcome, now_ms] {
    return jobs::fail_job(storage, job, outcome, kSemanticFailedCode, now_ms, kSiglipRetryDelayMs);
  };
  auto call = lease_call(std::move(task));
  (void)co_await std::move(call);
}

}  // namespace corvale::semantic_service
