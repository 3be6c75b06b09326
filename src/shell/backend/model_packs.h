// The two model packs under <data>/models, managed for the translation
// service commands, with what shares them: their progress goes to the
// interface as "translation-pack" and "asr-pack"; the translation stage's
// state shares the translation pack's handle and the language-model server
// of the native tool folder (none when it is not there: translation then
// never counts as active); the transcript listing and export prefer the
// machine translations of the installed pack's revision.
//
//   ManagedPacks packs = manage_model_packs(*objects, storage, env, sink);
//   // packs.asr for the analysis stages, packs.translation for the translate stage
#pragma once  // Map: docs/architecture.md#shell

#include <memory>

#include "commands/command_request.h"
#include "commands/interface_events.h"
#include "shell/setup.h"
#include "storage/storage.h"
#include "translation/pack/model_packs.h"
#include "translation/stage/stage_runtime.h"

namespace corvale::shell {

// What the background services take: the speech-recognition pack and the
// translation stage's state.
struct ManagedPacks {
  std::shared_ptr<translation::AsrPack> asr;
  std::shared_ptr<translation::stage::TranslationState> translation;
};

// Registers the packs, the stage's state and the machine-translation
// revision with `objects`.
ManagedPacks manage_model_packs(commands::ManagedObjects& objects, const storage::Storage& storage,
                                const SetupEnvironment& env,
                                std::shared_ptr<commands::EventSink> sink);

}  // namespace corvale::shell
