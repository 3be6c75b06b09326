#include "catalog/list_state.h"

#include <type_traits>
#include <variant>

#include "base/hash.h"

namespace corvale::catalog {

namespace {

void append_sized(std::string& out, std::string_view bytes) {
  out += std::to_string(bytes.size());
  out += ':';
  out.append(bytes.data(), bytes.size());
}

// A long value (a list of ids: the duplicates of a library that is one
// large copy of itself bind hundreds of kilobytes) stands in a key as its
// size and BLAKE3 digest, so that a kept count or member list does not hold
// a copy of it.
constexpr size_t kLongValueBytes = 1024;

void append_value(std::string& key, char tag, std::string_view bytes) {
  if (bytes.size() <= kLongValueBytes) {
    key += tag;
    append_sized(key, bytes);
    return;
  }
  key += 'h';
  key += std::to_string(bytes.size());
  key += ':';
  const Blake3Digest d = blake3(bytes);
  key += tag;
  key.append(reinterpret_cast<const char*>(d.data()), d.size());
}

}  // namespace

ListState list_state(const storage::Storage& storage, uint32_t watches) {
  ListState s;
  s.token = storage::catalogue_token(storage);
  s.marks = storage::watch_marks(storage);
  s.watches = watches;
  s.changes = storage.engine().watches;
  return s;
}

bool still_holds(const ListState& now, storage::CatalogueToken kept) {
  if (kept == now.token) return true;
  return now.watches != 0 && storage::unchanged_since(now.marks, kept, now.token, now.watches);
}

std::string list_key(std::string_view sql, const storage::SqlParams& params) {
  std::string key;
  append_sized(key, sql);
  for (const storage::SqlParam& p : params) {
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>) {
            key += 'n';
          } else if constexpr (std::is_same_v<V, std::int64_t>) {
            key += 'i';
            append_sized(key, std::to_string(v));
          } else if constexpr (std::is_same_v<V, std::string>) {
            append_value(key, 't', v);
          } else {
            append_value(key, 'b',
                         std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
          }
        },
        p);
  }
  return key;
}

}  // namespace corvale::catalog
