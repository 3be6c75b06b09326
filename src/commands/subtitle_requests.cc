#include "commands/subtitle_requests.h"

#include <utility>

#include "translation/requests/request_pass.h"

namespace corvale::commands::translation {

asio::awaitable<Result<uint64_t, CommandError>> request_subtitles(DesktopState state,
                                                                  requests::PrepareScope scope,
                                                                  SubtitleSteps steps) {
  auto call = requests::request_subtitles(state.storage, std::move(scope), std::move(steps));
  auto changed = co_await std::move(call);
  if (!changed) co_return Err{request_command_error(std::move(changed).error())};
  co_return *changed;
}

}  // namespace corvale::commands::translation
