// The one clean-up and rejection rule for proposed person and circle names,
// the splitter of credit values into names, and two small helpers.
//
//   for (std::string& name : split_credit_names(value, 4)) ...
//   if (auto name = clean_candidate_name(tag_value)) ...
//
// Pure text work (NFKC and the Unicode properties of text/unicode.h, the
// credit patterns of patterns.h); never fails, accepts any bytes.
#pragma once  // Map: docs/architecture.md#organize

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "organize/evidence/evidence.h"

namespace corvale::organize {

// The cleaned name (NFKC, brackets, honorifics and edge characters cut off,
// inner white space collapsed, 1 to 24 characters, in its own letter case),
// or nothing when the text is not a name: a stop word ("なし", "N/A",
// "Unknown Artist", ...), a web address, mail or account name, a bundle or
// version note, a label word, a text without letters, more than three
// words, mostly digits, a file name or a bare product code.
std::optional<std::string> clean_candidate_name(std::string_view text);

// At most limit cleaned names from the value of one credit line, in order
// of appearance. The value ends at the first closer, before the next role
// label, and at two spaces in a row; names are separated by 、 , / & + | ;
// (ASCII and full width) and " and ".
std::vector<std::string> split_credit_names(std::string_view value, size_t limit);

// With drop set, empties batch; otherwise moves its candidates, in order,
// to the end of result and leaves it empty.
void append_candidates(std::vector<EvidenceCandidate>& result,
                       std::vector<EvidenceCandidate>& batch, bool drop);

// The number of characters 0 to 9 in the text.
size_t count_ascii_digits(std::string_view text);

}  // namespace corvale::organize
