// The tag generation: a process-wide count of committed changes to tags and
// to the user's tag decisions.
//
// Code that caches something read from the tag tables (the speech
// recognition vocabulary of the jobs) keeps the value it read before loading
// and loads again once the value has moved. Every write that changes tags or
// manual tag decisions raises it by one after its transaction has committed,
// so a reader that sees the new value also sees the committed rows.
//
//   const uint64_t seen = storage::tag_generation();
//   ... load the vocabulary ...
//   if (storage::tag_generation() != seen) ... load again next time ...
//
//   auto written = co_await catalogue_write(storage, decide);
//   if (written) storage::raise_tag_generation();
//
// Both calls are lock-free atomic operations and safe from any thread.
#pragma once

#include <cstdint>

namespace corvale::storage {

// The current value: 0 at process start, one more for every raise.
uint64_t tag_generation();

// Adds one and returns the new value.
uint64_t raise_tag_generation();

}  // namespace corvale::storage
