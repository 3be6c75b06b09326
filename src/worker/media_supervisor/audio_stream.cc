/*
 * Drives one leased audio job as a coroutine: it opens the file in the worker, finds the resume
 * point, then alternates a pacing wait with one chunk request until either yields an outcome or an
 * error. Committing a chunk sets the state that the next wait and request read: the pause, the
 * slow flag, the final flag and the subtitle request. expected_ is the next index to ask for, and
 * committed_ is the resume point read once after opening. Replies are checked against both before
 * anything is written, and storage work runs in job tasks that the stream awaits.
 */
#include "worker/media_supervisor/audio_stream.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "jobs/audio/audio_completion.h"
#include "jobs/audio/chunk_commit.h"
#include "jobs/lease/job_time.h"
#include "jobs/lease/lease_upkeep.h"
#include "jobs/media_queue/media_queries.h"
#include "runtime/runtime.h"
#include "worker/media_supervisor/job_task.h"
#include "worker/media_supervisor/media_channel.h"
#include "worker/media_supervisor/stream_rules.h"
#include "worker/media_supervisor/urgent_work.h"
#include "worker/supervisor/scanned_stamp.h"

namespace corvale::worker {
namespace {

using resources_budget::PaceMode;
using Duration = std::chrono::nanoseconds;
using Outcome = Result<MediaTaskOutcome, WorkerError>;

// What ended one step of a pacing wait.
enum Woken : uint8_t { Slept = 0, BudgetChanged = 1 };
using WakeChannel = asio::experimental::concurrent_channel<void(std::error_code, Woken)>;

// Runs detached and may outlive the wait that started it, hence its own copy of the sleep function
// and a shared hold on the channel. A late event just lands in a channel nobody reads.
asio::awaitable<void> sleep_then_report(PacingSleep sleep, Duration pause,
                                        std::shared_ptr<WakeChannel> events) {
  co_await sleep(pause);
  events->try_send(std::error_code{}, Slept);
}

bool random_bit() {
  // One engine per thread, seeded on first use, so no lock is needed.
  thread_local std::minstd_rand engine{std::random_device{}()};
  return (engine() & 1) != 0;
}

WorkerError sequence_error() { return protocol_error(std::string(kInvalidAudioSequence)); }

class AudioStream {
 public:
  AudioStream(MediaSupervisor& s, jobs::JobLease& job, const records::ProcessorInfo& processor,
              Clock::Monotonic start, std::optional<int64_t> media_id, const MediaClientDeps& deps)
      : s_(s),
        job_(job),
        processor_(processor),
        deps_(deps),
        budget_(*deps.budget),
        start_(start),
        media_id_(media_id) {}

  asio::awaitable<Outcome> run(std::vector<uint8_t> path) {
    auto hint = read_hint();
    std::optional<std::string> hint_text = co_await std::move(hint);
    auto open = send_media_request(
        s_, job_, media_request::OpenAudio{job_.job_id, std::move(path), s_.config_digest,
                                           std::move(hint_text)});
    CO_TRY(records::MediaResponse opened, co_await std::move(open));
    if (const auto* failed = std::get_if<records::media::Failed>(&opened))
      co_return Err{initialization(*failed)};
    const auto* ack = std::get_if<records::media::AudioOpened>(&opened);
    // An acknowledgement for another job counts as a protocol error, just like a reply of the
    // wrong type.
    if (ack == nullptr || ack->task_id != job_.job_id)
      co_return Err{protocol_error(std::string(kExpectedAudioOpen))};

    auto count = job_task([&storage = s_.storage, id = job_.job_id] {
      return jobs::committed_chunks(storage, id);
    });
    CO_TRY(jobs::CommittedChunks done, co_await std::move(count));
    // A negative count is raised to 0 before the cast; -1 would otherwise become the largest
    // uint64_t and every chunk would be requested as already committed.
    committed_ = static_cast<uint64_t>(std::max<int64_t>(done.count, 0));
    on_gpu_ = is_gpu_provider(processor_.provider);
    deps_.markers->set_asr_on_cpu(!on_gpu_);
    if (!on_gpu_ && !s_.started_below_normal) s_.restart_requested = true;
    // Must come before the first pacing wait, because pace_mode reads request_.wanted.
    auto request = refresh_request();
    CO_TRY(co_await std::move(request));
    // Lets the first processor request go without a pause, even in quiet pace.
    next_allowed_ = now();

    for (;;) {
      // With committed_ at 3, requests 0, 1 and 2 skip the wait and index 3 is the first to be
      // paced. On the processor the request after a final chunk is paced too.
      if (!(expected_ < committed_ || (on_gpu_ && last_final_))) {
        auto wait = pacing_wait();
        CO_TRY(std::optional<MediaTaskOutcome> gave_back, co_await std::move(wait));
        if (gave_back) co_return *gave_back;
      }
      auto step = request_chunk();
      CO_TRY(std::optional<MediaTaskOutcome> ended, co_await std::move(step));
      if (ended) co_return *ended;
    }
  }

