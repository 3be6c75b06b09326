// VocabularySet: the tag keys the catalogue knows, as the keyword rules see
// them. Its hash is seeded once per process from a random source, so that
// keys written into the catalogue cannot be chosen to collide.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace corvale::jobs {

struct SeededKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const;
};

using VocabularySet = std::unordered_set<std::string, SeededKeyHash, std::equal_to<>>;

}  // namespace corvale::jobs
