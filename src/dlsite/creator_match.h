// Store creator matching: one store creator resolved to a person contributor
// of the catalogue before it becomes evidence, so that one real person stays
// one contributor under every name the store and the library use for them.
//
//   auto persons = TRY(PersonSnapshot::load(db));        // once per apply
//   std::string name = TRY(match_store_creator(db, persons, creator));
//
// Three things tie names together: the store's creator id (kept in
// contributor.dlsite_id, unique: two names with one id are one person), the
// name key (organize::fold_name_key) of a person's name and aliases, and the
// aliases themselves. Matching records the store id on the person, merges the
// other persons without a store id that share the key into it (their credits
// copied, the rows deleted: a merge cannot be undone) and keeps the other
// names as aliases, at most 64. The answer is the person's own name, so that
// the evidence apply credits that same contributor.
//
// Both run on the caller's open write connection and never commit or roll
// back; a failing statement is answered as its storage error and the caller
// rolls the whole transaction back, so no half-made merge remains. Store
// names reach SQL only as bound parameters.
#pragma once  // Map: docs/architecture.md#dlsite

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "records/store_records.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::dlsite {

// Persons beyond this many (by id) are not considered.
inline constexpr size_t kMaxSnapshotPersons = 200000;
// matching never takes a person past this many aliases.
inline constexpr int64_t kMaxPersonAliases = 64;

// The name key of organize::fold_name_key, byte for byte, with a shortcut
// for ASCII text (which NFKC leaves as it is): A-Z lowered, tab, line feed,
// vertical tab, form feed, carriage return and space dropped. Snapshots and
// circle scans fold many thousand names an apply.
std::string store_name_key(std::string_view text);

// One person contributor as matching sees it.
struct StorePerson {
  int64_t id = 0;
  std::string name;
  // aliases_json read as an array of strings; anything else reads as none.
  std::vector<std::string> aliases;
  // The name key of the name, then of each alias, empty keys left out;
  // repeats allowed.
  std::vector<std::string> keys;
  std::optional<std::string> dlsite_id;
  friend bool operator==(const StorePerson&, const StorePerson&) = default;
};

// The person contributors of the catalogue in ascending id order (at most
// kMaxSnapshotPersons; characters and groups never take part), with their
// keys computed once, kept in step with what matching writes: store ids
// taken, duplicates removed, aliases and their keys added. Contributors made
// after the load are not in it. Belongs to one apply and is never shared.
class PersonSnapshot {
 public:
  static Result<PersonSnapshot, storage::StorageError> load(sqlite3* db);

  // The persons still held, in id order.
  std::vector<StorePerson> persons() const;
  size_t size() const { return held_; }

 private:
  friend Result<std::string, storage::StorageError> match_store_creator(
      sqlite3* db, PersonSnapshot& snapshot, const records::Creator& creator);

  // One name key of one person: the key's hash and the person's index in
  // `persons_`. Sorted by hash, then index; no entry twice.
  struct KeyEntry {
    size_t hash = 0;
    uint32_t person = 0;
    auto operator<=>(const KeyEntry&) const = default;
  };

  // Indexes into `persons_`, ascending, of the persons whose keys hold
  // `key` (removed persons included); none for the empty key.
  std::vector<uint32_t> holding(const std::string& key) const;
  void add_key(uint32_t index, const std::string& key);

  std::vector<StorePerson> persons_;
  std::vector<bool> removed_;
  std::vector<KeyEntry> key_index_;
  std::unordered_map<std::string, uint32_t> id_index_;
  size_t held_ = 0;
};

// Resolves one creator (its name and optional store id; its role has
// already chosen the field) and answers the evidence name: the matched
// person's name, or the creator's own name when nobody matched.
//
// The match, first hit in id order: with a store id, the person holding that
// id, else the first person whose keys hold the creator's key and whose id is
// absent or the same; without a store id, the first person whose keys hold
// the key and who holds no store id (such a person is never matched by name
// alone). An empty key matches only by id. Nobody matched: nothing written.
// A match then gets the store id when it has none and nobody holds it;
// every other id-less person whose keys hold the creator's key or the key of
// the matched name is merged into it (its work and media credits copied, its
// row deleted); the creator's name and each merged person's name and aliases
// become aliases unless empty when trimmed or equal in full lower case to
// the name or an alias already held.
Result<std::string, storage::StorageError> match_store_creator(sqlite3* db,
                                                               PersonSnapshot& snapshot,
                                                               const records::Creator& creator);

}  // namespace corvale::dlsite