 private:
  Clock::Monotonic now() const { return deps_.clock->monotonic(); }
  Duration active_time() const { return now() - start_; }
  bool is_focus() const { return is_focus_media(media_id_, budget_.budget_focus()); }
  PaceMode pace_mode(bool focus) const {
    return stream_pace_mode(budget_.budget_level(), budget_.energy_saver_on(), focus,
                            request_.wanted);
  }
  static WorkerError initialization(const records::media::Failed& f) {
    return worker_error::Initialization{f.code, f.message};
  }

  // The hint is optional, so a failure never ends the stream. An exception leaves `hint` empty and
  // an error result fills it; both are logged and become nullopt, while a successful read without
  // a hint returns nullopt silently.
  asio::awaitable<std::optional<std::string>> read_hint() {
    std::optional<Result<std::optional<std::string>, std::string>> hint;
    std::string failure;
    try {
      auto read = deps_.read_hint(s_.storage, job_.file_id);
      hint.emplace(co_await std::move(read));
    } catch (...) {
      failure = "blocking task failed: " + runtime::describe_current_exception();
    }
    if (hint && hint->ok()) co_return std::move(**hint);
    if (hint) failure = hint->error();
    std::cerr << "asr: reading the names of file " << job_.file_id << " failed: " << failure
              << "\n";
    co_return std::nullopt;
  }

  asio::awaitable<Result<void, WorkerError>> refresh_request() {
    auto read = job_task([&storage = s_.storage, file = job_.file_id] {
      return jobs::request_of(storage, file);
    });
    CO_TRY(request_, co_await std::move(read));
    co_return Result<void, WorkerError>{};
  }

  // The job goes back to the queue; the outcome names the next chunk.
  asio::awaitable<Result<std::optional<MediaTaskOutcome>, WorkerError>> give_back() {
    // Job times are wall-clock milliseconds from the storage engine's clock; now() is monotonic
    // and serves only pacing and active time.
    const int64_t at = jobs::unix_time_ms(*s_.storage.engine().clock);
    // The job is captured by reference, which holds because this coroutine awaits the task before
    // going on.
    auto requeue = job_task([&storage = s_.storage, &job = job_, at] {
      return jobs::requeue_job(storage, job, at);
    });
    CO_TRY(co_await std::move(requeue));
    co_return std::optional<MediaTaskOutcome>{MediaTaskOutcome{expected_, true}};
  }

  bool held_by_foreground(bool focus) {
    return !focus && budget_.foreground_active() && budget_.low_memory_mode();
  }

  asio::awaitable<Result<bool, WorkerError>> urgent_work(bool focus) {
    auto check = urgent_media_work_waiting(s_, job_, focus, request_.in_focus,
                                           budget_.budget_focus());
    co_return co_await std::move(check);
  }

