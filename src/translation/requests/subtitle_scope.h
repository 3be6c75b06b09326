// The scope of a subtitle request: which media items a prepare, cancel or
// summary acts on, as the interface names them in the argument `scope`, and
// the media predicate the commands put into their SQL for it.
//
// JSON form: an object with the snake_case keys media_id, work_id, root_id
// (integer or null), work_ids (array of integers or null), front, only,
// library (true or false; null refused), in any order; unknown keys are
// ignored (so "workIds" selects nothing), a repeated key is refused. Or an
// array of 3 to 7 of those values in that order, the missing tail taking the
// defaults. Integers must fit a signed 64-bit value, written without a
// fraction or exponent.
//
//   PrepareScope scope = TRY(read_subtitle_scope(json_text));
//   ScopeFilter filter = TRY(scope_media_filter(scope));   // or "INVALID_WORKS"
//   "SELECT count(*) FROM media_item m WHERE " + filter.sql  // bind filter.params as ?1
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "storage/storage_error.h"

namespace corvale::translation::requests {

struct PrepareScope {
  std::optional<int64_t> media_id;
  std::optional<int64_t> work_id;
  std::optional<int64_t> root_id;
  // Present even when empty: an empty list is refused by the filter.
  std::optional<std::vector<int64_t>> work_ids;
  // With a work list: the works go ahead of every other request.
  bool front = false;
  // With a work list: every other pending request is withdrawn.
  bool only = false;
  // Cancel only: withdraw the library-wide requests.
  bool library = false;
  friend bool operator==(const PrepareScope&, const PrepareScope&) = default;
};
// The JSON form above, for the typed codec (and so for command arguments).
void corvale_json_write(json::Writer& w, const PrepareScope& scope);
json::Status corvale_json_read(json::Reader& r, PrepareScope& scope);

// A boolean SQL expression over `media_item m`. `params` holds at most one
// value, bound by the caller as ?1; ids of a work list stand in the text.
struct ScopeFilter {
  std::string sql;
  std::vector<int64_t> params;
  bool whole_library = false;
  friend bool operator==(const ScopeFilter&, const ScopeFilter&) = default;
};

// The scope in the JSON text `text`, or the reader's error (its
// to_string() is the text a caller shows).
Result<PrepareScope, json::JsonError> read_subtitle_scope(std::string_view text);

// The first given of media_id, work_ids, work_id, root_id selects; none
// selects the whole library ("1"). front, only and library change nothing
// here. A work list that fails check_id_list is refused with its
// "INVALID_WORKS".
Result<ScopeFilter, storage::Refusal> scope_media_filter(const PrepareScope& scope);

}  // namespace corvale::translation::requests
