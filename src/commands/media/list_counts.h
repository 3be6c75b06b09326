// List counts: the count of a filtered media list within its snapshot bound,
// kept while the catalogue is unchanged, so that paging through one list
// counts it once instead of once per page.
//
//   const auto token = storage::catalogue_token(storage);   // before the read
//   if (auto n = find_list_count(key, token)) ... else keep_list_count(key, token, counted);
//
// The key is the count statement's text and its bound values; an entry
// answers only under the token it was counted under. At most
// kListCountEntries are kept (the oldest goes first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/statement.h"
#include "storage/storage.h"

namespace corvale::commands {

inline constexpr size_t kListCountEntries = 64;

// The key of a count statement with its parameters.
std::string list_count_key(std::string_view sql, const storage::SqlParams& params);

std::optional<uint64_t> find_list_count(const std::string& key, storage::CatalogueToken token);
void keep_list_count(const std::string& key, storage::CatalogueToken token, uint64_t count);

}  // namespace corvale::commands
