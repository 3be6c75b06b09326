#include "worker/media_supervisor/media_channel.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "base/clock.h"
#include "jobs/lease/job_time.h"
#include "jobs/lease/lease_upkeep.h"
#include "runtime/blocking.h"
#include "runtime/runtime.h"
#include "worker/media_supervisor/job_task.h"
#include "worker/protocol/frame.h"
#include "worker/supervisor/attempt_upkeep.h"

namespace corvale::worker {
namespace {

using Reply = Result<records::MediaResponse, WorkerError>;
using SteadyTime = Clock::Monotonic;

int64_t now_ms(const MediaSupervisor& s) { return jobs::unix_time_ms(*s.storage.engine().clock); }

// One lease renewal on a blocking task.
asio::awaitable<Result<void, WorkerError>> renew(MediaSupervisor& s, jobs::JobLease& job) {
  const int64_t now = now_ms(s);
  const int64_t lease_ms = whole_ms(s.limits.lease);
  // A named task: GCC 12 destroys lambda temporaries of a co_await
  // expression twice.
  auto task = [&storage = s.storage, &job, now, lease_ms] {
    return jobs::heartbeat_job(storage, job, now, lease_ms);
  };
  auto renewed = job_task(std::move(task));
  co_return co_await std::move(renewed);
}

// Reads one reply frame and parses it.
asio::awaitable<Reply> read_reply(PipeStream& output) {
  auto frame = co_await read_frame_body(output);
  if (!frame.ok()) co_return Err{std::move(frame).error()};
  if (!*frame) co_return Err{exited_error(std::string(kMediaPipeClosed))};
  auto reply = records::parse_media_response(**frame);
  if (!reply.ok()) co_return Err{json_error(std::move(reply).error())};
  co_return std::move(*reply);
}

// Gives the call's wish to stop to the exchange (thread-safe).
using StopChannel = asio::experimental::concurrent_channel<void(std::error_code, bool)>;

asio::awaitable<std::optional<Reply>> read_reply_or_none(PipeStream& output) {
  co_return co_await read_reply(output);
}

// Writes the request and reads the reply, unless the call stops it first:
// the read is raced, inside this task, against the stop message, so that a
// stop cancels the read wherever it is and a reply arriving later is never
// read.
asio::awaitable<std::optional<Reply>> exchange(PipeStream& input, PipeStream& output,
                                               std::string body,
                                               std::shared_ptr<StopChannel> stop) {
  using namespace asio::experimental::awaitable_operators;
  auto written = co_await write_frame_body(input, std::move(body));
  if (!written.ok()) co_return Reply{Err{std::move(written).error()}};
  auto read = read_reply_or_none(output);
  auto stopped = stop->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  auto either = std::move(read) || std::move(stopped);
  auto first = co_await std::move(either);
  if (first.index() == 0) co_return std::get<0>(std::move(first));
  co_return Reply{Err{pipe_error(IoError{IoErrorKind::Other, {}, "request abandoned"})}};
}

unsigned random_start() {
  thread_local std::minstd_rand engine{std::random_device{}()};
  return static_cast<unsigned>(engine() % 3);
}

// What wakes the call: the exchange's reply, a heartbeat tick or the
// deadline. Every event goes through one thread-safe channel, so that none
// is lost to another and the call examines them itself.
struct Event {
  enum Kind { Reply, Tick, Deadline } kind = Tick;
  std::optional<corvale::worker::Reply> reply;
};
using EventChannel = asio::experimental::concurrent_channel<void(std::error_code, Event)>;
inline constexpr size_t kEventCapacity = 64;

// Sends a tick every `heartbeat` and the deadline once, until `stopped`,
// by the supervisor's clock. It holds nothing of the call but the channel
// (and its own share of the clock), so it may end after it.
asio::awaitable<void> run_timers(std::shared_ptr<EventChannel> events,
                                 std::shared_ptr<std::atomic<bool>> stopped,
                                 std::shared_ptr<const Clock> clock, SupervisorDuration heartbeat,
                                 SteadyTime deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  SteadyTime next_tick = clock->monotonic() + heartbeat;
  while (!stopped->load()) {
    co_await wait_until(timer, *clock, std::min(next_tick, deadline));
    if (stopped->load()) break;
    const SteadyTime now = clock->monotonic();
    if (now >= deadline) {
      events->try_send(std::error_code{}, Event{Event::Deadline, std::nullopt});
      break;
    }
    if (now >= next_tick) {
      events->try_send(std::error_code{}, Event{Event::Tick, std::nullopt});
      next_tick = std::max(next_tick + heartbeat, now);
    }
  }
}

// The call itself: the exchange and the timers run as tasks of their own on
// the same executor and report through the channel.
asio::awaitable<Reply> run_exchange(MediaSupervisor& s, jobs::JobLease& job, std::string body) {
  auto executor = co_await asio::this_coro::executor;
  WorkerChild& worker = *s.worker;
  auto events = std::make_shared<EventChannel>(executor, kEventCapacity);
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  auto stop = std::make_shared<StopChannel>(executor, 1);
  auto task = exchange(worker.input(), worker.output(), std::move(body), stop);
  asio::co_spawn(executor, std::move(task), [events](std::exception_ptr e, std::optional<Reply> r) {
    if (e || !r) {
      std::string text = "exchange failed";
      try {
        if (e) std::rethrow_exception(e);
      } catch (...) {
        text = runtime::describe_current_exception();
      }
      r.emplace(Err{pipe_error(IoError{IoErrorKind::Other, {}, text})});
    }
    events->try_send(std::error_code{}, Event{Event::Reply, std::move(r)});
  });
  const SteadyTime deadline = s.clock->monotonic() + s.limits.request_deadline;
  auto timers = run_timers(events, stopped, s.clock, s.limits.heartbeat, deadline);
  asio::co_spawn(executor, std::move(timers), asio::detached);

  std::optional<Reply> result;
  std::optional<WorkerError> failure;
  while (!failure) {
    // Wait for one event (unless a reply already waits its turn), then take
    // every other one already there.
    bool ready[3] = {result.has_value(), false, false};
    std::optional<Event> first;
    if (!result) {
      auto next = events->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
      auto [ec, e] = co_await std::move(next);
      if (ec) {
        failure = pipe_error(io_error(ec));
        break;
      }
      first = std::move(e);
    }
    for (std::optional<Event> e = std::move(first); e;) {
      ready[e->kind] = true;
      if (e->kind == Event::Reply) result = std::move(e->reply);
      e.reset();
      events->try_receive([&e](std::error_code c, Event more) {
        if (!c) e = std::move(more);
      });
    }
    const unsigned start = random_start();
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned event = (start + k) % 3;
      if (!ready[event]) continue;
      if (event == Event::Reply) {
        stopped->store(true);
        co_return std::move(*result);
      }
      if (event == Event::Tick) {
        auto renewed = co_await renew(s, job);
        if (!renewed.ok()) failure = std::move(renewed).error();
      } else {
        failure = worker_error::Timeout{};
      }
      break;
    }
  }
  // Give up the exchange: it cancels its read (or never starts it), and the
  // call waits until it has ended, so that nothing uses the pipes for this
  // call afterwards.
  stopped->store(true);
  if (!result) {
    stop->try_send(std::error_code{}, true);
    for (bool ended = false; !ended;) {
      auto next = events->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
      auto [ec, e] = co_await std::move(next);
      ended = ec || e.kind == Event::Reply;
    }
  }
  co_return Err{std::move(*failure)};
}

}  // namespace

asio::awaitable<Result<void, WorkerError>> heartbeat_if_due(MediaSupervisor& s,
                                                            jobs::JobLease& job) {
  const int64_t now = now_ms(s);
  const int64_t set_at = job.lease_until_ms - whole_ms(s.limits.lease);
  if (now < set_at + whole_ms(s.limits.heartbeat)) co_return Result<void, WorkerError>{};
  co_return co_await renew(s, job);
}

asio::awaitable<Reply> send_media_request(MediaSupervisor& s, jobs::JobLease& job,
                                          MediaRequest request) {
  auto due = co_await heartbeat_if_due(s, job);
  if (!due.ok()) co_return Err{std::move(due).error()};
  if (!s.worker) co_return Err{protocol_error(std::string(kChildNotStarted))};
  json::Writer w;
  if (auto written = write_media_request(w, request); !written.ok()) {
    s.processor.reset();
    co_return Err{json_error(std::move(written).error())};
  }
  auto call = run_exchange(s, job, w.take());
  Reply reply = co_await std::move(call);
  if (!reply.ok()) s.processor.reset();
  co_return reply;
}

}  // namespace corvale::worker
