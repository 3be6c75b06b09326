/*
 * Hashes tag keys with one seed per process, so hashes agree within a run but must not be stored
 * or compared across runs.
 */
#include "jobs/analysis/vocabulary_set.h"

#include <xxhash.h>

#include <cstdint>
#include <random>

namespace corvale::jobs {

namespace {

uint64_t process_seed() {
  static const uint64_t seed = [] {
    std::random_device device;
    return (uint64_t{device()} << 32) | device();
  }();
  return seed;
}

}  // namespace

size_t SeededKeyHash::operator()(std::string_view key) const {
  return static_cast<size_t>(XXH3_64bits_withSeed(key.data(), key.size(), process_seed()));
}

}  // namespace corvale::jobs
