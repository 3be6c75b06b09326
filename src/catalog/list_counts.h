// List counts: the count of a filtered media list within its snapshot bound,
// kept while the catalogue is unchanged, so that paging through one list
// counts it once instead of once per page.
//
//   const ListState now = list_state(storage, sql.listing_watches);  // before the read
//   if (auto n = find_list_count(key, now)) ... else keep_list_count(key, now.token, counted);
//
// The key is the count statement's text and its bound values (a value of
// over 1 KiB by its size and BLAKE3 digest); an entry
// answers under the token it was counted under, and under a later one when
// the list's column watches saw no commit since (a list that reads only
// watched columns, FilterSql::listing_watches). At most kListCountEntries
// are kept (the oldest goes first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/list_state.h"

namespace corvale::catalog {

inline constexpr size_t kListCountEntries = 64;

std::optional<uint64_t> find_list_count(const std::string& key, const ListState& now);
void keep_list_count(const std::string& key, storage::CatalogueToken token, uint64_t count);

}  // namespace corvale::catalog
