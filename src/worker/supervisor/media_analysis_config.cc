/*
 * Builds media supervisors from the application's limits and turns a construction error into an
 * empty optional plus one report.
 */
#include "worker/supervisor/media_analysis_config.h"

#include <iostream>
#include <utility>
#include <variant>

#include "jobs/media_queue/media_enqueue.h"

namespace corvale::worker {

std::optional<MediaSupervisor> load_media_analysis_config(const MediaAnalysisHost& host,
                                                          std::string worker_exe,
                                                          MediaWorkerConfig config) {
  // Taken before `config` is moved into the limits, because the choice of report below still
  // depends on it.
  const bool audio = std::holds_alternative<records::AudioConfig>(config);
  auto supervisor = new_media_supervisor(
      host.storage,
      application_media_limits(std::move(worker_exe), std::move(config), host.small_memory));
  if (supervisor.ok()) return std::move(*supervisor);
  if (audio) {
    // With no hook set, an audio failure leaves no trace beyond the empty result; only the other
    // branch falls back to standard error.
    if (host.report_analysis_error) host.report_analysis_error(kMediaConfigAnalysisError);
  } else {
    const std::string line = "cover OCR: not started (" + to_string(supervisor.error()) + ")";
    if (host.diagnostic)
      host.diagnostic(line);
    else
      std::cerr << line << std::endl;
  }
  return std::nullopt;
}

std::optional<MediaSupervisor> load_sidecar_only_supervisor(const MediaAnalysisHost& host,
                                                            std::string worker_exe) {
  auto supervisor = load_media_analysis_config(host, std::move(worker_exe), records::AudioConfig{});
  // Replaces the digest that new_media_supervisor computed from the empty audio configuration. An
  // empty optional passes through untouched, its failure having been reported already.
  if (supervisor) supervisor->config_digest = std::string(jobs::kSidecarOnlyDigest);
  return supervisor;
}

}  // namespace corvale::worker
