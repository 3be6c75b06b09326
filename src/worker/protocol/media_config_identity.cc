/*
 * Picks the recipe digest function by the type the configuration holds and reports its failure as
 * a WorkerError.
 */
#include "worker/protocol/media_config_identity.h"

#include <variant>

namespace corvale::worker {

Result<std::string, WorkerError> media_config_identity(const MediaWorkerConfig& config) {
  auto digest = std::visit(
      [](const auto& c) -> Result<std::string, Error> {
        // The else branch takes every alternative but OcrConfig, including one added to
        // MediaWorkerConfig later.
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, records::OcrConfig>)
          return records::recipe_identity_ocr(c);
        else
          return records::recipe_identity_audio(c);
      },
      config);
  if (!digest.ok()) return Err{json_error(write_error(std::move(digest).error()))};
  return std::move(*digest);
}

}  // namespace corvale::worker
