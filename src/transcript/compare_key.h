// The comparison key of a recognised text: NFKC, the full lower-case
// mapping, and only the alphabetic and numeric characters kept. Every
// equality, containment and overlap test of the transcript rules is made on
// keys, counted in code points.
//
//   compare_key(U"お疲れ様でした。") == U"お疲れ様でした"
//   compare_key(U"ＡＢＣ１２") == U"abc12"
#pragma once

#include <string>
#include <string_view>

namespace corvale::transcript {

std::u32string compare_key(std::u32string_view chars);

}  // namespace corvale::transcript
