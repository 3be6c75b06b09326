#include "translation/stage/wake_wait.h"

#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>

namespace corvale::translation::stage {

asio::awaitable<bool> await_translation_wake(std::shared_ptr<WakeSignal> wake,
                                             std::chrono::milliseconds limit, ScheduleFn schedule) {
  auto executor = co_await asio::this_coro::executor;
  // The initiation and the operation are named locals: g++ 12 destroys a
  // lambda temporary of a co_await expression twice, and this one holds a
  // reference to the process-wide wake signal.
  auto initiation = [wake = std::move(wake), limit, schedule = std::move(schedule),
                     executor](auto handler) {
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    auto work = asio::make_work_guard(executor);
    wait_translation_wake(wake, limit, schedule, [shared, work](bool woken) mutable {
      asio::post(work.get_executor(), [shared, woken]() mutable { std::move(*shared)(woken); });
    });
  };
  auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
      std::move(initiation), asio::use_awaitable);
  co_return co_await std::move(operation);
}

}  // namespace corvale::translation::stage
