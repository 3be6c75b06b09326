// The program's TranscriptWriters: the cue builders, writers and file-name
// rule of the transcript module behind the export's interface. Set-up
// registers one (objects->manage<TranscriptWriters>(...)).
#pragma once

#include <memory>

#include "commands/transcripts/export_writers.h"

namespace corvale::commands {

std::shared_ptr<TranscriptWriters> standard_transcript_writers();

}  // namespace corvale::commands
