// List positions: marks along a filtered media list within its snapshot
// bound, kept while the catalogue is unchanged, so that a seek walks from
// the nearest mark before its position instead of from the top of the list.
//
//   const ListState now = list_state(storage, sql.listing_watches);  // before the read
//   auto mark = nearest_list_mark(key, now, index);        // or none: walk from the top
//   ... while walking: if (row % kListMarkStride == 0) add_list_mark(key, now, row, key_of_row);
//
// Marks are the (created_ms, id) of every kListMarkStride-th row (counting
// from 1). The key is the seek statement's text and its bound values (see
// list_key); marks answer under the token they were read under, or a
// later one that still_holds (catalog/list_counts.h).
// At most kListMarkLists lists are kept (the oldest goes first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "catalog/list_counts.h"
#include "storage/storage.h"

namespace corvale::catalog {

inline constexpr uint64_t kListMarkStride = 256;
inline constexpr size_t kListMarkLists = 16;

struct ListMark {
  uint64_t row = 0;  // the row's position, counting from 1
  int64_t created_ms = 0;
  int64_t id = 0;
};

// The kept mark with the largest row at or before `row`, if any.
std::optional<ListMark> nearest_list_mark(const std::string& key, const ListState& now,
                                          uint64_t row);

// Keeps `mark` (its row a multiple of kListMarkStride) for the list.
void add_list_mark(const std::string& key, const ListState& now, const ListMark& mark);

}  // namespace corvale::catalog
