// What the background analysis tasks use of the desktop process besides
// their environment (analysis_env.h): the catalogue, and the library
// progress they publish and report their trouble in. The composition root
// builds it over the desktop state.
#pragma once  // Map: docs/architecture.md#services

#include <functional>
#include <string_view>

#include "storage/storage.h"

namespace corvale::services {

struct AnalysisContext {
  storage::Storage storage;
  // Publishes the library progress and advances the library generation:
  // the lists refetch.
  std::function<void()> publish_library_progress;
  // Sets the progress record's `analysis_error` to `code` and publishes the
  // record without advancing the library generation; the code stays until
  // another report or a command replaces it.
  std::function<void(std::string_view code)> report_analysis_error;
};

}  // namespace corvale::services
