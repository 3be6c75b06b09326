// The organizer commands: set_work_field (work_field.h), organize_decide
// (evidence_decision.h), add_work_tags and remove_work_tag (work_tags.h),
// the analysis and evidence reading commands (analysis_evidence.h), the
// library reads (library_lists.h), the groups (work_groups.h), the layout
// plan, preset and batch reading commands (layout_commands.h), and the
// shelf commands (shelf_commands.h), all registered from here.
// Each decodes its arguments, calls the one write of organize/store that
// checks them and writes them under the user's write budget, answers a
// failure as organizer_failure (organizer_frame.h) says, publishes the
// library progress once after success and before the answer, and answers
// JSON: "null" for the two field commands, the count of changed decisions
// for the two tag commands. A failure publishes nothing; the layout
// commands never publish.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_organizer_commands(CommandRegistry& registry);

}  // namespace corvale::commands
