// The transcript listing's cue builder in the program: each line cut into
// the display cues of the transcript module (wrapped, timed for reading,
// split where a translation is too long for one cue).
//
//   services->transcript_cues = display_cue_builder;
#pragma once

#include <vector>

#include "jobs/analysis/transcript_list.h"

namespace corvale::commands {
using jobs::BuiltCue;
using jobs::CueSource;

std::vector<BuiltCue> display_cue_builder(const CueSource& line);

}  // namespace corvale::commands
