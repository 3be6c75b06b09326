// The plain text of an HTML readme, for the credit reader.
//
//   std::vector<EvidenceCandidate> c = credit_lines_from_text(html_to_text(page));
//
// Pure, safe on any thread, never fails, accepts any bytes. The page is
// outside input: every pattern call carries the match limits of patterns.h.
#pragma once  // Map: docs/architecture.md#organize

#include <string>
#include <string_view>

namespace corvale::organize {

// Four steps, in this order: script and style elements with their content,
// and comments, removed; line break tags and the closing tags of block
// elements (p, div, h1-h6, li, tr, dt, dd, table, ul, ol, blockquote, pre)
// replaced by a line feed; every other tag removed; character references
// decoded in one pass (decimal and hexadecimal ones when they name a Unicode
// scalar value; lt, gt, amp, quot, apos, nbsp, ensp, emsp, thinsp, copy,
// times, hellip and middot in any ASCII case, the spaces as U+0020 and middot
// as U+30FB). Any other reference stays as written, and white space and
// blank lines stay as they are. When a step's pattern call hits the match
// limit (as a page of unclosed "<script" tags can make it), that step leaves
// the rest of the text from there as it is.
std::string html_to_text(std::string_view html);

}  // namespace corvale::organize
