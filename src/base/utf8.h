#pragma once
// UTF-8 encoding of single code points, shared by every module that builds
// text from code points (the JSON reader, path blobs, ignore patterns).

#include <string>

namespace corvale {

// Appends the UTF-8 form of `cp` to `out`. `cp` is a code point
// value up to U+10FFFF; a lone surrogate is written in the generalized
// three-byte form, which path blobs use to carry bytes that are not UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace corvale
