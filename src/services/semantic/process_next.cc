#include "services/semantic/process_next.h"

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
#include <optional>
#include <random>
#include <type_traits>
#include <utility>

#include "jobs/lease/claim.h"
#include "jobs/lease/job_time.h"
#include "jobs/lease/lease_upkeep.h"
#include "resources_budget/budget.h"
#include "runtime/blocking.h"
#include "runtime/runtime.h"
#include "semantic/config/semantic_config.h"
#include "semantic_service/runner/enqueue.h"
#include "storage/awaited.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"

namespace corvale::semantic_service {

namespace {

using EmbedResult = Result<bool, std::string>;
using EmbedStep = decltype(RunnerSteps::embed_file);

// A job-store call (claim, heartbeat, fail) on the blocking pool: they wait
// for the writer, which a runtime thread must never do. A blocking task that
// fails is the Storage kind of the lease error.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> lease_call(F task) {
  using R = std::invoke_result_t<F&>;
  std::optional<R> answer;
  try {
    auto call = runtime::run_blocking(std::move(task));
    answer.emplace(co_await std::move(call));
  } catch (const runtime::BlockingTaskFailed& e) {
    answer.emplace(
        Err{jobs::job_lease_error(storage::StorageError{storage::BlockingTask{e.what()}})});
  }
  co_return std::move(*answer);
}

// The per-file embedding running as a task of its own on the pass's strand:
// its result once it has ended, the timer that wakes the pass then, and the
// signal that cancels it when the pass leaves it behind. Shared by the pass
// and the task, so an abandoned run keeps what it uses until it ends.
struct EmbeddingRun {
  explicit EmbeddingRun(const asio::any_io_executor& executor)
      : wake(executor, asio::steady_timer::time_point::max()) {}
  std::optional<EmbedResult> result;
  asio::steady_timer wake;
  asio::cancellation_signal cancel;
};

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
  if (run->result) co_return;
  std::error_code ignored;
  auto wait = run->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  co_await std::move(wait);
}

// Leaves the embedding behind: its pending step is cancelled and it ends on
// its own; nothing waits for it.
void abandon(EmbeddingRun& run) { run.cancel.emit(asio::cancellation_type::terminal); }

