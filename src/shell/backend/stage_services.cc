/*
 * Wraps each stage starter in a background service that, when run, builds a fresh stage host from
 * the slot and the context and passes it to the starter. The semantic service travels inside the
 * host as a callback, so it starts only when that callback is invoked.
 */
#include "shell/backend/stage_services.h"

#include <string>
#include <utility>

#include "commands/analysis/analysis_report.h"
#include "semantic_service/service_cell.h"
#include "services/semantic/service_task.h"
#include "services/stage_list/stage_list.h"

namespace corvale::shell {

namespace {

Result<void, Error> start_semantic_service(const std::shared_ptr<commands::DesktopState>& state,
                                           const ServiceContext& context) {
  auto cell = std::make_shared<semantic_service::SemanticServiceCell>();
  // The cell is managed before the service task is spawned, so it is already registered when the
  // task begins; this function's own reference is moved into the host afterwards.
  state->services->manage(cell);
  services::semantic::spawn_semantic_service(
      commands::semantic_service_host(*state, std::move(cell)), context.semantic_config,
      context.vectors_dir);
  return {};
}

Result<services::StageHost, Error> stage_host(StateSlot& slot, const ServiceContext& context) {
  std::shared_ptr<commands::DesktopState> state = slot.read(&StateSlot::state);
  if (!state) return Err{Error{"the desktop state is not set up"}};
  return services::StageHost{
      .storage = state->storage,
      .analysis = commands::analysis_context(*state),
      .models_manifest = context.models_manifest,
      .asr_pack = slot.read(&StateSlot::asr_pack),
      .own_executable = context.env.own_executable,
      .preview_cache_dir = state->preview_cache_dir,
      .library_progress = *state,
      .translation = slot.read(&StateSlot::translation),
      .start_semantic = [state, &context] { return start_semantic_service(state, context); }};
}

}  // namespace

std::vector<BackgroundService> stage_services(const std::shared_ptr<StateSlot>& slot) {
  std::vector<BackgroundService> list;
  for (const services::StageStarter& stage : services::stage_starters())
    list.push_back({std::string(stage.name),
                        [slot, start = stage.start](const ServiceContext& context) {
                          // The slot is read when the service starts, not when the list is made,
                          // so the list may be built before the factory fills the slot.
                          auto host = stage_host(*slot, context);
                          if (!host.ok()) return Result<void, Error>{Err{std::move(host).error()}};
                          return start(*host);
                        }});
  return list;
}

}  // namespace corvale::shell
