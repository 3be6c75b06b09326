#include "commands/analysis/analysis_services.h"

#include "resources_budget/budget.h"
#include "shared/media_config_digest.h"

namespace corvale::commands {

std::optional<std::string> current_digest(const AnalysisServices& services) {
  if (services.current_digest) return services.current_digest();
  return shared::current_media_config_digest();
}

void wake_analysis_runners(const AnalysisServices& services) {
  const auto& media = services.media_analysis_wake ? services.media_analysis_wake
                                                   : resources_budget::media_analysis_wake_signal();
  const auto& translation = services.translation_wake ? services.translation_wake
                                                      : resources_budget::translation_wake_signal();
  media->notify();
  translation->notify();
}

}  // namespace corvale::commands
