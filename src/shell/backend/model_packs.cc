#include "shell/backend/model_packs.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "audio/pack/asr_pack_spec.h"
#include "commands/translation_revision.h"
#include "packs/builtin_spec.h"
#include "tools/native_tools.h"
#include "translation/engine/translation_server.h"

namespace corvale::shell {

namespace {

// The language-model server in the native tool folder; none when it is not
// there.
std::optional<std::string> locate_translation_server() {
  auto found = tools::resolve_native_tool(translation::kServerProgramName);
  if (!found.ok()) return std::nullopt;
  return std::move(found).value();
}

}  // namespace

ManagedPacks manage_model_packs(commands::ManagedObjects& objects, const storage::Storage& storage,
                                const SetupEnvironment& env,
                                std::shared_ptr<commands::EventSink> sink) {
  auto events = [sink](std::string_view name, std::string_view payload) {
    sink->emit(name, payload);
  };
  translation::ModelPackInputs inputs{
      .translation_spec = packs::builtin_translation_spec(),
      .asr_spec = audio::asr_pack_spec(),
      .storage = storage,
      .events = events,
      .own_executable = env.own_executable,
      .server_path = locate_translation_server(),
      .timing = {},
  };
  translation::ModelPacks packs =
      translation::prepare_model_packs(translation::models_folder(env.data_dir), std::move(inputs));
  auto stage = translation::stage::new_translation_state(*packs.translation, events);
  // The transcript listing and export prefer the machine translations of
  // the revision the translation stage writes now: the installed pack's
  // revision (transcript::current_machine_translation_revision adds the
  // prompt generation), so that one made before a pack or prompt change
  // gives way to a current one.
  auto revision = std::make_shared<commands::BuiltinTranslationRevision>();
  revision->revision = [pack = packs.translation->pack] { return pack->spec.revision; };
  objects.manage(std::move(revision));
  objects.manage(std::move(packs.translation));
  objects.manage(packs.asr);
  objects.manage(stage);
  return ManagedPacks{std::move(packs.asr), std::move(stage)};
}

}  // namespace corvale::shell
