// The comparison key of a recognised text: NFKC, the full lower-case
// mapping, and only the alphabetic and numeric characters kept. Every
// equality, containment and overlap test of the transcript rules is made on
// keys, counted in code points.
//
//   normalize_for_compare("お疲れ様でした。") == "お疲れ様でした"
//   normalize_for_compare("ＡＢＣ１２") == "abc12"
#pragma once

#include <string>
#include <string_view>

namespace corvale::transcript {

std::string normalize_for_compare(std::string_view text);
std::u32string compare_key(std::u32string_view chars);

}  // namespace corvale::transcript
