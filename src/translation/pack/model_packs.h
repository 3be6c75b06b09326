// The desktop process's two model packs, made once at set-up and kept as
// managed state for the life of the process: the translation pack (folder
// "translation" under the models folder) and the speech-recognition pack
// (folder "asr"). Nothing is downloaded or verified at set-up; the
// translation pack's folder is rid of a stale language-model server and of
// the folders of superseded revisions.
//
//   ModelPacks packs = prepare_model_packs(models_folder(data_dir), inputs);
//   if (read_installed_pack(*packs.translation->pack)) ...
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "records/pack_spec.h"
#include "resources_budget/asr_epoch.h"
#include "storage/storage.h"
#include "translation/pack/pack_events.h"
#include "translation/pack/pack_handle.h"

namespace corvale::translation {

inline constexpr std::string_view kModelsFolderName = "models";
inline constexpr std::string_view kTranslationPackRoot = "translation";
inline constexpr std::string_view kAsrPackRoot = "asr";

// <data folder>/models.
std::filesystem::path models_folder(const std::filesystem::path& data_dir);

// The translation pack as the shell keeps it.
struct TranslationPack {
  std::filesystem::path own_executable;
  std::optional<std::string> server_path;  // the located llama-server, if any
  std::shared_ptr<PackHandle> pack;
  storage::Storage storage;
  PackEventSender events;
};

// The speech-recognition pack as the shell keeps it. `init_failure` is the
// mark the speech-recognition service sets when its engine cannot start;
// while it is set the service stays off.
struct AsrPack {
  AsrPack(std::shared_ptr<PackHandle> pack, storage::Storage storage)
      : pack(std::move(pack)), storage(std::move(storage)) {}
  // Whether the high-quality speech recognition is on (asr_enabled.h).
  asio::awaitable<bool> enabled() const;
  std::shared_ptr<PackHandle> pack;
  storage::Storage storage;
  resources_budget::AsrInitFailureMark init_failure;
};

// Clock and sleep of the handles (tests inject them; null/empty: the real ones).
struct PackTiming {
  std::shared_ptr<const Clock> clock;
  PackSleep sleep;
};

std::shared_ptr<TranslationPack> new_translation_pack(
    std::filesystem::path root, records::PackSpec spec, storage::Storage storage,
    PackEventSender events, std::filesystem::path own_executable,
    std::optional<std::string> server_path, const PackTiming& timing = {});

std::shared_ptr<AsrPack> new_asr_pack(std::filesystem::path root, records::PackSpec spec,
                                      storage::Storage storage, PackEventSender events,
                                      const PackTiming& timing = {});

struct ModelPackInputs {
  records::PackSpec translation_spec;
  records::PackSpec asr_spec;
  storage::Storage storage;
  PackEventSender events;
  std::filesystem::path own_executable;
  std::optional<std::string> server_path;
  PackTiming timing;
};

struct ModelPacks {
  std::shared_ptr<TranslationPack> translation;
  std::shared_ptr<AsrPack> asr;
};

// The set-up: the translation pack on <models>/translation, then the stale
// server clean-up of its pack folder and remove_superseded_packs (count
// ignored), then the speech-recognition pack on <models>/asr.
ModelPacks prepare_model_packs(const std::filesystem::path& models, ModelPackInputs inputs);

}  // namespace corvale::translation
