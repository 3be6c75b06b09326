/*
 * Gathers the managed objects and small rules that the translation commands share. Both packs are
 * required, whereas the stage may be absent, in which case no last error is reported. Whether
 * translation is active combines the enabled setting, the installed pack and the server program.
 */
#include "commands/translation/translation_service.h"

#include <utility>

#include "storage/awaited.h"
#include "translation/pack/pack_marker.h"
#include "translation/stage/config_digest.h"
#include "translation/stage/stage_signals.h"

namespace corvale::commands::translation {

namespace pack = corvale::translation;
namespace stage = corvale::translation::stage;

Result<ServiceObjects, CommandError> service_objects(const CommandRequest& request) {
  // Looked up first, so with both packs missing the error is the translation pack's.
  auto service = TRY(managed<pack::TranslationPack>(request, "service"));
  auto asr = TRY(managed<pack::AsrPack>(request, "asr"));
  ServiceObjects out{service, asr, nullptr};
  if (request.context.objects) out.stage = request.context.objects->find<stage::TranslationState>();
  return out;
}

asio::awaitable<Result<pack::TranslationSettings, storage::StorageError>> read_service_settings(
    storage::Storage storage, storage::ReadLabel label) {
  auto read = storage::read_on_lease(
      std::move(storage), label,
      [](sqlite3* db) -> Result<pack::TranslationSettings, storage::StorageError> {
        return pack::load_translation_settings(db);
      });
  co_return co_await std::move(read);
}

std::string service_model_revision(const pack::TranslationPack& service) {
  return stage::model_revision(service.pack->spec.revision);
}

bool runtime_ready(const std::optional<std::string>& path) {
  return stage::server_program_ready(path);
}

// The checks run left to right and stop at the first failure: a disabled setting returns without
// reading the installed pack or testing the server path.
bool translation_active(bool enabled, const pack::TranslationPack& service) {
  return enabled && pack::read_installed_pack(*service.pack) && runtime_ready(service.server_path);
}

std::optional<std::string> stage_last_error(const ServiceObjects& objects) {
  if (!objects.stage) return std::nullopt;
  return stage::last_translation_error(objects.stage->runtime);
}

void wake_translation_stage() {
  // The request is set before the notify, so a stage that wakes at once finds it.
  stage::translation_resync_requested().set();
  stage::translation_wake()->notify();
}

}  // namespace corvale::commands::translation
