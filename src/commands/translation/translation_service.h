// The translation service as its commands see it: the managed objects they
// receive, and the rules the settings, status and pack commands share (the
// settings read, the model revision, whether the server is ready, whether
// translation is active).
//
// Managed objects, found by type:
//   corvale::translation::TranslationPack    the translation pack and the
//                                            located language-model server
//   corvale::translation::AsrPack            the speech-recognition pack
//   corvale::translation::stage::TranslationState  the stage's runtime
//                                            record (last error, restart
//                                            request, worker status);
//                                            optional: without it no
//                                            stage runs, so there is no
//                                            error to report and no engine
//                                            to stop
//
//   CO_TRY(ServiceObjects objects, service_objects(request));
//   auto read = read_service_settings(storage, kSetTranslationRead);
//   TranslationSettings s = TRY(co_await std::move(read));
//   std::string rev = service_model_revision(*objects.service);
#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/command_request.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "translation/mod/translation_settings.h"
#include "translation/pack/model_packs.h"
#include "translation/stage/stage_runtime.h"

namespace corvale::commands::translation {

namespace codes {
inline constexpr ErrorCode INVALID_TARGET{"INVALID_TARGET"};
inline constexpr ErrorCode PACK_BUSY{"PACK_BUSY"};
inline constexpr ErrorCode PACK_IN_USE{"PACK_IN_USE"};
}  // namespace codes

inline constexpr std::string_view kTranslationEnabledKey = "translation.enabled";
inline constexpr std::string_view kTranslationTargetsKey = "translation.targets";

// The lease labels of the settings read, one per caller.
inline constexpr storage::ReadLabel kSetTranslationRead =
    "corvale::commands::translation::set_translation::{{closure}}::{{closure}}";
inline constexpr storage::ReadLabel kTranslationStatusRead =
    "corvale::commands::translation::translation_status::{{closure}}::{{closure}}";
inline constexpr storage::ReadLabel kAfterInstallRead =
    "corvale::commands::translation::after_install::{{closure}}::{{closure}}";

struct ServiceObjects {
  std::shared_ptr<corvale::translation::TranslationPack> service;
  std::shared_ptr<corvale::translation::AsrPack> asr;
  std::shared_ptr<corvale::translation::stage::TranslationState> stage;  // may be null
};

// The managed objects of `request`; the error names the missing pack.
Result<ServiceObjects, CommandError> service_objects(const CommandRequest& request);

// load_translation_settings on one read lease taken under `label`. A lease
// that cannot be had is that storage error; a task that fails is the
// storage error "blocking task failed: <what>".
asio::awaitable<Result<corvale::translation::TranslationSettings, storage::StorageError>>
read_service_settings(storage::Storage storage, storage::ReadLabel label);

// The model revision of the configuration in force: the translation pack's
// revision, "+", "prompt2".
std::string service_model_revision(const corvale::translation::TranslationPack& service);

// Whether `path` names an existing regular file (links followed: a link to
// a file counts, a folder or a dangling link does not): the stage's own
// rule, so that the status and the stage agree.
bool runtime_ready(const std::optional<std::string>& path);

// Translation runs only when it is enabled, its pack is installed and the
// server is ready.
bool translation_active(bool enabled, const corvale::translation::TranslationPack& service);

// The stage's last error; none without a stage.
std::optional<std::string> stage_last_error(const ServiceObjects& objects);

// Tells the stage its configuration or wanted jobs changed: raises the
// resync request, then wakes it.
void wake_translation_stage();

}  // namespace corvale::commands::translation
