// The character sets and word lists of cue line breaking, each written once.
#pragma once

#include <array>
#include <string_view>

namespace corvale::transcript {

// No break between two characters goes before one of these, and a break at
// a space before one of them is discouraged (kinsoku).
inline constexpr std::u32string_view kLineStartProhibited =
    U"、。，．,.!?！？」』）)]］】〕》〉”’:;：；…‥ー～~"
    U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ々・･";
// Closing brackets and quotes, stepped over when looking for a line's end.
inline constexpr std::u32string_view kClosingBrackets = U"\"')]’”〉》」』】〕）］";
// Marks that end a sentence.
inline constexpr std::u32string_view kSentenceEndMarks = U"!.?。！．？♪";
// Marks that end a clause.
inline constexpr std::u32string_view kClauseMarks = U",:;~、，：；～—―‥…";
// Opening brackets and quotes: no break after one.
inline constexpr std::u32string_view kOpeningBrackets = U"([‘“〈《「『【〔（［";
// Korean endings: a break at a space after one is good.
inline constexpr std::u32string_view kKoreanEndings =
    U"가게고과까께나는니다데도랑로를만며면서야에와요은을의이죠지";
// Chinese particles: a break after one is good.
inline constexpr std::u32string_view kChineseParticles = U"啊地得的着过了吗吧呀呢";
// Japanese particles: a break after one is ordinary.
inline constexpr std::u32string_view kJapaneseParticles = U"はがをにでともへねよのやか";
// Chinese function words: a break before one is ordinary.
inline constexpr std::u32string_view kChineseFunctionWords =
    U"和与但而就也都还在是把被让给对从向跟";

// English words that should not end a line.
inline constexpr std::array<std::u32string_view, 15> kEnglishNoLineEnd = {
    U"a",   U"i",   U"an",  U"my",  U"mr",  U"ms",   U"dr",   U"the",
    U"his", U"her", U"its", U"our", U"mrs", U"your", U"their"};
// English words a line may well start with.
inline constexpr std::array<std::u32string_view, 25> kEnglishLineStart = {
    U"or",    U"so",    U"if",    U"to",    U"of",    U"in",     U"on",     U"at",   U"as",
    U"and",   U"but",   U"who",   U"for",   U"when",  U"that",   U"with",   U"from", U"than",
    U"while", U"which", U"about", U"until", U"after", U"before", U"because"};

// Characters that take two half-width units outside a latin profile.
bool is_wide_character(char32_t c);

inline bool in_set(std::u32string_view set, char32_t c) {
  return set.find(c) != std::u32string_view::npos;
}

}  // namespace corvale::transcript
