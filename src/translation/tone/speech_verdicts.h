// Verdicts on a work's speech level from the evidence at hand: a tally of
// its lines and their Korean translations, or the work's own texts (title,
// track titles, file names) by role words.
//
//   SpeechSample s{.plain = 9, .polite = 3};
//   speech_level_from_sample(s);                          // banmal (9 of 12 >= 70 %)
//   speech_level_from_texts({"メイドさんの耳かき"});        // jondaetmal
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "translation/mod/speech_level.h"

namespace corvale::translation {

struct SpeechSample {
  uint64_t plain = 0;
  uint64_t polite = 0;
  // A non-blank line gave no signal and has no Korean translation yet.
  bool pending = false;
  friend bool operator==(const SpeechSample&, const SpeechSample&) = default;
};

// None below 12 lines; a level holding at least 70 % of them (plain tested
// first); none otherwise.
std::optional<SpeechLevel> speech_level_from_sample(const SpeechSample& sample);

// Plain when some text holds a family or peer word (妹, 先輩, 여동생, ...)
// and none a service role word (メイド, ご主人様, 메이드, ...); polite for
// the reverse; none when both or neither appear.
std::optional<SpeechLevel> speech_level_from_texts(const std::vector<std::string>& texts);

}  // namespace corvale::translation
