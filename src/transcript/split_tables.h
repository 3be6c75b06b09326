// The punctuation tables of the segment split, each written once.
#pragma once

#include <string_view>

namespace corvale::transcript {

// Characters that end a sentence.
inline constexpr std::u32string_view kSentenceTerminators = U"!.?…。！？";
// Characters that keep a sentence open when they follow its end.
inline constexpr std::u32string_view kSentenceContinuers = U"!,.;?…、。！，；？";
// Characters after which a long sentence is cut into clauses.
inline constexpr std::u32string_view kClauseSeparators = U",;、；，";

inline bool is_one_of(std::u32string_view set, char32_t c) {
  return set.find(c) != std::u32string_view::npos;
}

}  // namespace corvale::transcript
