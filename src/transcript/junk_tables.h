// The character and phrase tables of the junk rules, each written once.
#pragma once

#include <array>
#include <string_view>

namespace corvale::transcript {

// Phrases of stock video endings and channel chatter, in comparison-key form;
// a key containing one of them is junk.
inline constexpr std::array<std::u32string_view, 14> kBlockedPhrases = {
    U"ご視聴ありがとうございました",
    U"ご視聴ありがとうございます",
    U"ご視聴いただきありがとうございました",
    U"最後までご視聴",
    U"チャンネル登録",
    U"高評価",
    U"次回予告",
    U"次回の動画",
    U"字幕",
    U"thankyouforwatching",
    U"thanksforwatching",
    U"pleasesubscribe",
    U"subscribetomychannel",
    U"subtitlesby",
};

// Closing greetings, in comparison-key form, compared for equality.
inline constexpr std::array<std::u32string_view, 3> kClosingPhrases = {
    U"おつかれさまでした",
    U"お疲れさまでした",
    U"お疲れ様でした",
};

// The kana that make up interjections (the full-size う, え, い and お are
// not among them).
inline constexpr std::u32string_view kInterjectionKana = U"あぁアァはハふフぅゥっッんンーぉォほホ";

// Punctuation that marks a line as written in sentences.
inline constexpr std::u32string_view kSentencePunctuation = U"!,.?！，．？、。";

// Japanese script: iteration marks, kana, kana extensions and ideographs.
bool is_japanese_script(char32_t c);

}  // namespace corvale::transcript
