// Regex: one compiled Oniguruma pattern (UTF-8, Oniguruma syntax, as the
// tokenizer files write them) with a bounded amount of work per search.
//
// A tokenizer file comes from a model pack, so its patterns are outside
// input: each search may retry at most kRetryLimitInMatch times at one start
// position and kRetryLimitInSearch times over all start positions; beyond
// that the search fails with kRetryLimitError instead of running on.
//
//   auto re = TRY(Regex::compile(R"(\s+)"));
//   std::vector<Span> spans = TRY(re->find_all(text));
#pragma once  // Map: docs/architecture.md#semantic

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvale::semantic::tokenizer {

inline constexpr unsigned long kRetryLimitInMatch = 100'000;
inline constexpr unsigned long kRetryLimitInSearch = 1'000'000;
inline constexpr std::string_view kRetryLimitError =
    "tokenizer regex exceeded its retry limit";

// Byte offsets [begin, end) into the searched text.
struct Span {
  size_t begin = 0;
  size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

class Regex {
 public:
  // Fails with "invalid tokenizer regex: " + Oniguruma's message.
  static Result<std::shared_ptr<const Regex>, std::string> compile(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Every non-overlapping match, left to right. After an empty match the
  // next search starts one character later, so empty matches never repeat.
  // `text` must be valid UTF-8.
  Result<std::vector<Span>, std::string> find_all(std::string_view text) const;

 private:
  Regex() = default;
  void* regex_ = nullptr;  // OnigRegex
};

}  // namespace corvale::semantic::tokenizer
