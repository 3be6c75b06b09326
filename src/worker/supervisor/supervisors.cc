/*
 * Builds vision and media supervisors, refusing bad settings and fixture configurations first.
 * Each constructor runs its checks, computes the configuration digest, takes an owner identity and
 * only then moves the parts into the supervisor. The supervisor's clock is the storage engine's,
 * which also stamps the owner, so timing and identity come from one source.
 */
#include "worker/supervisor/supervisors.h"

#include <utility>
#include <variant>

#include "jobs/lease/job_time.h"
#include "records/tagger_checks.h"
#include "resources_budget/budget.h"
#include "worker/protocol/media_config_identity.h"
#include "worker/supervisor/owner_identity.h"

namespace corvale::worker {

bool is_fixture_config(const MediaWorkerConfig& config) {
  if (const auto* ocr = std::get_if<records::OcrConfig>(&config))
    return std::holds_alternative<records::OcrDummy>(*ocr);
  // Whatever is not OCR must be audio here; std::get throws if the variant holds anything else.
  return std::holds_alternative<records::AsrDummy>(std::get<records::AudioConfig>(config).asr);
}

Result<VisionSupervisor, WorkerError> new_vision_supervisor(storage::Storage storage,
                                                            VisionSupervisorConfig config) {
  // The first failing check decides the error: a dummy model with a bad heartbeat is reported as
  // invalid timing, not as disabled test inference.
  if (auto checked = records::check_model_manifest(config.model); !checked.ok())
    return Err{to_worker_error(std::move(checked).error())};
  TRY(check_vision_timing(config));
  if (std::holds_alternative<records::DummyConfig>(config.model))
    return Err{to_worker_error(
        records::InferenceError{records::InferenceErrorKind::TestInferenceDisabled, {}})};
  auto digest = records::vision_config_digest(config.model);
  if (!digest.ok()) return Err{json_error(write_error(std::move(digest).error()))};
  // Taken after the last step that can return an error, so a refused configuration uses up no
  // sequence number.
  std::string owner =
      next_owner_identity(SupervisorKind::Vision, jobs::unix_time_ms(*storage.engine().clock));
  // Copied out before `storage` is moved into the supervisor on the next step.
  std::shared_ptr<const Clock> clock = storage.engine().clock;
  VisionSupervisor supervisor{.storage = std::move(storage)};
  supervisor.clock = std::move(clock);
  supervisor.config = std::move(config);
  supervisor.config_digest = std::move(*digest);
  supervisor.owner = std::move(owner);
  // attempt_upkeep calls this on each playback poll, so the foreground state is read afresh rather
  // than fixed at construction.
  supervisor.playback_active = [] { return resources_budget::foreground_active(); };
  return supervisor;
}

Result<MediaSupervisor, WorkerError> new_media_supervisor(storage::Storage storage,
                                                          MediaSupervisorLimits limits) {
  TRY(check_media_limits(limits));
  if (is_fixture_config(limits.config))
    return Err{protocol_error(std::string(kFixtureNeedsDebugWorker))};
  // Computed while `limits` still holds the configuration, and before the owner is taken because
  // it can fail.
  std::string digest = TRY(media_config_identity(limits.config));
  auto progress = std::make_shared<MediaProgressChannel>(kProgressChannelCapacity);
  std::string owner =
      next_owner_identity(SupervisorKind::Media, jobs::unix_time_ms(*storage.engine().clock));
  std::shared_ptr<const Clock> clock = storage.engine().clock;
  MediaSupervisor supervisor{.limits = std::move(limits), .storage = std::move(storage)};
  supervisor.clock = std::move(clock);
  supervisor.config_digest = std::move(digest);
  supervisor.owner = std::move(owner);
  supervisor.progress = std::move(progress);
  return supervisor;
}

}  // namespace corvale::worker
