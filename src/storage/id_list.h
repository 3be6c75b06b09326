// Lists of row ids sent by the interface, and their text inside SQL.
//
// check_id_list bounds and cleans a list of work ids before any command
// acts on it; join_ids writes checked integers as the body of an SQL IN
// list. Only integers ever reach the SQL text this way, never text from
// the interface. Pure functions; no state.
//
//   auto ids = check_id_list(request_ids);           // "INVALID_WORKS" or the ids
//   std::string sql = "DELETE FROM work WHERE id IN (" + join_ids(*ids) + ")";
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::storage {

// Most entries a list may hold, counted before duplicates are removed.
inline constexpr size_t kMaxIdListEntries = 500;
// The code of the one error of check_id_list.
inline constexpr std::string_view kInvalidWorks = "INVALID_WORKS";

// The ids without duplicates, each at its first place. Refused with
// "INVALID_WORKS" when the list is empty, holds more than 500 entries or
// holds an id below 1.
Result<std::vector<int64_t>, Refusal> check_id_list(std::span<const int64_t> ids);

// The decimal forms of the ids in order, joined by "," without blanks; the
// empty text for an empty list.
std::string join_ids(std::span<const int64_t> ids);

}  // namespace corvale::storage
