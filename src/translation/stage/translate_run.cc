#include "translation/stage/translate_run.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "jobs/lease/lease_upkeep.h"
#include "jobs/media_queue/media_queries.h"
#include "runtime/blocking.h"
#include "runtime/runtime.h"
#include "storage/awaited.h"
#include "text/unicode.h"
#include "transcript/line_check.h"
#include "translation/engine/completion.h"
#include "translation/glossary/apply_glossary.h"
#include "translation/glossary/work_hints.h"
#include "translation/stage/engine_plan.h"
#include "translation/stage/lanes.h"
#include "translation/stage/pending_lines.h"
#include "translation/stage/queue_reads.h"
#include "translation/stage/queue_steps.h"
#include "translation/stage/targets_json.h"
#include "translation/stage/translate_commit.h"
#include "translation/tone/sentence_endings.h"
#include "translation/worker_client/translate_worker.h"
#include "translation/worker_client/translate_worker_slot.h"

namespace corvale::translation::stage {
namespace {

using namespace asio::experimental::awaitable_operators;
using resources_budget::PaceMode;
using storage::StorageError;
using TWE = TranslateWorkerError;
using RunResult = Result<TranslateJobOutcome, TWE>;

TWE storage_failure(StorageError e) { return TWE::Storage{std::move(e)}; }
TWE lease_failure(jobs::JobLeaseError e) { return TWE::Lease{std::move(e)}; }
// A lost lease becomes the CAS mismatch, anything else "job storage: ...".
TWE commit_failure(StorageError e) { return TWE::Lease{jobs::job_lease_error(std::move(e))}; }

StorageError as_storage(StorageError e) { return e; }
jobs::JobLeaseError as_lease(StorageError e) { return jobs::job_lease_error(std::move(e)); }

// Runs the blocking call `fn` on the runtime's blocking pool; an exception
// there becomes the BlockingTask storage error, mapped by `fail`.
template <class F, class Fail>
asio::awaitable<std::invoke_result_t<F&>> off_runtime(F fn, Fail fail) {
  try {
    auto call = runtime::run_blocking(std::move(fn));
    co_return co_await std::move(call);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{fail(StorageError{storage::BlockingTask{e.what()}})};
  }
}

bool has_visible_text(std::string_view text) { return !text::trim_white_space(text).empty(); }

// Whether a Korean answer misses the speech level it was asked for: more
// sentences (and at least one) in the other style than in the asked one.
bool misses_tone(std::string_view answer, records::SpeechLevel tone) {
  const SentenceEndings e = count_sentence_endings(answer);
  if (tone == records::SpeechLevel::Jondaetmal) return e.plain != 0 && e.plain >= e.polite;
  return e.polite != 0 && e.polite >= e.plain;
}

std::optional<records::SpeechLevel> request_tone(const WorkHints* hints) {
  if (hints == nullptr || hints->target_lang != "ko" || !hints->tone) return std::nullopt;
  return *hints->tone == SpeechLevel::Banmal ? records::SpeechLevel::Banmal
                                             : records::SpeechLevel::Jondaetmal;
}

std::optional<ConfiguredTranslateWorker> configured_worker(const TranslateWorkerSlot& slot) {
  if (slot.state != 1 || !slot.process) return std::nullopt;
  return ConfiguredTranslateWorker{slot.threads, slot.quiet, slot.gpu};
}

// A good exchange: one final answer a sent line, and when the request began.
struct Answers {
  std::vector<std::string> lines;
  Clock::Monotonic started{};
};

// The lines chosen for one batch.
struct Batch {
  std::vector<PendingLine> lines;
  std::vector<size_t> sent;  // indexes into `lines` of the lines sent
  std::vector<std::string> texts;
  std::vector<std::vector<std::string>> contexts;
};

Batch select_lines(std::vector<PendingLine> lines) {
  Batch b;
  b.lines = std::move(lines);
  for (size_t i = 0; i < b.lines.size(); ++i) {
    const PendingLine& line = b.lines[i];
    if (!has_visible_text(line.text)) continue;
    // The filter only decides; the line's own text is what is sent.
    if (std::holds_alternative<transcript::DropReason>(transcript::collapse_repeats(line.text)))
      continue;
    b.sent.push_back(i);
    b.texts.push_back(line.text);
    b.contexts.push_back(line.context);
  }
  return b;
}

class JobRun {
 public:
  JobRun(ClaimedTranslateJob& job, const TranslateRunRequest& request, int64_t media_id,
         StageContext& ctx, int64_t job_id, int64_t& stored, std::string model_revision,
         std::shared_ptr<WorkHints> hints, const TranslateRunDeps& deps)
      : job_(job),
        request_(request),
        media_id_(media_id),
        ctx_(ctx),
        job_id_(job_id),
        stored_(stored),
        model_revision_(std::move(model_revision)),
        hints_(std::move(hints)),
        deps_(deps),
        budget_(*deps.budget) {}

