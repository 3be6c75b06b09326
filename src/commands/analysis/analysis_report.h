// How the background analysis tasks tell the interface about their work,
// over the desktop state's library progress publisher.
//
// report_analysis_error: under the library progress lock (a broken lock:
// nothing happens) `analysis_error` becomes `code`, `sequence` grows by one
// and `generation` is stamped with the library generation without advancing
// it; the copy goes out through the desktop state's 200 ms throttle. The code
// stays until another report or a command replaces it.
//
// analysis_context(state): the analysis service's context over the state's
// catalogue and a copy of its progress publisher (publish_library_progress
// and report_analysis_error). The composition root builds it once.
//
// semantic_service_host(state, cell): the semantic service's host over the
// state's catalogue, `cell` and a copy of its progress publisher
// (publish_library_progress and report_analysis_error), and the process budget's foreground holds, energy
// saver and memory budget, and the power probe's start.
#pragma once  // Map: docs/architecture.md#commands

#include <memory>
#include <string_view>

#include "commands/desktop_state.h"
#include "services/semantic/service_task.h"
#include "semantic_service/service_cell.h"
#include "services/analysis/analysis_context.h"

namespace corvale::commands {

void report_analysis_error(const LibraryProgressPublisher& publisher, std::string_view code);

services::AnalysisContext analysis_context(const DesktopState& state);

services::semantic::SemanticServiceHost semantic_service_host(
    const DesktopState& state, std::shared_ptr<semantic_service::SemanticServiceCell> cell);

}  // namespace corvale::commands
