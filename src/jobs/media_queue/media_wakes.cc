/*
 * Looks up each process-wide signal only when its callback runs, and skips empty functions, since
 * calling an empty std::function throws.
 */
#include "jobs/media_queue/media_wakes.h"

#include "resources_budget/budget.h"

namespace corvale::jobs {

MediaWakes process_media_wakes() {
  return MediaWakes{[] { resources_budget::media_analysis_wake_signal()->notify(); },
                    [] { resources_budget::translation_wake_signal()->notify(); }};
}

void wake_media_then_translation(const MediaWakes& wakes) {
  if (wakes.media) wakes.media();
  if (wakes.translation) wakes.translation();
}

}  // namespace corvale::jobs
