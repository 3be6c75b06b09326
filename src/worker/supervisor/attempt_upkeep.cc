/*
 * Keeps a vision attempt's lease alive and watches for whatever must end its phase. deadline_after
 * turns durations into clock points, wait_until sleeps to one, and attempt_upkeep loops on the
 * earliest of three. Supervisor and lease are held by reference throughout, so both must outlive
 * the awaited coroutines.
 */
#include "worker/supervisor/attempt_upkeep.h"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <random>

#include "jobs/lease/job_time.h"
#include "jobs/lease/lease_upkeep.h"
#include "worker/supervisor/lease_call.h"

namespace corvale::worker {
namespace {

constexpr auto kThirtyYears = std::chrono::hours(24 * 365 * 30);

unsigned random_start(unsigned n) {
  // One engine per thread, so callers on different threads share no state; `n` must not be zero.
  thread_local std::minstd_rand engine{std::random_device{}()};
  return static_cast<unsigned>(engine() % n);
}

}  // namespace

SteadyTime deadline_after(const Clock& clock, SupervisorDuration d) {
  const SteadyTime now = clock.monotonic();
  const auto room = SteadyTime::max() - now;
  if (d < SupervisorDuration::zero()) return now;
  // Compares with the room left instead of adding first, since signed overflow in the sum would be
  // undefined. A sum landing exactly on SteadyTime::max() takes the far point too.
  if (std::chrono::duration_cast<SteadyTime::duration>(d) >= room) return now + kThirtyYears;
  return now + std::chrono::duration_cast<SteadyTime::duration>(d);
}

SteadyTime deadline_after(SupervisorDuration d) { return deadline_after(*system_clock(), d); }

asio::awaitable<std::error_code> wait_until(asio::steady_timer& timer, const Clock& clock,
                                            SteadyTime at) {
  // A timer wake alone proves nothing; the clock is read again. With `at` at 10 s and the clock at
  // 4 s the timer is set for 6 s; if the clock then reads 7 s, it is set again for 3 s. A point
  // already reached returns success without suspending.
  for (SteadyTime now = clock.monotonic(); now < at; now = clock.monotonic()) {
    timer.expires_after(at - now);
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec;
  }
  co_return std::error_code{};
}

asio::awaitable<Result<void, WorkerError>> renew_vision_lease(VisionSupervisor& s,
                                                              jobs::JobLease& job) {
  // Read before the task is queued, so heartbeat_job gets the time of the request, not the time a
  // blocking thread picks it up.
  const int64_t now = jobs::unix_time_ms(*s.storage.engine().clock);
  const int64_t lease_ms = whole_ms(s.config.lease);
  // A named task: GCC 12 destroys lambda temporaries of a co_await
  // expression twice.
  auto task = [&storage = s.storage, &job, now, lease_ms] {
    return jobs::heartbeat_job(storage, job, now, lease_ms);
  };
  auto call = lease_call(std::move(task));
  auto renewed = co_await std::move(call);
  if (!renewed.ok()) co_return Err{to_worker_error(std::move(renewed).error())};
  co_return Result<void, WorkerError>{};
}

asio::awaitable<WorkerError> attempt_upkeep(VisionSupervisor& s, jobs::JobLease& job,
                                            std::optional<SteadyTime> deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const std::shared_ptr<const Clock> clock = s.clock;
  SteadyTime next_beat = deadline_after(*clock, s.config.heartbeat);
  SteadyTime next_poll = deadline_after(*clock, s.pause_poll);
  const SteadyTime end = deadline.value_or(SteadyTime::max());
  for (;;) {
    const SteadyTime wake = std::min({next_beat, next_poll, end});
    const std::error_code ec = co_await wait_until(timer, *clock, wake);
    if (ec) co_return pipe_error(io_error(ec));  // cancelled: the result is not used
    const SteadyTime now = clock->monotonic();
    // Index 0 is the deadline, 1 the playback poll, 2 the heartbeat. With all three due, a start
    // of 2 renews the lease before Timeout is returned, while a start of 0 returns Timeout at
    // once.
    const bool due[3] = {now >= end, now >= next_poll, now >= next_beat};
    const unsigned start = random_start(3);
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned event = (start + k) % 3;
      if (!due[event]) continue;
      if (event == 0) co_return worker_error::Timeout{};
      if (event == 1) {
        next_poll = deadline_after(*clock, s.pause_poll);
        if (s.playback_active && s.playback_active()) co_return worker_error::PlaybackPriority{};
      } else {
        // Set before the renewal is awaited, so a slow renewal does not stretch the interval. A
        // deadline that passes meanwhile is seen on the next turn of the loop.
        next_beat = deadline_after(*clock, s.config.heartbeat);
        auto renewed = co_await renew_vision_lease(s, job);
        if (!renewed.ok()) co_return std::move(renewed).error();
      }
    }
  }
}

// Taking the clock by shared pointer lets the coroutine frame own it for the whole wait.
asio::awaitable<WorkerError> expire_at(std::shared_ptr<const Clock> clock, SteadyTime deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const std::error_code ec = co_await wait_until(timer, *clock, deadline);
  if (ec) co_return pipe_error(io_error(ec));
  co_return worker_error::Timeout{};
}

asio::awaitable<WorkerError> expire_at(SteadyTime deadline) {
  auto wait = expire_at(system_clock(), deadline);
  co_return co_await std::move(wait);
}

}  // namespace corvale::worker