  // Yield test A: during a pacing wait, after a budget change.
  asio::awaitable<Result<bool, WorkerError>> yields_while_waiting(bool focus) {
    // The tests on state already in memory come first, so the urgent-work query runs only when
    // they have not decided.
    if (!request_.active || held_by_foreground(focus)) co_return true;
    auto urgent = urgent_work(focus);
    co_return co_await std::move(urgent);
  }

  // Yield test B: after a committed chunk.
  asio::awaitable<Result<bool, WorkerError>> yields_after_chunk(bool focus) {
    if (held_by_foreground(focus)) co_return true;
    auto urgent = urgent_work(focus);
    CO_TRY(bool waiting, co_await std::move(urgent));
    if (waiting || !request_.active) co_return true;
    const Duration active = active_time();
    if (budget_.energy_saver_on() && active >= kPowerSavingRunLimit) co_return true;
    // Without a run limit the stream is not given back for its running time, except by the power
    // saving test above.
    co_return s_.limits.run_limit && active >= *s_.limits.run_limit;
  }

  // Worked out afresh on each turn of the wait, so a change of pace or focus takes effect at once.
  // On the processor, a next_allowed_ 400 ms ahead gives 400 ms in quiet pace and zero in any
  // other, and a time already past gives zero.
  Duration pause_now(PaceMode mode, bool focus) {
    if (on_gpu_) return budget_.long_pause_remaining(mode, focus);
    if (mode != PaceMode::Quiet) return Duration::zero();
    const Clock::Monotonic at = now();
    return next_allowed_ > at ? next_allowed_ - at : Duration::zero();
  }

  // Sleeps at most `pause`, or less when the budget changes first.
  asio::awaitable<Woken> sleep_or_budget_change(Duration pause) {
    auto executor = co_await asio::this_coro::executor;
    // Room for one event of each kind, so neither try_send is dropped when both arrive before the
    // receive.
    auto events = std::make_shared<WakeChannel>(executor, 2);
    auto& signal = budget_.budget_change_signal();
    std::optional<uint64_t> waiter =
        signal.async_wait([events] { events->try_send(std::error_code{}, BudgetChanged); });
    asio::co_spawn(executor, sleep_then_report(deps_.sleep, pause, events), asio::detached);
    // as_tuple delivers a channel error as a value instead of an exception; below, such an error
    // counts as the end of the sleep.
    auto next = events->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    auto [ec, first] = co_await std::move(next);
    bool ready[2] = {false, false};
    ready[ec ? Slept : first] = true;
    // Picks up the other event if it has arrived as well, without waiting for it.
    events->try_receive([&ready](std::error_code c, Woken more) {
      if (!c) ready[more] = true;
    });
    // A waiter that a notification already took counts as woken by it.
    if (waiter && !ready[BudgetChanged] && !signal.cancel(*waiter)) ready[BudgetChanged] = true;
    // With both ready a coin toss decides, so neither side always wins. If the change loses, this
    // turn skips the yield test, but the caller still recomputes the pause from the current
    // budget.
    if (ready[Slept] && ready[BudgetChanged]) co_return random_bit() ? Slept : BudgetChanged;
    co_return ready[Slept] ? Slept : BudgetChanged;
  }

  // The pacing wait; an outcome when the job was given back.
  asio::awaitable<Result<std::optional<MediaTaskOutcome>, WorkerError>> pacing_wait() {
    const Clock::Monotonic entered = now();
    for (;;) {
      bool focus = is_focus();
      const Duration pause = pause_now(pace_mode(focus), focus);
      if (pause <= Duration::zero()) {
        // Shifts the start by the time spent here: a wait entered at 10 s and left at 14 s moves
        // start_ 4 s later, so active_time() is the same as before the wait.
        start_ += now() - entered;
        co_return std::optional<MediaTaskOutcome>{};
      }
      // Capped so that the lease is looked after during long pauses: with a 20 s heartbeat, a 50 s
      // pause is slept as about 20, 20 and 10 s.
      auto step = sleep_or_budget_change(std::min<Duration>(pause, s_.limits.heartbeat));
      const Woken woken = co_await std::move(step);
      if (woken == BudgetChanged) {
        // Focus may have moved during the sleep, and the yield test also needs the current
        // request, so both are read again before it.
        focus = is_focus();
        auto request = refresh_request();
        CO_TRY(co_await std::move(request));
        auto test = yields_while_waiting(focus);
        CO_TRY(bool yield, co_await std::move(test));
        if (yield) {
          auto back = give_back();
          co_return co_await std::move(back);
        }
      }
      // Reached after a plain sleep and after a budget change that did not lead to a yield.
      auto beat = heartbeat_if_due(s_, job_);
      CO_TRY(co_await std::move(beat));
    }
  }