asio::awaitable<bool> auto_tag_on(const storage::Storage& storage) {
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

// Whether this lease already completed the job: done under the claim's
// fencing token. A missing row is an error.
asio::awaitable<Result<bool, storage::StorageError>> done_under_lease(
    const storage::Storage& storage, int64_t job_id, int64_t token) {
  auto read = storage::read_on_lease(
      storage, "src/semantic",
      [job_id, token](sqlite3* db) -> Result<bool, storage::StorageError> {
        auto st = TRY(storage::Statement::prepare(
            db, "SELECT state='done' AND fencing_token=?2 FROM job WHERE id=?1"));
        st.bind(1, job_id).bind(2, token);
        if (!TRY(st.step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
        return TRY(st.integer(0)) != 0;
      });
  co_return co_await std::move(read);
}

// Step 9: the attempt ends as a failure; fail_job's own answer is not used
// (after a lost lease it is refused and changes nothing).
asio::awaitable<PassOutcome> fail_attempt(const storage::Storage& storage,
                                          const jobs::JobLease& lease, const Clock& clock,
                                          std::string text) {
  const jobs::FailOutcome outcome = lease.attempts >= kSiglipMaxAttempts
                                        ? jobs::FailOutcome::Failed
                                        : jobs::FailOutcome::Queued;
  auto task = [&storage, &lease, outcome, now = jobs::unix_time_ms(clock)] {
    return jobs::fail_job(storage, lease, outcome, kSemanticFailedCode, now, kSiglipRetryDelayMs);
  };
  auto call = lease_call(std::move(task));
  (void)co_await std::move(call);
  co_return PassOutcome::failed(std::move(text));
}

// Steps 7 to 9 for the claimed `lease`.
asio::awaitable<PassOutcome> run_job(std::shared_ptr<worker::SemanticService> service,
                                     const PassEnv& env, const std::string& digest,
                                     jobs::JobLease lease, int64_t claimed_ms) {
  using namespace asio::experimental::awaitable_operators;
  const storage::Storage& storage = service->storage;
  auto executor = co_await asio::this_coro::executor;
  // The ticker first: the embedding may run up to its first wait before
  // co_spawn returns, and the period counts from the start of the job.
  std::unique_ptr<HeartbeatTicker> ticker = env.heartbeat_ticker(kSiglipHeartbeat);
  std::shared_ptr<EmbeddingRun> run =
      start_embedding(executor, env.steps.embed_file, service, digest, lease, claimed_ms);
  bool heartbeats = true;
  std::optional<std::string> attempt_error;
  while (!attempt_error) {
    const bool ended = run->result.has_value();
    const bool tick = heartbeats && ticker->due();
    if (!ended && !tick) {
      if (heartbeats) {
        auto either = embedding_ended(run) || ticker->wait_due();
        co_await std::move(either);
      } else {
        auto wait = embedding_ended(run);
        co_await std::move(wait);
      }
      continue;
    }
    if (ended && (!tick || env.embedding_first())) {
      if (run->result->ok()) co_return PassOutcome::done();
      attempt_error = std::move(*run->result).error();
      break;
    }
    ticker->take();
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
      co_return PassOutcome::failed(storage::to_string(check.error()));
    }
    if (*check) {
      heartbeats = false;
      continue;
    }
    abandon(*run);
    attempt_error = jobs::to_string(beat.error());
  }
  auto failed = fail_attempt(storage, lease, *env.clock, std::move(*attempt_error));
  co_return co_await std::move(failed);
}

}  // namespace

std::string siglip_owner() {
  return "siglip-" + std::to_string(static_cast<int64_t>(::getpid()));
}

PassEnv process_pass_env() {
  PassEnv env;
  env.clock = system_clock();
  env.foreground_active = [] { return resources_budget::foreground_active(); };
  env.heartbeat_ticker = [clock = env.clock](std::chrono::nanoseconds period) {
    return clock_ticker(clock, period, runtime::sleep_for);
  };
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

asio::awaitable<PassOutcome> process_next(std::shared_ptr<worker::SemanticService> service,
                                          const PassEnv& env) {
  if (env.foreground_active()) co_return PassOutcome::idle();
  const storage::Storage& storage = service->storage;
  auto setting = auto_tag_on(storage);
  if (!co_await std::move(setting)) co_return PassOutcome::idle();

  const std::string digest = semantic::semantic_config_digest(service->config);

  const SiglipEnqueueCursor cursor = *env.enqueue_cursor;
  auto enqueue = storage::catalogue_write(
      storage, [digest, cursor](sqlite3* db) { return enqueue_siglip_jobs(db, digest, cursor); },
      kSiglipEnqueueBudget);
  auto enqueued = co_await std::move(enqueue);
  if (!enqueued.ok()) co_return PassOutcome::failed(storage::to_string(enqueued.error()));
  *env.enqueue_cursor = enqueued->next;

  const int64_t claimed_ms = jobs::unix_time_ms(*env.clock);
  auto claim_task = [&storage, &env, &digest, claimed_ms] {
    return jobs::claim_job_async(storage, env.owner, digest, kSiglipStage, kSiglipClaimKind,
                                 claimed_ms, kSiglipLeaseMs);
  };
  auto claim_call = lease_call(std::move(claim_task));
  auto claimed = co_await std::move(claim_call);
  if (!claimed.ok()) co_return PassOutcome::failed(jobs::to_string(claimed.error()));

  if (!*claimed) {
    auto sync_call = env.steps.sync(*service);
    auto synced = co_await std::move(sync_call);
    if (!synced.ok()) co_return PassOutcome::failed(std::move(synced).error());
    co_return PassOutcome::idle();
  }
  auto job = run_job(std::move(service), env, digest, std::move(**claimed), claimed_ms);
  co_return co_await std::move(job);
}

}  // namespace corvale::semantic_service
