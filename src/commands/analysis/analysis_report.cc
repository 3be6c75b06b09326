#include "commands/analysis/analysis_report.h"

#include <string>

namespace corvale::commands {

void report_analysis_error(const DesktopState& state, std::string_view code) {
  update_library_progress(
      state, [text = std::string(code)](records::LibraryProgress& p) { p.analysis_error = text; },
      false);
}

services::AnalysisContext analysis_context(const DesktopState& state) {
  return services::AnalysisContext{
      .storage = state.storage,
      .publish_library_progress = [state] { publish_library_progress(state); },
      .report_analysis_error = [state](std::string_view code) { report_analysis_error(state, code); },
  };
}

}  // namespace corvale::commands