  asio::awaitable<RunResult> run();

 private:
  bool focus_now() const {
    const int64_t focus = budget_.budget_focus();
    return focus >= 1 && focus == media_id_;
  }
  int pace() const {
    if (budget_.budget_level() == kSpeedQuiet || budget_.energy_saver_on() || !(wanted_ || focus_))
      return kSpeedQuiet;
    return budget_.budget_level() == kSpeedMax ? kSpeedMax : kSpeedNormal;
  }
  int64_t now_ms() const { return deps_.clock->now_ms(); }
  Clock::Monotonic mono() const { return deps_.clock->monotonic(); }
  TranslateJobOutcome outcome(TranslateJobOutcome::Kind kind) const {
    return {kind, job_id_, media_id_, stored_};
  }
  TranslateWorkerSlot& slot() { return *ctx_.worker; }
  bool slot_paces_itself() { return slot().state == 1 && !slot().gpu; }

  asio::awaitable<RunResult> give_back();
  asio::awaitable<Result<void, TWE>> heartbeat();
  // Whether more urgent work is ready elsewhere (the lanes).
  asio::awaitable<Result<bool, TWE>> should_yield();
  uint64_t batch_size(uint64_t* prefetch_size) const;
  asio::awaitable<Result<Answers, TWE>> translate_work(const Batch& batch, records::Hints hints);
  asio::awaitable<Result<Answers, TWE>> race(const Batch& batch, records::Hints hints);
  asio::awaitable<TWE> ticker();
  asio::awaitable<void> limit();
  asio::awaitable<bool> pause_for(std::chrono::nanoseconds pause);
  asio::awaitable<RunResult> finish();

  ClaimedTranslateJob& job_;
  const TranslateRunRequest& request_;
  const int64_t media_id_;
  StageContext& ctx_;
  const int64_t job_id_;
  int64_t& stored_;
  const std::string model_revision_;
  std::shared_ptr<WorkHints> hints_;
  const TranslateRunDeps& deps_;
  resources_budget::ResourceBudget& budget_;

