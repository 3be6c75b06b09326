#include "storage/tag_generation.h"

#include <atomic>

namespace corvale::storage {
namespace {

std::atomic<uint64_t> generation{0};

}  // namespace

uint64_t tag_generation() { return generation.load(std::memory_order_acquire); }

uint64_t raise_tag_generation() { return generation.fetch_add(1, std::memory_order_acq_rel) + 1; }

}  // namespace corvale::storage