  // One NextChunk and its reply; an outcome when the stream ended or the job
  // was given back.
  asio::awaitable<Result<std::optional<MediaTaskOutcome>, WorkerError>> request_chunk() {
    const bool focus = is_focus();
    const PaceMode mode = pace_mode(focus);
    const ChunkThreadQuery q = chunk_thread_query(focus, on_gpu_, slow_);
    // Below the resume point the worker is asked to pass over the chunk, and the reply must then
    // be Skipped.
    media_request::NextChunk next{expected_, expected_ < committed_,
                                  budget_.worker_thread_count(mode, q.share, q.serial, q.wide),
                                  stream_parallel(mode, on_gpu_)};
    auto call = send_media_request(s_, job_, next);
    CO_TRY(records::MediaResponse reply, co_await std::move(call));
    if (auto* chunk = std::get_if<records::media::Chunk>(&reply)) {
      // The last test catches a Chunk sent in answer to a skip request, which would otherwise be
      // committed a second time.
      if (chunk->task_id != job_.job_id || chunk->result.index != expected_ ||
          chunk->result.index < committed_)
        co_return Err{sequence_error()};
      auto commit = commit_chunk(std::move(chunk->result));
      co_return co_await std::move(commit);
    }
    if (const auto* skipped = std::get_if<records::media::Skipped>(&reply)) {
      // The mirror case: a Skipped at or above the resume point would leave a gap in the stored
      // chunks.
      if (skipped->task_id != job_.job_id || skipped->index != expected_ ||
          skipped->index >= committed_)
        co_return Err{sequence_error()};
      // A skipped chunk writes nothing, sends no progress notice and leaves the pacing state
      // alone.
      ++expected_;
      co_return std::optional<MediaTaskOutcome>{};
    }
    if (const auto* eof = std::get_if<records::media::Eof>(&reply)) {
      // After chunks 0 to 4, expected_ is 5 and only an Eof counting 5 passes. If 7 chunks were
      // committed earlier, even that is refused, because the stream is now shorter than what is
      // stored.
      if (eof->task_id != job_.job_id || eof->chunks != expected_ || eof->chunks < committed_)
        co_return Err{sequence_error()};
      auto finish = finish_stream(eof->chunks);
      co_return co_await std::move(finish);
    }
    if (const auto* failed = std::get_if<records::media::Failed>(&reply))
      co_return Err{initialization(*failed)};
    co_return Err{sequence_error()};
  }

