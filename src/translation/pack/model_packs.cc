/*
 * Builds the translation pack and the speech-recognition pack under one models folder, each a
 * shared object around its own PackHandle. prepare_model_packs drives the rest: it makes the
 * translation pack first, because the clean-up steps after it work on that pack's handle, and the
 * speech-recognition pack last. Both packs are given the same event sender and storage.
 */
#include "translation/pack/model_packs.h"

#include <utility>

#include "translation/engine/translation_server.h"
#include "translation/pack/pack_removal.h"

namespace corvale::translation {

std::filesystem::path models_folder(const std::filesystem::path& data_dir) {
  return data_dir / kModelsFolderName;
}

std::shared_ptr<TranslationPack> new_translation_pack(
    std::filesystem::path root, records::PackSpec spec, storage::Storage storage,
    PackEventSender events, std::filesystem::path own_executable,
    std::optional<std::string> server_path, const PackTiming& timing) {
  // events goes to the emitter as it stands, not moved, because the field .events below still
  // needs it.
  auto out = std::make_shared<TranslationPack>(TranslationPack{
      .own_executable = std::move(own_executable),
      .server_path = std::move(server_path),
      .pack = make_pack_handle(std::move(root), std::move(spec),
                               translation_pack_progress_emitter(events), timing.clock,
                               timing.sleep),
      .storage = std::move(storage),
      .events = events,
  });
  return out;
}

std::shared_ptr<AsrPack> new_asr_pack(std::filesystem::path root, records::PackSpec spec,
                                      storage::Storage storage, PackEventSender events,
                                      const PackTiming& timing) {
  return std::make_shared<AsrPack>(
      make_pack_handle(std::move(root), std::move(spec),
                       asr_pack_progress_emitter(std::move(events)), timing.clock, timing.sleep),
      std::move(storage));
}

ModelPacks prepare_model_packs(const std::filesystem::path& models, ModelPackInputs inputs) {
  ModelPacks out;
  out.translation = new_translation_pack(models / kTranslationPackRoot,
                                         std::move(inputs.translation_spec), inputs.storage,
                                         inputs.events, std::move(inputs.own_executable),
                                         std::move(inputs.server_path), inputs.timing);
  kill_stale_translation_server(pack_folder(*out.translation->pack).string());
  (void)remove_superseded_packs(*out.translation->pack);
  // This is the last use of inputs.events, so it may be moved here; the translation pack above had
  // to take it unmoved.
  out.asr = new_asr_pack(models / kAsrPackRoot, std::move(inputs.asr_spec), inputs.storage,
                         std::move(inputs.events), inputs.timing);
  return out;
}

}  // namespace corvale::translation
