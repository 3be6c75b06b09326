/*
 * Runs one transcript line through the transcript module's cue splitter and moves each resulting
 * cue into the listing's own type.
 */
#include "commands/browse/display_cue_builder.h"

#include <utility>

#include "transcript/display_cues.h"

namespace corvale::commands {

std::vector<BuiltCue> display_cue_builder(const CueSource& line) {
  // A line without translations borrows this shared empty value, so the reference below binds
  // without a copy in either case.
  static const transcript::CueTranslations kNone;
  const transcript::CueTranslations& translations =
      line.translations != nullptr ? *line.translations : kNone;
  std::vector<BuiltCue> out;
  // The separate flag tells "no next line" apart from a next line that starts at 0 ms.
  for (transcript::DisplayCue& cue :
       transcript::build_transcript_cues(line.start_ms, line.end_ms, line.next_start_ms.has_value(),
                                         line.next_start_ms.value_or(0), line.text, translations)) {
    BuiltCue built;
    built.display_start_ms = cue.start_ms;
    built.display_end_ms = cue.end_ms;
    built.text = std::move(cue.text);
    for (std::string& t : cue.translations) built.translations.emplace_back(std::move(t));
    out.push_back(std::move(built));
  }
  return out;
}

}  // namespace corvale::commands
