// The analysis commands: analysis_failures and transcript_progress (no
// arguments; analysis_failures.h, transcript_progress.h) and
// retry_failed_analysis (`mediaId`: integer, null or left out;
// failed_analysis_retry.h). Each reads the current media configuration
// digest once, before its catalogue work, through the managed
// AnalysisServices when set-up registered one.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_analysis_commands(CommandRegistry& registry);

}  // namespace corvale::commands
