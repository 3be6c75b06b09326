// The fixed word lists of the keyword rules (keywords.h): words too common
// to be keywords, and the particles and auxiliary endings that may follow a
// kanji word that stands whole.
#pragma once

#include <span>
#include <string_view>

namespace corvale::jobs {

// 142 words never taken as keywords (exact text after normalisation).
std::span<const std::string_view> keyword_stop_words();
bool is_keyword_stop_word(std::string_view token);

// 88 particles and endings a whole kanji word may be followed by.
std::span<const std::string_view> keyword_particles();
bool is_keyword_particle(std::string_view token);

}  // namespace corvale::jobs