  asio::awaitable<Result<std::optional<MediaTaskOutcome>, WorkerError>> commit_chunk(
      records::ChunkResult chunk) {
    // Comes before the write, so a failed check leaves the chunk uncommitted.
    auto stamp = check_scanned_stamp(job_);
    CO_TRY(co_await std::move(stamp));
    // These values are read before the chunk is moved into the task. A chunk from 3000 to 8000 ms
    // has 5000 ms of audio; an end before the start gives 0 instead of wrapping.
    const uint64_t audio_ms = chunk.end_ms >= chunk.start_ms ? chunk.end_ms - chunk.start_ms : 0;
    const uint64_t recognition_ms = chunk.elapsed_ms;
    last_final_ = chunk.is_last;
    const int64_t at = jobs::unix_time_ms(*s_.storage.engine().clock);
    auto write = job_task([&storage = s_.storage, &job = job_, &processor = processor_,
                           rules = deps_.rules, at, chunk = std::move(chunk)]() mutable {
      return jobs::commit_chunk(storage, job, processor, at, std::move(chunk), *rules);
    });
    CO_TRY(co_await std::move(write));
    // Advances only after the commit succeeded, so the progress notice and a give-back never count
    // an unwritten chunk.
    ++expected_;
    if (s_.progress) s_.progress->send(MediaProgressNotice{job_.job_id, expected_, false});

    const bool focus = is_focus();
    // Never set on a GPU. It affects the background pause below and the thread query of the next
    // request.
    slow_ = !on_gpu_ && chunk_was_slow(recognition_ms, audio_ms);
    const PaceMode mode = pace_mode(focus);
    // Durations here are int64 nanoseconds, so converting multiplies the milliseconds by
    // 1,000,000. The cap of 9,223,372,036,854 ms keeps that product from overflowing.
    const Duration recognition = std::chrono::milliseconds(
        std::min<uint64_t>(recognition_ms, static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 1'000'000)));
    // On a GPU the cost is charged to the budget, which pause_now later asks for the remaining
    // pause; on the processor the pause is kept in this stream as a point in time.
    if (on_gpu_) {
      budget_.charge_background_work(mode, focus, recognition);
    } else {
      next_allowed_ = now() + budget_.background_pause(mode, focus, recognition, slow_);
    }
    auto request = refresh_request();
    CO_TRY(co_await std::move(request));
    // Focus is read once more, since the request refresh suspended the coroutine after the earlier
    // read.
    auto test = yields_after_chunk(is_focus());
    CO_TRY(bool yield, co_await std::move(test));
    if (!yield) co_return std::optional<MediaTaskOutcome>{};
    auto back = give_back();
    co_return co_await std::move(back);
  }

  asio::awaitable<Result<std::optional<MediaTaskOutcome>, WorkerError>> finish_stream(
      uint64_t chunks) {
    // The same check as before a commit: if it fails, the job is not marked finished.
    auto stamp = check_scanned_stamp(job_);
    CO_TRY(co_await std::move(stamp));
    const int64_t at = jobs::unix_time_ms(*s_.storage.engine().clock);
    auto finish = job_task([&storage = s_.storage, &job = job_, chunks, at] {
      return jobs::finish_audio_job(storage, job, static_cast<int64_t>(chunks), at);
    });
    CO_TRY(co_await std::move(finish));
    co_return std::optional<MediaTaskOutcome>{MediaTaskOutcome{chunks, false}};
  }

  // The references are borrowed: supervisor, job, processor and deps must outlive the stream, and
  // the budget that deps points to must as well.
  MediaSupervisor& s_;
  jobs::JobLease& job_;
  const records::ProcessorInfo& processor_;
  const MediaClientDeps& deps_;
  resources_budget::ResourceBudget& budget_;
  // Not the fixed start of the task: pacing_wait moves it forward.
  Clock::Monotonic start_;
  std::optional<int64_t> media_id_;
  uint64_t committed_ = 0;
  uint64_t expected_ = 0;
  bool on_gpu_ = false;
  bool slow_ = false;
  bool last_final_ = false;
  jobs::SubtitleRequest request_{};
  // Earliest time of the next request in quiet pace; consulted on the processor only.
  Clock::Monotonic next_allowed_{};
};

}  // namespace

asio::awaitable<Outcome> run_audio_stream(MediaSupervisor& supervisor, jobs::JobLease& job,
                                          std::vector<uint8_t> path,
                                          const records::ProcessorInfo& processor,
                                          Clock::Monotonic start, std::optional<int64_t> media_id,
                                          const MediaClientDeps& deps) {
  // The stream lives in this coroutine's frame, so the `this` used by run() stays valid until the
  // awaited run has ended.
  AudioStream stream(supervisor, job, processor, start, media_id, deps);
  auto run = stream.run(std::move(path));
  co_return co_await std::move(run);
}

}  // namespace corvale::worker
