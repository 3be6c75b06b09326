// TinySegmenter: splits Japanese text into words with the published compact
// model (tinysegmenter_model.h), the same way as the reference JavaScript
// segmenter. Every character lands in exactly one token, so joining the
// tokens gives the text back; white space and punctuation are tokens too.
//
//   segment_words("私の名前は中野です")  // 私|の|名前|は|中野|です
//
// One difference from the reference: it works on code points, where the
// JavaScript one works on UTF-16 units, so text with characters beyond
// U+FFFF (emoji) may be cut differently around them. Ill-formed UTF-8 is read
// through utf8_lossy first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvale::jobs {

std::vector<std::string> segment_words(std::string_view utf8);

}  // namespace corvale::jobs
