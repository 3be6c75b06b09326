// What the analysis commands reach of other subsystems: the current media
// configuration digest and the two wake signals of the background runners.
// Set-up may register one AnalysisServices as a managed object; an empty
// member takes the process-wide value named beside it (tests pass their own).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "resources_budget/wake_signal.h"

namespace corvale::commands {

struct AnalysisServices {
  // Empty: shared::current_media_config_digest.
  std::function<std::optional<std::string>()> current_digest;
  // Null: resources_budget::media_analysis_wake_signal().
  std::shared_ptr<resources_budget::WakeSignal> media_analysis_wake;
  // Null: resources_budget::translation_wake_signal().
  std::shared_ptr<resources_budget::WakeSignal> translation_wake;
};

// The digest now (none when not loaded or its lock is broken).
std::optional<std::string> current_digest(const AnalysisServices& services);
// One wake of the media-analysis runner, then one of the translation runner.
void wake_analysis_runners(const AnalysisServices& services);

}  // namespace corvale::commands
