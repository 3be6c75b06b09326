// load_media_analysis_config: builds the media supervisor of an analysis
// task with the application's limits (application_media_limits) and reports
// a failure once, where the user or the log sees it:
//   - an Audio configuration sets the library progress's analysis_error to
//     "analysis_media_config" and publishes it (report_analysis_error);
//   - an Ocr configuration writes one line "cover OCR: not started (<error>)"
//     to the diagnostic sink (standard error by default).
// The caller learns only that there is no supervisor.
#pragma once  // Map: docs/architecture.md#worker

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "storage/storage.h"
#include "worker/supervisor/supervisors.h"

namespace corvale::worker {

inline constexpr std::string_view kMediaConfigAnalysisError = "analysis_media_config";

// What the analysis task gives of the application.
struct MediaAnalysisHost {
  storage::Storage storage;
  // The resource budget's small-memory flag (a budget of 8192 MiB or less).
  bool small_memory = false;
  // Sets the library progress's analysis_error to `code`, advances its
  // generation and publishes it.
  std::function<void(std::string_view code)> report_analysis_error;
  // Receives one diagnostic line (without its newline); empty: standard error.
  std::function<void(std::string_view line)> diagnostic;
};

std::optional<MediaSupervisor> load_media_analysis_config(const MediaAnalysisHost& host,
                                                          std::string worker_exe,
                                                          MediaWorkerConfig config);

// The supervisor of the audio stage while no speech recogniser is
// configured: the application's limits over an empty audio configuration,
// keyed by jobs::kSidecarOnlyDigest. Its passes must run with
// MediaJobDeps::transcribe false, so no worker is ever started. A failure
// is reported as load_media_analysis_config reports an audio one.
std::optional<MediaSupervisor> load_sidecar_only_supervisor(const MediaAnalysisHost& host,
                                                            std::string worker_exe);

}  // namespace corvale::worker
