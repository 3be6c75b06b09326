#include "commands/semantic/semantic_commands.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_args.h"
#include "commands/command_errors.h"
#include "commands/desktop_state.h"
#include "commands/semantic/semantic_errors.h"
#include "json/arrays.h"
#include "json/json.h"
#include "semantic_service/search/search.h"
#include "semantic_service/service_cell.h"
#include "storage/awaited.h"

namespace corvale::commands {
namespace {

namespace ss = semantic_service;

struct SemanticSearchArgs {
  std::string query;
};
CORVALE_JSON_RECORD(SemanticSearchArgs, "SemanticSearchArgs", CORVALE_FIELD(query));

struct SceneSearchArgs {
  std::string query;
  std::optional<std::uint32_t> limit;
};
CORVALE_JSON_RECORD(SceneSearchArgs, "SceneSearchArgs", CORVALE_FIELD(query), CORVALE_FIELD(limit));

constexpr std::uint32_t kDefaultSceneLimit = 100;
constexpr std::uint32_t kMaxSceneLimit = 300;


// The service of the cell; while there is none, the loading answer, or the
// missing answer once the service found no usable model pack.
// Set-up keeps the cell among the desktop state's service objects; a cell
// handed to the call directly serves where no desktop state is managed.
Result<std::shared_ptr<worker::SemanticService>, CommandError> loaded_service(
    const CommandRequest& request) {
  std::shared_ptr<ss::SemanticServiceCell> cell;
  if (request.context.objects) {
    if (auto state = request.context.objects->find<DesktopState>(); state && state->services)
      cell = state->services->find<ss::SemanticServiceCell>();
    if (!cell) cell = request.context.objects->find<ss::SemanticServiceCell>();
  }
  std::shared_ptr<worker::SemanticService> service = cell ? cell->get() : nullptr;
  if (!service)
    return Err{CommandError{cell && cell->missing() ? codes::SEARCH_MODEL_MISSING
                                                    : codes::SEARCH_MODEL_LOADING,
                            {}}};
  return service;
}

asio::awaitable<CommandResult> semantic_search_command(CommandRequest& request) {
  CO_TRY(SemanticSearchArgs args, decode_args<SemanticSearchArgs>(request));
  CO_TRY(std::shared_ptr<worker::SemanticService> service, loaded_service(request));
  auto searching = ss::search(*service, std::move(args.query));
  auto ids = co_await std::move(searching);
  if (!ids.ok()) co_return Err{search_command_error(std::move(ids).error())};
  co_return raw_json_answer(json::int_array(*ids));
}

asio::awaitable<CommandResult> scene_search_command(CommandRequest& request) {
  CO_TRY(SceneSearchArgs args, decode_args<SceneSearchArgs>(request));
  CO_TRY(std::shared_ptr<worker::SemanticService> service, loaded_service(request));
  const std::uint32_t limit =
      std::max<std::uint32_t>(1, std::min(args.limit.value_or(kDefaultSceneLimit), kMaxSceneLimit));
  auto searching = ss::search(*service, std::move(args.query));
  auto found = co_await std::move(searching);
  if (!found.ok()) co_return Err{search_command_error(std::move(found).error())};
  std::vector<std::int64_t> ids = std::move(found).value();
  if (ids.size() > limit) ids.resize(limit);
  if (ids.empty()) co_return raw_json_answer("[]");

  auto reading = storage::catalogue_task(
      service->storage, [list = json::int_array(ids)](const std::shared_ptr<storage::ReadPool>& pool) {
        return ss::scene_search(pool, list);
      });
  auto rows = co_await std::move(reading);
  if (!rows.ok()) co_return Err{storage_command_error(std::move(rows).error(), std::nullopt)};
  co_return json_answer(*rows);
}

}  // namespace

void register_semantic_commands(CommandRegistry& registry) {
  registry.add_task("semantic_search", &semantic_search_command);
  registry.add_task("scene_search", &scene_search_command);
}

}  // namespace corvale::commands
