/*
 * Turns a work's accepted evidence rows into catalogue links and takes one value's link off again.
 * The apply side loads the accepted rows in priority order, parses each field text and passes the
 * row on to the person, circle or tag writer; the un-apply side makes the same three-way choice to
 * remove a link. Both sides look tags up through find_tag, so a tag is removed under the namespace
 * and key it was stored with. All the SQL runs on the caller's connection, and the first storage
 * error ends the call through TRY, with the earlier writes left to the caller's transaction.
 */
#include "organize/store/apply.h"

#include <sqlite3.h>

#include <array>
#include <vector>

#include "catalog/work_identity.h"
#include "catalog_ext/name_lookups.h"
#include "organize/evidence/names.h"
#include "storage/statement.h"

namespace corvale::organize {

using storage::Statement;
using storage::StorageError;

namespace {

bool is_person_field(EvidenceField field) {
  return field == EvidenceField::voice_actor || field == EvidenceField::illustrator ||
         field == EvidenceField::writer || field == EvidenceField::composer;
}

bool is_tag_field(EvidenceField field) {
  return field == EvidenceField::genre || field == EvidenceField::language;
}

// The field stays text here because the table may hold a text that parse_evidence_field does not
// know; such a row is skipped later instead of failing the read.
struct AcceptedRow {
  std::string field;
  std::string value;
  std::string value_key;
  std::string source;
};

// The whole result is collected before the caller writes anything. The order decides which circle
// row wins: a user row at 5000 comes before another source's row at 9000, and of two such rows at
// 9000 the lower id comes first.
Result<std::vector<AcceptedRow>, StorageError> read_accepted(sqlite3* db, int64_t work_id) {
  auto st = TRY(Statement::prepare(
      db,
      "SELECT field,value,value_key,source FROM work_evidence WHERE work_id=?1 AND "
      "status='accepted' ORDER BY CASE source WHEN 'user' THEN 0 ELSE 1 END, confidence_bp DESC, "
      "id"));
  st.bind(1, work_id);
  return st.collect_rows([](Statement& s) -> Result<AcceptedRow, StorageError> {
    return AcceptedRow{TRY(s.text(0)), TRY(s.text(1)), TRY(s.text(2)), TRY(s.text(3))};
  });
}

// The contributor must exist first, since the credit stores its id. OR IGNORE lets a credit that
// is already there pass without an error, which is what makes a repeated apply possible.
Result<void, StorageError> credit_person(sqlite3* db, int64_t work_id, EvidenceField field,
                                         std::string_view value) {
  const int64_t person = TRY(catalog_ext::ensure_person(db, value));
  auto st = TRY(Statement::cached(
      db, "INSERT OR IGNORE INTO work_credit(work_id,contributor_id,role) VALUES(?1,?2,?3)"));
  st->bind(1, work_id).bind(2, person).bind(3, evidence_field_text(field));
  return st->run();
}

// The first accepted circle row of an apply.
Result<void, StorageError> apply_circle(sqlite3* db, int64_t work_id, const AcceptedRow& row) {
  // The inner join gives no row when the work has no organization, so `set` keeps its initial true
  // and the new circle is written.
  auto current = TRY(Statement::prepare(
      db,
      "SELECT o.id,o.name FROM work w JOIN organization o ON o.id=w.organization_id WHERE "
      "w.id=?1"));
  current.bind(1, work_id);
  bool set = true;
  if (TRY(current.step())) {
    const std::string name = TRY(current.text(1));
    // A current circle with a proper name is replaced only by the user's
    // own choice, never by what the analysis or the store found.
    set = !clean_candidate_name(name).has_value() || row.source == "user";
  }
  if (!set) return {};
  // Looked up only once the change is decided, so a row that loses to the current circle leaves no
  // unused organization behind.
  const int64_t organization = TRY(catalog::find_or_create_circle(db, row.value));
  auto update = TRY(Statement::prepare(db, "UPDATE work SET organization_id=?2 WHERE id=?1"));
  update.bind(1, work_id).bind(2, organization);
  return update.run();
}

// Creates the tag if needed, then links it to the work's media. The WHERE in the INSERT's SELECT
// also matters to the parser: without one, SQLite could read ON CONFLICT as a join condition.
Result<bool, StorageError> apply_tag(sqlite3* db, int64_t work_id, EvidenceField field,
                                     const AcceptedRow& row, const Clock& clock) {
  // A language is shown by its key, so value_key "ja" gives 日本語 whatever the row's value says; a
  // genre is shown as its value.
  const std::string display =
      field == EvidenceField::language ? language_display_name(row.value_key) : row.value;
  const TagRef tag =
      TRY(find_or_create_tag(db, evidence_field_text(field), row.value_key, display));
  const int64_t now = stamp_ms(clock);
  // One insert for all media of the work; a decision already recorded for a
  // medium, accepted or not, is left alone.
  auto st = TRY(Statement::cached(
      db,
      "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT id,?2,1,?3 FROM "
      "media_item WHERE work_id=?1 ON CONFLICT(media_id,tag_id) DO NOTHING"));
  st->bind(1, work_id).bind(2, tag.id).bind(3, now);
  TRY(st->run());
  // Reports the new tag, not the links: for a work without media no manual_tag row is inserted,
  // yet this can still be true.
  return tag.created;
}

}  // namespace

// Tries the numbers from 0 up to kEvidenceFieldCount, so the enumerators must be contiguous from
// zero and the count must cover them. A field beyond the count would parse as none, and its rows
// would be skipped without an error.
std::optional<EvidenceField> parse_evidence_field(std::string_view text) {
  for (int i = 0; i < kEvidenceFieldCount; ++i) {
    const auto field = static_cast<EvidenceField>(i);
    if (evidence_field_text(field) == text) return field;
  }
  return std::nullopt;
}

std::string language_display_name(std::string_view key) {
  struct Name {
    std::string_view key;
    std::string_view display;
  };
  static constexpr std::array<Name, 4> kNames{{
      {"ja", "日本語"},
      {"ko", "한국어"},
      {"en", "English"},
      {"zh", "中文"},
  }};
  for (const Name& name : kNames)
    if (name.key == key) return std::string(name.display);
  return std::string(key);
}

Result<std::optional<int64_t>, StorageError> find_tag(sqlite3* db, std::string_view ns,
                                                      std::string_view key) {
  auto st =
      TRY(Statement::cached(db, "SELECT id FROM tag WHERE namespace=?1 AND canonical_key=?2"));
  st->bind(1, ns).bind(2, key);
  // No row means the tag does not exist, which is an empty result and not an error.
  if (!TRY(st->step())) return std::optional<int64_t>{};
  return std::optional<int64_t>{TRY(st->integer(0))};
}

Result<TagRef, StorageError> find_or_create_tag(sqlite3* db, std::string_view ns,
                                                std::string_view key,
                                                std::string_view display_name) {
  if (auto id = TRY(find_tag(db, ns, key))) return TagRef{*id, false};
  auto st = TRY(Statement::cached(
      db, "INSERT INTO tag(namespace,canonical_key,display_name) VALUES(?1,?2,?3)"));
  st->bind(1, ns).bind(2, key).bind(3, display_name);
  TRY(st->run());
  // The rowid belongs to this connection's latest insert, so it has to be read before anything
  // else inserts on it.
  return TagRef{sqlite3_last_insert_rowid(db), true};
}

Result<ApplyOutcome, StorageError> apply_accepted_evidence(sqlite3* db, int64_t work_id,
                                                           const Clock& clock) {
  const std::vector<AcceptedRow> rows = TRY(read_accepted(db, work_id));
  ApplyOutcome outcome;
  bool circle_handled = false;
  for (const AcceptedRow& row : rows) {
    const std::optional<EvidenceField> field = parse_evidence_field(row.field);
    if (!field) continue;
    if (is_person_field(*field)) {
      TRY(credit_person(db, work_id, *field, row.value));
    } else if (*field == EvidenceField::circle) {
      if (circle_handled) continue;
      // Set before the outcome is known: if the row at 9000 leaves the current circle in place, a
      // second circle row at 8500 is not tried either.
      circle_handled = true;
      TRY(apply_circle(db, work_id, row));
    } else if (is_tag_field(*field)) {
      if (TRY(apply_tag(db, work_id, *field, row, clock))) outcome.tags_created = true;
    }
  }
  return outcome;
}

Result<void, StorageError> unapply_evidence(sqlite3* db, int64_t work_id, std::string_view field,
                                            std::string_view value_key, std::string_view value) {
  const std::optional<EvidenceField> parsed = parse_evidence_field(field);
  if (!parsed) return {};
  {
    // Looks at the rows as they stand now, so the caller must have changed or deleted its row
    // first; otherwise that row still counts as accepted and nothing is removed.
    auto still = TRY(Statement::cached(
        db,
        "SELECT EXISTS(SELECT 1 FROM work_evidence WHERE work_id=?1 AND field=?2 AND "
        "value_key=?3 AND status='accepted')"));
    still->bind(1, work_id).bind(2, field).bind(3, value_key);
    // SELECT EXISTS yields one row, 0 or 1, so a missing row is reported as a storage error and
    // not taken for "no".
    if (!TRY(still->step())) return Err{StorageError{storage::sqlite_no_row()}};
    if (TRY(still->boolean(0))) return {};
  }
  if (is_person_field(*parsed)) {
    // find_person, not ensure_person: taking a value off must not create the person it names.
    const std::optional<int64_t> person = TRY(catalog_ext::find_person(db, value));
    if (!person) return {};
    auto st = TRY(Statement::cached(
        db, "DELETE FROM work_credit WHERE work_id=?1 AND contributor_id=?2 AND role=?3"));
    // The parse matched exactly, so `field` is the same text credit_person stored as the role.
    st->bind(1, work_id).bind(2, *person).bind(3, field);
    return st->run();
  }
  if (*parsed == EvidenceField::circle) {
    // The name check protects a circle that has changed since: the value "Abc" clears a circle
    // called "ABC" but leaves "Abd". IN is used because several organizations may match once case
    // is ignored.
    auto st = TRY(Statement::cached(
        db,
        "UPDATE work SET organization_id=NULL WHERE id=?1 AND organization_id IN (SELECT id "
        "FROM organization WHERE lower(name)=lower(?2))"));
    st->bind(1, work_id).bind(2, value);
    return st->run();
  }
  // Persons and the circle have returned above, so what remains is a tag field whose text is the
  // namespace.
  const std::optional<int64_t> tag = TRY(find_tag(db, field, value_key));
  if (!tag) return {};
  auto st = TRY(Statement::cached(
      db,
      "DELETE FROM manual_tag WHERE tag_id=?1 AND accepted=1 AND media_id IN (SELECT id FROM "
      "media_item WHERE work_id=?2)"));
  // Rows with accepted=0 are kept, so a later apply still runs into them and does not put the tag
  // back.
  st->bind(1, *tag).bind(2, work_id);
  return st->run();
}

}  // namespace corvale::organize
