#pragma once
// UTF-8 encoding of single code points, shared by every module that builds
// text from code points (the JSON reader, path blobs, ignore patterns).

#include <string>

namespace corvale {

// Appends the UTF-8 form of `cp` to `out`. `cp` must be a Unicode scalar
// value (at most U+10FFFF and not a surrogate); callers check that first.
void append_utf8(std::string& out, char32_t cp);

}  // namespace corvale
