/*
 * Adapts the subtitle queue's cancellation to a callable over work ids, answering only success or
 * the queue's error.
 */
#include "commands/works/subtitle_withdrawal.h"

#include <utility>

#include "commands/cancel_requests.h"

namespace corvale::commands {

namespace requests = ::corvale::translation::requests;

CancelSubtitleRequests subtitle_withdrawal(translation::SubtitleSteps steps) {
  // The coroutine reads `steps` from the closure, not from its own frame, so the callable must
  // outlive the awaited call.
  return [steps = std::move(steps)](
             DesktopState state,
             std::vector<int64_t> work_ids) -> asio::awaitable<Result<void, CommandError>> {
    if (work_ids.empty()) co_return Result<void, CommandError>{};
    requests::PrepareScope scope;
    scope.work_ids = std::move(work_ids);
    auto call = translation::cancel_subtitle_requests(std::move(state), std::move(scope), steps);
    auto withdrawn = co_await std::move(call);
    if (!withdrawn) co_return Err{std::move(withdrawn).error()};
    co_return Result<void, CommandError>{};
  };
}

}  // namespace corvale::commands
