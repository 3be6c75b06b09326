/*
 * Resolves store creators against an in-memory snapshot of the person contributors and writes the
 * resulting ids, merges and aliases to the database. Loading builds two indexes, a sorted list of
 * hashed name keys and a map from store id, both pointing at positions in `persons_`. Matching
 * tries the id, then the key, and mirrors its writes in the snapshot so that the next creator sees
 * them. Positions must stay stable, so merged persons are flagged in `removed_` and never erased.
 */
#include "dlsite/creator_match.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "json/json.h"
#include "organize/evidence/evidence.h"
#include "storage/statement.h"
#include "text/unicode.h"

namespace corvale::dlsite {

using storage::Statement;
using storage::StorageError;

namespace {

constexpr char kSnapshotSql[] =
    "SELECT id,name,aliases_json,dlsite_id FROM contributor WHERE kind='person' ORDER BY id "
    "LIMIT 200000";
// Changes nothing when the row already has an id or another row holds this one, which keeps the id
// unique even if the snapshot is behind the table.
constexpr char kTakeIdSql[] =
    "UPDATE contributor SET dlsite_id=?2 WHERE id=?1 AND dlsite_id IS NULL AND NOT "
    "EXISTS(SELECT 1 FROM contributor c WHERE c.dlsite_id=?2)";
// OR IGNORE skips a credit the kept person already has. If both persons are credited on work 7 in
// the same role, the kept row stays and the other goes with the duplicate.
constexpr char kCopyWorkCreditsSql[] =
    "INSERT OR IGNORE INTO work_credit(work_id,contributor_id,role) SELECT work_id,?1,role FROM "
    "work_credit WHERE contributor_id=?2";
constexpr char kCopyMediaCreditsSql[] =
    "INSERT OR IGNORE INTO media_credit(media_id,contributor_id,role) SELECT media_id,?1,role "
    "FROM media_credit WHERE contributor_id=?2";
constexpr char kDeleteDuplicateSql[] = "DELETE FROM contributor WHERE id=?1 AND dlsite_id IS NULL";
// '$[#]' appends to the array. At 63 aliases the row takes one more; at 64, or when the column
// holds no array, no row changes.
constexpr char kAddAliasSql[] =
    "UPDATE contributor SET aliases_json=json_insert(aliases_json,'$[#]',?2) WHERE id=?1 AND "
    "json_type(aliases_json)='array' AND json_array_length(aliases_json)<64";

// The limit is a literal inside the SQL, so changing the constant alone must fail to compile.
static_assert(kMaxPersonAliases == 64, "kAddAliasSql holds the alias limit");

// Malformed JSON reads as no aliases, so one bad row does not stop the load.
std::vector<std::string> read_aliases(std::string_view json_text) {
  if (json_text == "[]") return {};
  auto aliases = json::from_json<std::vector<std::string>>(json_text);
  if (!aliases.ok()) return {};
  return std::move(aliases).value();
}

size_t key_hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

bool holds_key(const StorePerson& person, const std::string& key) {
  return std::find(person.keys.begin(), person.keys.end(), key) != person.keys.end();
}

// Whether `candidate` equals the person's name or one of its aliases in full
// lower case.
bool already_named(const StorePerson& person, const std::string& lowered) {
  // Lower case keeps spaces, unlike the name key: "Ann Lee" and "AnnLee" share the key "annlee"
  // yet count as different names here, so the second can still become an alias.
  if (text::to_lower_full(person.name) == lowered) return true;
  for (const std::string& alias : person.aliases)
    if (text::to_lower_full(alias) == lowered) return true;
  return false;
}

Result<void, StorageError> run_pair(sqlite3* db, const char* sql, int64_t first, int64_t second) {
  auto st = TRY(Statement::cached(db, sql));
  st->bind(1, first).bind(2, second);
  return st->run();
}

}  // namespace

// For example, "Studio 7A" gives "studio7a". A single non-ASCII character sends the whole text to
// fold_name_key; both paths must agree on ASCII input, or equal names would stop matching.
std::string store_name_key(std::string_view text) {
  if (!text::is_ascii(text)) return organize::fold_name_key(text);
  std::string key;
  key.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return key;
}

Result<PersonSnapshot, StorageError> PersonSnapshot::load(sqlite3* db) {
  PersonSnapshot snapshot;
  auto st = TRY(Statement::prepare(db, kSnapshotSql));
  while (TRY(st.step())) {
    StorePerson person;
    person.id = TRY(st.integer(0));
    person.name = TRY(st.text(1));
    person.aliases = read_aliases(TRY(st.text(2)));
    person.dlsite_id = TRY(st.optional_text(3));
    std::string name_key = store_name_key(person.name);
    if (!name_key.empty()) person.keys.push_back(std::move(name_key));
    for (const std::string& alias : person.aliases) {
      std::string key = store_name_key(alias);
      if (!key.empty()) person.keys.push_back(std::move(key));
    }
    snapshot.persons_.push_back(std::move(person));
  }
  snapshot.removed_.assign(snapshot.persons_.size(), false);
  snapshot.held_ = snapshot.persons_.size();
  // The indexes are built once all persons are in place; `emplace` would keep the lowest position
  // if an id came twice.
  for (uint32_t i = 0; i < snapshot.persons_.size(); ++i) {
    const StorePerson& person = snapshot.persons_[i];
    for (const std::string& key : person.keys) snapshot.key_index_.push_back({key_hash(key), i});
    if (person.dlsite_id) snapshot.id_index_.emplace(*person.dlsite_id, i);
  }
  // Binary search needs this order. A name and an alias with the same key give equal entries,
  // which `unique` removes so that a person is found once per key.
  std::sort(snapshot.key_index_.begin(), snapshot.key_index_.end());
  snapshot.key_index_.erase(std::unique(snapshot.key_index_.begin(), snapshot.key_index_.end()),
                            snapshot.key_index_.end());
  return snapshot;
}

std::vector<StorePerson> PersonSnapshot::persons() const {
  std::vector<StorePerson> out;
  out.reserve(held_);
  for (size_t i = 0; i < persons_.size(); ++i)
    if (!removed_[i]) out.push_back(persons_[i]);
  return out;
}

std::vector<uint32_t> PersonSnapshot::holding(const std::string& key) const {
  std::vector<uint32_t> out;
  if (key.empty()) return out;
  const size_t hash = key_hash(key);
  // Person 0 is the lowest position, so the search lands on the first entry with this hash; ties
  // are ordered by position, which makes the result ascending.
  auto at = std::lower_bound(key_index_.begin(), key_index_.end(), KeyEntry{hash, 0});
  // Different keys can share a hash, so the key text itself is compared as well.
  for (; at != key_index_.end() && at->hash == hash; ++at)
    if (holds_key(persons_[at->person], key)) out.push_back(at->person);
  return out;
}

// Inserts at the sorted place, since appending would break the binary search in `holding`.
void PersonSnapshot::add_key(uint32_t index, const std::string& key) {
  const KeyEntry entry{key_hash(key), index};
  auto at = std::lower_bound(key_index_.begin(), key_index_.end(), entry);
  if (at == key_index_.end() || *at != entry) key_index_.insert(at, entry);
}

Result<std::string, StorageError> match_store_creator(sqlite3* db, PersonSnapshot& snapshot,
                                                      const records::Creator& creator) {
  const std::string creator_key = store_name_key(creator.name);
  const std::vector<uint32_t> keyed = snapshot.holding(creator_key);

  // 1. The matched person, the first hit in id order.
  std::optional<uint32_t> matched;
  if (creator.id) {
    // No check of `removed_` is needed: only persons without a store id are merged away, so a
    // position in this map is still held.
    if (auto it = snapshot.id_index_.find(*creator.id); it != snapshot.id_index_.end())
      matched = it->second;
  }
  if (!matched) {
    for (uint32_t i : keyed) {
      if (snapshot.removed_[i]) continue;
      const std::optional<std::string>& held = snapshot.persons_[i].dlsite_id;
      // A person with another id is a different creator despite the same name: a creator with id B
      // skips a person holding A and may match a later one with none.
      if (!held || (creator.id && *held == *creator.id)) {
        matched = i;
        break;
      }
    }
  }
  if (!matched) return creator.name;
  const uint32_t kept = *matched;

  // 2. The store id, when the person has none and nobody holds it. The
  // snapshot carries it from now on even when the row kept its own.
  if (creator.id && !snapshot.persons_[kept].dlsite_id &&
      !snapshot.id_index_.contains(*creator.id)) {
    auto st = TRY(Statement::cached(db, kTakeIdSql));
    st->bind(1, snapshot.persons_[kept].id).bind(2, *creator.id);
    TRY(st->run());
    snapshot.persons_[kept].dlsite_id = *creator.id;
    snapshot.id_index_.emplace(*creator.id, kept);
  }

  // 3. The duplicates: every other person without a store id whose keys
  // hold the creator's key or the key of the matched person's name.
  const std::string name_key = store_name_key(snapshot.persons_[kept].name);
  std::vector<uint32_t> candidates = keyed;
  // The names differ when, say, an id matched a person listed under another name; with equal keys
  // a second lookup would give the same positions.
  if (name_key != creator_key) {
    const std::vector<uint32_t> by_name = snapshot.holding(name_key);
    std::vector<uint32_t> both;
    // Both inputs are ascending as set_union requires, and shared positions appear once: {2,5} and
    // {5,9} give {2,5,9}.
    std::set_union(candidates.begin(), candidates.end(), by_name.begin(), by_name.end(),
                   std::back_inserter(both));
    candidates = std::move(both);
  }
  std::vector<uint32_t> duplicates;
  for (uint32_t i : candidates) {
    if (i == kept || snapshot.removed_[i] || snapshot.persons_[i].dlsite_id) continue;
    duplicates.push_back(i);
  }

  // 4. Each duplicate merged into the matched person: its credits copied,
  // its row deleted (its own credit rows go with it).
  const int64_t kept_id = snapshot.persons_[kept].id;
  // The credits must be copied before the delete, which takes the duplicate's own credit rows with
  // it.
  for (uint32_t i : duplicates) {
    const int64_t duplicate_id = snapshot.persons_[i].id;
    TRY(run_pair(db, kCopyWorkCreditsSql, kept_id, duplicate_id));
    TRY(run_pair(db, kCopyMediaCreditsSql, kept_id, duplicate_id));
    auto del = TRY(Statement::cached(db, kDeleteDuplicateSql));
    del->bind(1, duplicate_id);
    TRY(del->run());
  }
  // The creator's name comes first, so it gets a free alias place before the names of merged
  // persons do.
  std::vector<std::string> alias_candidates{creator.name};
  for (uint32_t i : duplicates) {
    // Flags are set only after the statements of all merges have succeeded; the entry itself stays
    // readable for its names.
    snapshot.removed_[i] = true;
    --snapshot.held_;
    const StorePerson& gone = snapshot.persons_[i];
    alias_candidates.push_back(gone.name);
    alias_candidates.insert(alias_candidates.end(), gone.aliases.begin(), gone.aliases.end());
  }

  // 5. The other names as aliases, as long as the row takes them.
  for (const std::string& candidate : alias_candidates) {
    if (text::trim_white_space(std::string_view(candidate)).empty()) continue;
    StorePerson& person = snapshot.persons_[kept];
    // Checked against the growing alias list, so a name that occurs twice among the candidates is
    // added once.
    if (already_named(person, text::to_lower_full(candidate))) continue;
    auto st = TRY(Statement::cached(db, kAddAliasSql));
    st->bind(1, kept_id).bind(2, std::string_view(candidate));
    TRY(st->run());
    // No changed row means the alias was not taken, so the snapshot must not record it either.
    if (sqlite3_changes(db) == 0) continue;
    person.aliases.push_back(candidate);
    std::string key = store_name_key(candidate);
    if (!key.empty() && !holds_key(person, key)) {
      // The index takes the key first, because the next line moves the string away.
      snapshot.add_key(kept, key);
      person.keys.push_back(std::move(key));
    }
  }

  // 6. The person's name as the snapshot holds it; never renamed here.
  return snapshot.persons_[kept].name;
}

}  // namespace corvale::dlsite
