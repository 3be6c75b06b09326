// The two Korean speech levels a subtitle translation chooses between and
// keeps for a whole work, and the verdict of one Japanese source line.
//
//   std::optional<SpeechLevel> v = line_speech_level("行くよ！");   // banmal
//   std::string_view rest = trim_end_class("そうだよ♡");             // "そうだよ"
#pragma once

#include <optional>
#include <string_view>

namespace corvale::translation {

enum class SpeechLevel {
  Banmal,      // plain
  Jondaetmal,  // polite
};

// "banmal" or "jondaetmal".
std::string_view speech_level_name(SpeechLevel level);
// The level of exactly "banmal" or "jondaetmal"; none otherwise.
std::optional<SpeechLevel> speech_level_from_name(std::string_view name);

// The text without its trailing run of White_Space and closing punctuation
// (, . ， ． ! ！ ? ？ ~ 〜 ー ― ♪ ♡ ❤ 」 』 ） ) 、 。 ‥ …): a prefix of the
// input, possibly empty.
std::string_view trim_end_class(std::string_view text);

// Polite when the trimmed line holds a polite marker (です, ます, ...);
// plain when it opens with うん, ねえ, ほら, ... (at least 6 bytes) or when a
// piece between sentence breaks ends, past its closing punctuation, with a
// plain ending (だよ, よね, の, ちゃった, ...); none otherwise. Bytes that
// are not UTF-8 are each one character that matches nothing.
std::optional<SpeechLevel> line_speech_level(std::string_view line);

}  // namespace corvale::translation
