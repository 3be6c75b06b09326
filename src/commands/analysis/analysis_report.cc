#include "commands/analysis/analysis_report.h"

#include <string>

#include "probes/power.h"
#include "resources_budget/budget.h"

namespace corvale::commands {

void report_analysis_error(const LibraryProgressPublisher& publisher, std::string_view code) {
  update_library_progress(
      publisher, [text = std::string(code)](records::LibraryProgress& p) { p.analysis_error = text; },
      false);
}

services::AnalysisContext analysis_context(const DesktopState& state) {
  const LibraryProgressPublisher progress = state;
  return services::AnalysisContext{
      .storage = state.storage,
      .publish_library_progress = [progress] { publish_library_progress(progress); },
      .report_analysis_error = [progress](std::string_view code) {
        report_analysis_error(progress, code);
      },
  };
}

services::semantic::SemanticServiceHost semantic_service_host(
    const DesktopState& state, std::shared_ptr<semantic_service::SemanticServiceCell> cell) {
  const LibraryProgressPublisher progress = state;
  return services::semantic::SemanticServiceHost{
      .storage = state.storage,
      .cell = std::move(cell),
      .publish_library_progress = [progress] { publish_library_progress(progress); },
      .report_analysis_error = [progress](std::string_view code) {
        report_analysis_error(progress, code);
      },
      .foreground_active = [] { return resources_budget::foreground_active(); },
      .energy_saver_on = [] { return resources_budget::process_budget().energy_saver_on(); },
      .low_memory_budget = [] { return resources_budget::process_budget().low_memory_mode(); },
      // The first read of the flag starts the probe thread.
      .start_power_probe = [] { (void)probes::energy_saver_on(); },
  };
}

}  // namespace corvale::commands
