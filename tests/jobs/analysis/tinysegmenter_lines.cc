// Segments every line of standard input with our TinySegmenter and writes
// its tokens joined by U+001F, one line each: the C++ side of the
// comparison with the reference segmenter (scripts/tinysegmenter/compare.py).
#include <iostream>
#include <string>

#include "jobs/analysis/tinysegmenter.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto tokens = corvale::jobs::segment_words(line);
    for (size_t i = 0; i < tokens.size(); ++i) std::cout << (i ? "\x1f" : "") << tokens[i];
    std::cout << '\n';
  }
  return 0;
}
