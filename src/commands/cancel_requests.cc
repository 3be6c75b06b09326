#include "commands/cancel_requests.h"

#include <utility>

#include "translation/requests/cancel_pass.h"

namespace corvale::commands::translation {

asio::awaitable<Result<uint64_t, CommandError>> cancel_subtitle_requests(
    DesktopState state, requests::PrepareScope scope, SubtitleSteps steps) {
  auto call = requests::cancel_subtitle_requests(state.storage, std::move(scope), std::move(steps));
  auto withdrawn = co_await std::move(call);
  if (!withdrawn) co_return Err{request_command_error(std::move(withdrawn).error())};
  co_return *withdrawn;
}

}  // namespace corvale::commands::translation
