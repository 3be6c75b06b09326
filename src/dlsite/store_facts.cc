/*
 * Writes the facts of one store product into a work's evidence rows and brings the work in line
 * with them. apply_store_facts first collects the wanted values field by field, leaving out fields
 * with evidence from the user, then deletes store rows the product no longer backs and upserts the
 * rest. The circle is settled before the accepted evidence is applied, the persons after it, and a
 * final comparison of SQLite's change counter decides whether the media items get a new revision.
 * apply_store_facts opens no transaction itself, so after a failure the earlier writes are in the
 * hands of the caller's transaction.
 */
#include "dlsite/store_facts.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <vector>

#include "catalog_ext/name_lookups.h"
#include "dlsite/creator_match.h"
#include "organize/evidence/evidence.h"
#include "organize/store/apply.h"
#include "storage/statement.h"
#include "text/unicode.h"

namespace corvale::dlsite {

using storage::Statement;
using storage::StorageError;

namespace {

// These names serve both as evidence fields and as the creator roles they are compared with, so
// the spelling must match on both sides.
constexpr std::array<std::string_view, 4> kPersonFields{"voice_actor", "illustrator", "writer",
                                                        "composer"};
constexpr std::string_view kCircle = "circle";
constexpr std::string_view kGenre = "genre";
// Written on insert and on update alike, so a row taken over from the analysis loses its earlier
// confidence.
constexpr int64_t kStoreConfidence = 10000;

// The value is the text that gets stored; the key, from store_name_key, is what decides whether
// two values are the same.
struct ValuePair {
  std::string value;
  std::string key;
};

// `values` is what the product names, `applied` the part that upsert_store_evidence accepted. When
// `applied` stays empty, the analysis's rows of the field are left alone. `field` is a view of the
// constants above, so it stays valid.
struct FieldEntry {
  std::string_view field;
  std::vector<ValuePair> values;
  std::vector<std::string> applied;
};

struct EvidenceRow {
  int64_t id = 0;
  std::string value_key;
  std::string value;
};

// Holds the name chosen by match_store_creator, not the store's spelling, because the contributor
// is looked up by it at the end of apply_store_facts.
struct IdClaim {
  std::string name;
  std::string id;
};

// Appends (value, key) unless the key is empty or already listed.
void add_value(std::vector<ValuePair>& values, std::string value, std::string key) {
  // The first spelling of a key wins and the product's order is kept.
  if (key.empty()) return;
  for (const ValuePair& pair : values)
    if (pair.key == key) return;
  values.push_back(ValuePair{std::move(value), std::move(key)});
}

// SQLite counts the rows inserted, updated and deleted on this connection since it was opened, so
// only the difference of two readings means anything. A row rewritten with equal values counts
// too.
Result<int64_t, StorageError> total_changes(sqlite3* db) {
  auto st = TRY(Statement::cached(db, "SELECT total_changes()"));
  if (!TRY(st->step())) return Err{StorageError{storage::sqlite_no_row()}};
  return st->integer(0);
}

// The status is not asked for, so even a rejected row of the user keeps the store out of the
// field. The transparent comparison allows lookups by string_view.
Result<std::set<std::string, std::less<>>, StorageError> user_fields(sqlite3* db, int64_t work_id) {
  auto st = TRY(Statement::cached(
      db, "SELECT DISTINCT field FROM work_evidence WHERE work_id=?1 AND source='user'"));
  st->bind(1, work_id);
  std::set<std::string, std::less<>> fields;
  while (TRY(st->step())) fields.insert(TRY(st->text(0)));
  return fields;
}

// The statement must take the work as ?1 and the field as ?2, and select id, value_key and value
// in that order. The rows are gathered before returning, so callers can change the table while
// they loop over them.
Result<std::vector<EvidenceRow>, StorageError> evidence_rows(sqlite3* db, const char* sql,
                                                             int64_t work_id,
                                                             std::string_view field) {
  auto st = TRY(Statement::cached(db, sql));
  st->bind(1, work_id).bind(2, field);
  std::vector<EvidenceRow> rows;
  while (TRY(st->step()))
    rows.push_back(EvidenceRow{TRY(st->integer(0)), TRY(st->text(1)), TRY(st->text(2))});
  return rows;
}

// The work's store rows of the field that the listener has not rejected.
Result<std::vector<EvidenceRow>, StorageError> store_rows(sqlite3* db, int64_t work_id,
                                                          std::string_view field) {
  // Leaving rejected rows out keeps delete_stale from removing them; they must survive so that
  // upsert_store_evidence finds them and refuses the value again.
  return evidence_rows(db,
                       "SELECT id,value_key,value FROM work_evidence WHERE work_id=?1 AND "
                       "field=?2 AND source='dlsite' AND status<>'rejected'",
                       work_id, field);
}

// The field's accepted rows of the analysis sources. Read through the
// work's own rows (work_id, field): the unary + keeps SQLite from walking
// every accepted row of the field in the catalogue instead.
Result<std::vector<EvidenceRow>, StorageError> other_accepted_evidence(sqlite3* db, int64_t work_id,
                                                                       std::string_view field) {
  // An analysis row that shares its key with a store value is missing here once
  // upsert_store_evidence has changed its source to 'dlsite'.
  return evidence_rows(db,
                       "SELECT id,value_key,value FROM work_evidence WHERE work_id=?1 AND "
                       "field=?2 AND +status='accepted' AND source NOT IN ('user','dlsite')",
                       work_id, field);
}

// Turns an accepted row back into a suggestion and takes its value off.
Result<void, StorageError> demote_evidence(sqlite3* db, int64_t work_id, std::string_view field,
                                           const EvidenceRow& row, int64_t now) {
  // The row is kept, unlike in delete_stale, so the analysis's finding remains on record as a
  // suggestion.
  auto st = TRY(Statement::cached(
      db, "UPDATE work_evidence SET status='suggested',updated_ms=?2 WHERE id=?1"));
  st->bind(1, row.id).bind(2, now);
  TRY(st->run());
  return organize::unapply_evidence(db, work_id, field, row.value_key, row.value);
}

Result<void, StorageError> delete_stale(sqlite3* db, int64_t work_id, std::string_view field,
                                        const EvidenceRow& row) {
  // The key and value were copied into `row` beforehand, as unapply_evidence still needs them when
  // the database row is gone.
  auto st = TRY(Statement::cached(db, "DELETE FROM work_evidence WHERE id=?1"));
  st->bind(1, row.id);
  TRY(st->run());
  return organize::unapply_evidence(db, work_id, field, row.value_key, row.value);
}

// Compares keys, so a name whose spelling alone changed does not count as stale; the upsert then
// rewrites its value in place.
bool in_values(const std::vector<ValuePair>& values, const std::string& key) {
  return std::any_of(values.begin(), values.end(),
                     [&](const ValuePair& pair) { return pair.key == key; });
}

}  // namespace

Result<bool, StorageError> upsert_store_evidence(sqlite3* db, int64_t work_id,
                                                 std::string_view field, std::string_view value,
                                                 std::string_view value_key,
                                                 std::string_view detail, int64_t updated_ms) {
  // Text that is too long is skipped whole, not shortened. The limit counts Unicode scalars, so a
  // Japanese character counts once and not as its three UTF-8 bytes.
  if (text::count_scalars(value) > kMaxEvidenceChars ||
      text::count_scalars(value_key) > kMaxEvidenceChars)
    return false;
  std::optional<int64_t> existing;
  {
    // The scope ends the reading statement before the row it stands on is written.
    auto st = TRY(Statement::cached(db,
                                    "SELECT id,status,source FROM work_evidence WHERE "
                                    "work_id=?1 AND field=?2 AND value_key=?3"));
    st->bind(1, work_id).bind(2, field).bind(3, value_key);
    if (TRY(st->step())) {
      const std::string status = TRY(st->text(1));
      const std::string source = TRY(st->text(2));
      // False means the value is not listed as applied. A genre stops here whenever a row with its
      // key exists, whatever its source or status, so later runs leave it untouched.
      if (status == "rejected" || source == "user" || field == kGenre) return false;
      existing = TRY(st->integer(0));
    }
  }
  // Takes the row over whatever its earlier source: a suggestion of the analysis becomes an
  // accepted store row with the same id and key.
  if (existing) {
    auto st = TRY(Statement::cached(
        db,
        "UPDATE work_evidence SET value=?2,source='dlsite',confidence_bp=?3,status='accepted',"
        "detail=?4,updated_ms=?5 WHERE id=?1"));
    st->bind(1, *existing)
        .bind(2, value)
        .bind(3, kStoreConfidence)
        .bind(4, detail)
        .bind(5, updated_ms);
    TRY(st->run());
    return true;
  }
  auto st = TRY(Statement::cached(
      db,
      "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,status,"
      "detail,updated_ms) VALUES(?1,?2,?3,?4,'dlsite',?5,'accepted',?6,?7)"));
  st->bind(1, work_id)
      .bind(2, field)
      .bind(3, value)
      .bind(4, value_key)
      .bind(5, kStoreConfidence)
      .bind(6, detail)
      .bind(7, updated_ms);
  TRY(st->run());
  return true;
}

// Tries three names in turn: the organization of another work with the same store circle id, an
// organization whose name has the same key, and last the store's own spelling. This keeps one
// circle from being spread over several organizations.
Result<std::string, StorageError> resolve_store_circle(sqlite3* db, const DlsiteProduct& product,
                                                       std::string_view circle_name) {
  if (product.circle_id) {
    // The organization another stored product of the same store circle is
    // already shown under.
    auto st = TRY(Statement::cached(
        db,
        "SELECT o.name FROM dlsite_work d JOIN work w ON w.id=d.work_id JOIN organization o ON "
        "o.id=w.organization_id WHERE d.circle_id=?1 AND d.code<>?2 AND d.state='ok' AND "
        "EXISTS(SELECT 1 FROM work_evidence e WHERE e.work_id=w.id AND e.field='circle' AND "
        "e.source='dlsite' AND e.status='accepted' AND lower(e.value)=lower(o.name)) LIMIT 1"));
    // The product's own code is excluded so that its earlier result does not confirm itself. The
    // EXISTS clause asks for accepted store evidence with the organization's name, so an
    // organization the work got in another way is not taken over.
    st->bind(1, *product.circle_id).bind(2, product.code);
    if (TRY(st->step())) return st->text(0);
  }
  const std::string key = store_name_key(circle_name);
  // Keys are computed in C++, so the names are scanned one by one. Circles come first, then the
  // lowest id: with matches at id 3 of another kind and id 9 of kind 'circle', id 9 wins. The
  // literal limit and kMaxCircleScan must change together.
  auto st = TRY(Statement::cached(
      db,
      "SELECT name FROM organization ORDER BY CASE kind WHEN 'circle' THEN 0 ELSE 1 END, id "
      "LIMIT 100000"));
  static_assert(kMaxCircleScan == 100000, "the organization scan holds the limit");
  while (TRY(st->step())) {
    std::string name = TRY(st->text(0));
    if (store_name_key(name) == key) return name;
  }
  return std::string(circle_name);
}

Result<StoreApply, StorageError> apply_store_facts(sqlite3* db, int64_t work_id,
                                                   const DlsiteProduct& product, bool genres,
                                                   const Clock& clock) {
  // Read once, so all rows written directly by this pass carry the same time.
  const int64_t now = stamp_ms(clock);
  // Must be read before the first write, or that write would be missing from the comparison at the
  // end.
  const int64_t changes_before = TRY(total_changes(db));
  const auto held = TRY(user_fields(db, work_id));
  const std::string detail = "DLsite " + product.code;
  PersonSnapshot persons = TRY(PersonSnapshot::load(db));

  std::vector<FieldEntry> entries;
  std::vector<IdClaim> claims;
  for (std::string_view field : kPersonFields) {
    // Without an entry none of the later loops touches the field: nothing is deleted, added or
    // demoted, and no store id is claimed through it.
    if (held.contains(field)) continue;
    FieldEntry entry{field, {}, {}};
    for (const records::Creator& creator : product.creators) {
      if (creator.role != field) continue;
      std::string name = TRY(match_store_creator(db, persons, creator));
      // The name is copied here because it is moved into the entry below. The claim is kept even
      // when add_value drops the name as a duplicate.
      if (creator.id) claims.push_back(IdClaim{name, *creator.id});
      std::string key = store_name_key(name);
      add_value(entry.values, std::move(name), std::move(key));
    }
    // Added even when empty, so that store rows of a role the product no longer credits are found
    // stale and deleted.
    entries.push_back(std::move(entry));
  }
  if (!held.contains(kCircle)) {
    FieldEntry entry{kCircle, {}, {}};
    if (product.circle_name) {
      std::string name = TRY(resolve_store_circle(db, product, *product.circle_name));
      std::string key = store_name_key(name);
      add_value(entry.values, std::move(name), std::move(key));
    }
    // A product without a circle name gives an empty entry, which removes the store's earlier
    // circle but leaves the analysis's.
    entries.push_back(std::move(entry));
  }
  // With genres switched off there is no entry at all, so genres stored earlier stay instead of
  // being deleted as stale.
  if (genres && !held.contains(kGenre)) {
    FieldEntry entry{kGenre, {}, {}};
    for (const std::string& genre : product.genres)
      add_value(entry.values, genre, store_name_key(genre));
    entries.push_back(std::move(entry));
  }

  for (FieldEntry& entry : entries) {
    // For stored keys a and b and a product naming b and c, this deletes a; the next loop then
    // refreshes b and inserts c.
    for (const EvidenceRow& row : TRY(store_rows(db, work_id, entry.field)))
      if (!in_values(entry.values, row.value_key)) TRY(delete_stale(db, work_id, entry.field, row));
    for (const ValuePair& pair : entry.values)
      if (TRY(upsert_store_evidence(db, work_id, entry.field, pair.value, pair.key, detail, now)))
        entry.applied.push_back(pair.value);
  }

  // The store's circle replaces what the analysis found.
  for (const FieldEntry& entry : entries) {
    // If the store's circle was rejected or is too long, nothing was applied and the analysis's
    // circle keeps its place.
    if (entry.field != kCircle || entry.applied.empty()) continue;
    for (const EvidenceRow& row : TRY(other_accepted_evidence(db, work_id, kCircle)))
      TRY(demote_evidence(db, work_id, kCircle, row, now));
    // Detaches the work from an organization of another name before the accepted evidence is
    // applied. SQLite's built-in lower() folds ASCII letters only. A circle entry holds at most
    // one value, so front() is the whole of it.
    auto st = TRY(Statement::cached(
        db,
        "UPDATE work SET organization_id=NULL WHERE id=?1 AND organization_id IS NOT NULL AND "
        "organization_id NOT IN (SELECT id FROM organization WHERE lower(name)=lower(?2))"));
    st->bind(1, work_id).bind(2, std::string_view(entry.applied.front()));
    TRY(st->run());
  }

  StoreApply result;
  // Runs after the circle's old link is cleared and before the person lookups below, which
  // therefore see the catalogue with this evidence applied.
  result.tags_created = TRY(organize::apply_accepted_evidence(db, work_id, clock)).tags_created;

  // The store's persons replace the analysis's, except rows naming one of
  // them.
  for (const FieldEntry& entry : entries) {
    if (entry.field == kCircle || entry.field == kGenre || entry.applied.empty()) continue;
    // Compares persons, not spellings: if the store's name leads to person 12, an analysis row
    // leading to 12 stays accepted, while one leading to 30 or to nobody is demoted. If no applied
    // name leads to a person, the set is empty and all these rows are demoted.
    std::set<int64_t> credited;
    for (const std::string& value : entry.applied)
      if (auto person = TRY(catalog_ext::find_person(db, value))) credited.insert(*person);
    for (const EvidenceRow& row : TRY(other_accepted_evidence(db, work_id, entry.field))) {
      const std::optional<int64_t> person = TRY(catalog_ext::find_person(db, row.value));
      if (!person || !credited.contains(*person))
        TRY(demote_evidence(db, work_id, entry.field, row, now));
    }
  }

  // A store id is only ever filled in: a contributor that has one keeps it, and an id already held
  // by a contributor is not given out again. Of two claims on one person the first therefore wins.
  for (const IdClaim& claim : claims) {
    const std::optional<int64_t> person = TRY(catalog_ext::find_person(db, claim.name));
    if (!person) continue;
    auto st = TRY(Statement::cached(
        db,
        "UPDATE contributor SET dlsite_id=?2 WHERE id=?1 AND dlsite_id IS NULL AND NOT "
        "EXISTS(SELECT 1 FROM contributor c WHERE c.dlsite_id=?2)"));
    st->bind(1, *person).bind(2, std::string_view(claim.id));
    TRY(st->run());
  }

  // The count covers the whole pass, including what the called functions wrote on this connection.
  // The revision grows by one however many rows changed, and a pass that wrote nothing leaves the
  // media items as they were.
  if (TRY(total_changes(db)) > changes_before) {
    auto st = TRY(Statement::cached(
        db, "UPDATE media_item SET revision=revision+1,updated_ms=?2 WHERE work_id=?1"));
    st->bind(1, work_id).bind(2, now);
    TRY(st->run());
    result.changed = true;
  }
  return result;
}

}  // namespace corvale::dlsite
