// The transcripts commands: search_lines (spoken_line_search.h) and
// export_transcript (transcript_export.h). Each decodes its arguments and
// hands the work to its body; the export takes the managed
// TranscriptWriters, DialogProvider and BuiltinTranslationRevision (for the
// current machine-translation revision, as the transcript listing uses it).
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_transcripts_commands(CommandRegistry& registry);

}  // namespace corvale::commands
