#include "translation/requests/subtitle_scope.h"

#include <utility>

#include "storage/id_list.h"

namespace corvale::translation::requests {
namespace {

constexpr std::string_view kExpected = "struct PrepareScope";
constexpr size_t kFields = 7;
// The first three values of the array form are required.
constexpr size_t kRequiredElements = 3;
constexpr std::string_view kFieldNames[kFields] = {"media_id", "work_id", "root_id", "work_ids",
                                                   "front",    "only",    "library"};

json::Status read_field(json::Reader& r, PrepareScope& scope, size_t index) {
  switch (index) {
    case 0: return json::Codec<std::optional<int64_t>>::read(r, scope.media_id);
    case 1: return json::Codec<std::optional<int64_t>>::read(r, scope.work_id);
    case 2: return json::Codec<std::optional<int64_t>>::read(r, scope.root_id);
    case 3: return json::Codec<std::optional<std::vector<int64_t>>>::read(r, scope.work_ids);
    case 4: return json::Codec<bool>::read(r, scope.front);
    case 5: return json::Codec<bool>::read(r, scope.only);
    default: return json::Codec<bool>::read(r, scope.library);
  }
}

json::Status read_object(json::Reader& r, PrepareScope& scope) {
  TRY(r.begin_object(kExpected));
  bool seen[kFields] = {};
  std::string_view key;
  while (TRY(r.next_key(key))) {
    size_t index = 0;
    while (index < kFields && kFieldNames[index] != key) ++index;
    if (index == kFields) {
      TRY(r.skip_value());
      continue;
    }
    if (seen[index]) return Err{json::detail::duplicate_field(r, r.key_end(), key)};
    seen[index] = true;
    TRY(read_field(r, scope, index));
  }
  return {};
}

// Elements past the seventh are counted (not read) for the refusal.
json::Status read_array(json::Reader& r, PrepareScope& scope) {
  TRY(r.begin_array(kExpected));
  size_t count = 0;
  while (TRY(r.next_element())) {
    if (count < kFields) {
      TRY(read_field(r, scope, count));
    } else {
      TRY(r.skip_value());
    }
    ++count;
  }
  if (count < kRequiredElements) {
    return Err{json::detail::record_length(r, count, kExpected, kFields)};
  }
  if (count > kFields) return Err{r.invalid_length(count, "fewer elements in array")};
  return {};
}

}  // namespace

void corvale_json_write(json::Writer& w, const PrepareScope& scope) {
  w.begin_object();
  w.key("media_id");
  json::Codec<std::optional<int64_t>>::write(w, scope.media_id);
  w.key("work_id");
  json::Codec<std::optional<int64_t>>::write(w, scope.work_id);
  w.key("root_id");
  json::Codec<std::optional<int64_t>>::write(w, scope.root_id);
  w.key("work_ids");
  json::Codec<std::optional<std::vector<int64_t>>>::write(w, scope.work_ids);
  w.key("front");
  w.write_bool(scope.front);
  w.key("only");
  w.write_bool(scope.only);
  w.key("library");
  w.write_bool(scope.library);
  w.end_object();
}

json::Status corvale_json_read(json::Reader& r, PrepareScope& scope) {
  scope = PrepareScope{};
  switch (r.peek()) {
    case json::Token::Object: return read_object(r, scope);
    case json::Token::Array: return read_array(r, scope);
    default: return Err{r.invalid_type(kExpected)};
  }
}

Result<PrepareScope, json::JsonError> read_subtitle_scope(std::string_view text) {
  return json::from_json<PrepareScope>(text);
}

Result<ScopeFilter, storage::Refusal> scope_media_filter(const PrepareScope& scope) {
  if (scope.media_id) return ScopeFilter{"m.id=?1", {*scope.media_id}, false};
  if (scope.work_ids) {
    auto ids = storage::check_id_list(*scope.work_ids);
    if (!ids) return Err{std::move(ids).error()};
    return ScopeFilter{"m.work_id IN (" + storage::join_ids(*ids) + ")", {}, false};
  }
  if (scope.work_id) return ScopeFilter{"m.work_id=?1", {*scope.work_id}, false};
  if (scope.root_id) {
    return ScopeFilter{
        "m.id IN (SELECT media_id FROM file_entry WHERE root_id=?1)", {*scope.root_id}, false};
  }
  return ScopeFilter{"1", {}, true};
}

}  // namespace corvale::translation::requests