  records::EngineConfig config_;
  bool auto_threads_ = false;
  bool wanted_ = false;
  bool focus_ = false;
  bool focus_set_ = false;
  int64_t total_ = 0;
  int64_t done_ = 0;
  bool first_batch_ = true;
  std::optional<std::vector<PendingLine>> prefetched_;
  Clock::Monotonic next_start_{};
};

asio::awaitable<RunResult> JobRun::give_back() {
  auto requeue = off_runtime([storage = ctx_.storage, lease = lease_of(job_),
                              now = now_ms()] { return jobs::requeue_job(storage, lease, now); },
                             as_lease);
  auto requeued = co_await std::move(requeue);
  if (!requeued) co_return Err{lease_failure(std::move(requeued).error())};
  co_return outcome(TranslateJobOutcome::Kind::Yielded);
}

asio::awaitable<Result<void, TWE>> JobRun::heartbeat() {
  auto beat = off_runtime(
      [storage = ctx_.storage, lease = lease_of(job_),
       now = now_ms()]() mutable -> Result<int64_t, jobs::JobLeaseError> {
        TRY(jobs::heartbeat_job(storage, lease, now, kTranslateLeaseMs));
        return lease.lease_until_ms;
      },
      as_lease);
  CO_TRY(const int64_t until, co_await std::move(beat), lease_failure);
  job_.lease_until_ms = until;
  co_return Result<void, TWE>{};
}

asio::awaitable<Result<bool, TWE>> JobRun::should_yield() {
  if (request_.restart.load()) co_return true;
  if (!focus_ && budget_.foreground_active() && budget_.low_memory_mode()) co_return true;
  const std::string targets = targets_json(request_.targets);
  const int64_t focus_id = budget_.budget_focus();
  if (!focus_ && focus_id >= 1) {
    const bool queueing = deps_.resync->is_set() || !deps_.transcribed->empty();
    auto ask = off_runtime(
        [storage = ctx_.storage, model = model_revision_, targets, focus_id, now = now_ms(),
         queueing] { return focus_waiting(storage, model, targets, focus_id, now, queueing); },
        as_storage);
    CO_TRY(const bool waiting, co_await std::move(ask), storage_failure);
    if (waiting) co_return true;
  }
  if (!focus_ && !focus_set_) {
    auto ask = off_runtime(
        [storage = ctx_.storage, model = model_revision_, targets, now = now_ms(),
         file = job_.file_id] { return fast_waiting(storage, model, targets, now, file); },
        as_storage);
    CO_TRY(const bool waiting, co_await std::move(ask), storage_failure);
    if (waiting) co_return true;
  }
  co_return false;
}

uint64_t JobRun::batch_size(uint64_t* prefetch_size) const {
  uint64_t size = request_.line_limit;
  if (auto_threads_) size = std::min(size, translation_thread_plan(pace(), deps_.machine()).batch);
  size = std::clamp<uint64_t>(size, 1, kTranslateLineLimit);
  *prefetch_size = size;
  if (focus_ && first_batch_) size = std::min<uint64_t>(size, kFirstFocusBatch);
  return size;
}

asio::awaitable<Result<Answers, TWE>> JobRun::translate_work(const Batch& batch,
                                                             records::Hints hints) {
  auto ensure = ensure_translate_worker(slot(), config_);
  CO_TRY(co_await std::move(ensure));
  Answers out;
  out.started = mono();
  auto first = translate_lines(slot(), job_.target, batch.texts, batch.contexts, hints);
  CO_TRY(auto translated, co_await std::move(first));
  out.lines = std::move(translated.lines);

  // Korean answers that miss the asked speech level get one stricter try.
  if (job_.target != "ko" || !hints.tone) co_return out;
  std::vector<size_t> missed;
  for (size_t i = 0; i < out.lines.size(); ++i)
    if (misses_tone(out.lines[i], *hints.tone)) missed.push_back(i);
  if (missed.empty()) co_return out;
  std::vector<std::string> texts;
  std::vector<std::vector<std::string>> contexts;
  for (size_t i : missed) {
    texts.push_back(batch.texts[i]);
    contexts.push_back(batch.contexts[i]);
  }
  records::Hints strict = hints;
  strict.strict = true;
  auto again = translate_lines(slot(), job_.target, std::move(texts), std::move(contexts),
                               std::move(strict));
  CO_TRY(auto retried, co_await std::move(again));
  for (size_t k = 0; k < missed.size(); ++k) {
    const std::string& answer = retried.lines[k];
    if (has_visible_text(answer) && !misses_tone(answer, *hints.tone))
      out.lines[missed[k]] = answer;
  }
  co_return out;
}

asio::awaitable<TWE> JobRun::ticker() {
  for (;;) {
    auto tick = deps_.exchange_wait(deps_.heartbeat_every);
    co_await std::move(tick);
    auto beat = heartbeat();
    auto renewed = co_await std::move(beat);
    if (!renewed) co_return std::move(renewed).error();
  }
}

asio::awaitable<void> JobRun::limit() {
  auto wait = deps_.exchange_wait(deps_.request_limit);
  co_await std::move(wait);
}

asio::awaitable<Result<Answers, TWE>> JobRun::race(const Batch& batch, records::Hints hints) {
  // The first of the three to finish decides; the others are cancelled.
  auto contest = translate_work(batch, std::move(hints)) || ticker() || limit();
  auto first = co_await std::move(contest);
  Result<Answers, TWE> result = Err{TWE(TWE::TimedOut{})};
  if (first.index() == 0)
    result = std::get<0>(std::move(first));
  else if (first.index() == 1)
    result = Err{std::get<1>(std::move(first))};
  // An abandoned or failed exchange may leave a reply in the pipe: the next
  // batch starts with a fresh worker.
  if (!result) {
    auto stop = stop_translate_worker(slot());
    co_await std::move(stop);
  }
  co_return result;
}

asio::awaitable<bool> JobRun::pause_for(std::chrono::nanoseconds pause) {
  // The wake signal ends the wait early; a signal that arrives after the
  // timer won stays with the signal for the next waiter.
  using WakeChannel = asio::experimental::concurrent_channel<void(std::error_code, bool)>;
  auto executor = co_await asio::this_coro::executor;
  auto woken = std::make_shared<WakeChannel>(executor, 1);
  const std::shared_ptr<WakeSignal> signal = deps_.wake;
  auto id = signal->async_wait([woken] { woken->try_send(std::error_code{}, true); });
  auto receive = woken->async_receive(asio::use_awaitable);
  auto wait = deps_.pause_wait(std::min(pause, deps_.longest_pause));
  auto either = std::move(receive) || std::move(wait);
  auto first = co_await std::move(either);
  if (first.index() == 1 && id) signal->cancel(*id);
  co_return first.index() == 0;
}

asio::awaitable<RunResult> JobRun::finish() {
  const int64_t now = now_ms();
  if (now < 0)
    co_return Err{
        commit_failure(StorageError{storage::InvalidConfiguration{"nonnegative clock required"}})};
  // A commit or a row store that ran past its budget changed nothing: it is
  // made again rather than failing the attempt, which would translate the
  // lines over.
  auto commit = storage::catalogue_write_again(
      ctx_.storage, [job = job_, now](sqlite3* db) { return commit_translate_done(db, job, now); },
      storage::kLongWriteBudget);
  auto committed = co_await std::move(commit);
  if (!committed) co_return Err{commit_failure(std::move(committed).error())};
  if (request_.progress)
    request_.progress(media_id_, job_.target, static_cast<uint64_t>(std::max<int64_t>(total_, 0)),
                      static_cast<uint64_t>(std::max<int64_t>(total_, 0)));
  co_return outcome(TranslateJobOutcome::Kind::Done);
}

asio::awaitable<RunResult> JobRun::run() {
  if (job_.attempts > kTranslateAttemptLimit)
    co_return Err{TWE(TWE::TranslationFailed{"attempt_budget", "attempt budget exhausted"})};

  ctx_.last_job_media = media_id_;
  auto_threads_ = request_.runtime.threads == 0;
  focus_ = focus_now();
  wanted_ = job_.wanted;
  if (wanted_ || focus_) ctx_.last_focus_use = mono();
  config_ = plan_engine_config(configured_worker(slot()), ctx_.last_focus_use, request_.runtime,
                               pace(), !(wanted_ || focus_), *deps_.clock, deps_.machine());

  auto progress = off_runtime(
      [storage = ctx_.storage, job = job_] {
        return progress_of(storage, job.file_id, job.input_revision, job.target,
                           job.model_revision);
      },
      as_storage);
  CO_TRY(const LineProgress counts, co_await std::move(progress), storage_failure);
  total_ = counts.total;
  done_ = counts.translated;
  first_batch_ = true;
  prefetched_.reset();
  next_start_ = mono();

  for (;;) {
    // The media request: still wanted, paused by the user, in the focus set.
    auto ask = off_runtime(
        [storage = ctx_.storage, file = job_.file_id] { return jobs::request_of(storage, file); },
        as_lease);
    CO_TRY(const jobs::SubtitleRequest wanted, co_await std::move(ask), lease_failure);
    wanted_ = wanted.active;
    focus_set_ = wanted.in_focus;
    if (!wanted.active) {
      if (wanted.paused) {
        auto back = give_back();
        co_return co_await std::move(back);
      }
      // Unwanted media: while the user has paused subtitle work the job only
      // goes back to the queue; otherwise the wanted sync cancels it.
      auto lane = off_runtime([storage = ctx_.storage] { return paused(storage); }, as_storage);
      CO_TRY(const bool user_paused, co_await std::move(lane), storage_failure);
      if (user_paused) {
        auto back = give_back();
        co_return co_await std::move(back);
      }
      auto sync = sync_wanted_translation_jobs(ctx_.storage);
      co_await std::move(sync);  // its outcome does not change ours
      co_return outcome(TranslateJobOutcome::Kind::Yielded);
    }
    ctx_.last_focus_use = mono();
    auto lanes = should_yield();
    CO_TRY(const bool yield, co_await std::move(lanes));
    if (yield) {
      auto back = give_back();
      co_return co_await std::move(back);
    }

    if (now_ms() >= job_.lease_until_ms - kTranslateLeaseMarginMs) {
      auto beat = heartbeat();
      CO_TRY(co_await std::move(beat));
    }

    uint64_t prefetch_size = 0;
    const uint64_t size = batch_size(&prefetch_size);
    std::vector<PendingLine> lines;
    if (prefetched_) {
      lines = std::move(*prefetched_);
      prefetched_.reset();
      // The rest is read again later.
      if (lines.size() > size) lines.resize(size);
    } else {
      auto read =
          awaited::pending_after(ctx_.storage, job_.file_id, job_.input_revision, job_.target,
                                 job_.model_revision, static_cast<int64_t>(size), std::nullopt);
      CO_TRY(lines, co_await std::move(read), storage_failure);
    }
    if (lines.empty()) {
      auto end = finish();
      co_return co_await std::move(end);
    }

    Batch batch = select_lines(std::move(lines));

    if (!batch.sent.empty() && auto_threads_) {
      const bool own_pace = slot_paces_itself();
      const Clock::Monotonic now = mono();
      const std::chrono::nanoseconds pause =
          own_pace ? std::max<std::chrono::nanoseconds>(next_start_ - now,
                                                        std::chrono::nanoseconds::zero())
                   : budget_.long_pause_remaining(static_cast<PaceMode>(pace()), focus_);
      if (pause > std::chrono::nanoseconds::zero()) {
        if (budget_.energy_saver_on() && !budget_.low_memory_mode()) {
          auto back = give_back();
          co_return co_await std::move(back);
        }
        auto wait = pause_for(pause);
        co_await std::move(wait);
        continue;  // the lines are read again with the lease, lanes and pause
      }
    }

    first_batch_ = false;
    std::vector<std::string> finals;
    if (!batch.sent.empty()) {
      records::Hints hints;
      if (hints_) hints.terms = collect_limited_items(hints_->terms);
      hints.tone = request_tone(hints_.get());
      hints.strict = false;

      const PendingLine& last = batch.lines.back();
      auto translation = race(batch, std::move(hints));
      auto prefetch = awaited::pending_after(
          ctx_.storage, job_.file_id, job_.input_revision, job_.target, job_.model_revision,
          static_cast<int64_t>(prefetch_size), LineCursor{last.start_ms, last.id});
      auto together = std::move(translation) && std::move(prefetch);
      auto both = co_await std::move(together);
      auto answers = std::get<0>(std::move(both));
      auto next = std::get<1>(std::move(both));
      if (!answers) co_return Err{std::move(answers).error()};
      if (!next) co_return Err{storage_failure(std::move(next).error())};
      prefetched_ = std::move(*next);

      if (auto_threads_) {
        const Clock::Monotonic now = mono();
        const auto took = now - answers->started;
        const auto mode = static_cast<PaceMode>(pace());
        if (slot_paces_itself())
          next_start_ = now + budget_.background_pause(mode, focus_, took, false);
        else
          budget_.charge_background_work(mode, focus_, took);
      }
      for (size_t k = 0; k < batch.sent.size(); ++k) {
        std::string& answer = answers->lines[k];
        finals.push_back(hints_ ? apply_glossary_to_line(hints_->terms, hints_->english_target,
                                                         batch.texts[k], answer)
                                : std::move(answer));
      }
    }

    std::vector<TranslatedLine> rows;
    rows.reserve(batch.lines.size());
    size_t next_final = 0;
    for (size_t i = 0; i < batch.lines.size(); ++i) {
      const bool sent = next_final < batch.sent.size() && batch.sent[next_final] == i;
      rows.emplace_back(batch.lines[i].id, sent ? finals[next_final++] : std::string());
    }

    const auto count = static_cast<int64_t>(rows.size());
    done_ += count;
    auto store = storage::catalogue_write_again(
        ctx_.storage,
        [job = job_, now = now_ms(), total = total_, done = done_,
         rows = std::move(rows)](sqlite3* db) {
          return store_translated_lines(db, job, now, job.target, job.model_revision, total, done,
                                        rows);
        },
        storage::kLongWriteBudget);
    auto stored = co_await std::move(store);
    if (!stored) co_return Err{commit_failure(std::move(stored).error())};
    // Only rows the catalogue took count as stored.
    stored_ += count;

    if (hints_ && !batch.sent.empty()) {
      auto sample = hints_->after_batch(
          ctx_.storage, batch.texts, finals,
          [&ctx = ctx_](std::string_view code) { ctx.lost_write = std::string(code); });
      co_await std::move(sample);
    }

    if (request_.progress)
      request_.progress(
          media_id_, job_.target,
          static_cast<uint64_t>(std::clamp<int64_t>(done_, 0, std::max<int64_t>(total_, 0))),
          static_cast<uint64_t>(std::max<int64_t>(total_, 0)));
    focus_ = focus_now();
  }
}

}  // namespace

WaitFn runtime_wait() {
  return [](std::chrono::nanoseconds d) -> asio::awaitable<void> { return runtime::sleep_for(d); };
}

asio::awaitable<Result<TranslateJobOutcome, TranslateWorkerError>> run_translate_job(
    ClaimedTranslateJob& job, const TranslateRunRequest& request, int64_t media_id,
    StageContext& context, int64_t job_id, int64_t& stored_lines, std::string model_revision,
    std::shared_ptr<WorkHints> hints, const TranslateRunDeps& deps) {
  JobRun run(job, request, media_id, context, job_id, stored_lines, std::move(model_revision),
             std::move(hints), deps);
  auto body = run.run();
  co_return co_await std::move(body);
}

}  // namespace corvale::translation::stage
