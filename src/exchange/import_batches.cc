/*
 * Applies parsed performer, studio and tag records to the catalogue database, a batch at a time.
 * Each function walks its batch in order, gets a row id by name, then adds what the record brings
 * while leaving stored aliases and parents in place. Blank names are passed over. A storage error
 * ends the batch through TRY, and the code here begins no transaction around the writes already
 * made. Refused parent links are reported by the record's position in the batch.
 */
#include "exchange/import_batches.h"

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "base/ascii.h"
#include "catalog_ext/name_lookups.h"
#include "json/json.h"
#include "storage/statement.h"

namespace corvale::exchange {

using storage::StorageError;

namespace {

constexpr char kPersonAliasesSql[] = "SELECT aliases_json FROM contributor WHERE id=?1";
constexpr char kWritePersonAliasesSql[] = "UPDATE contributor SET aliases_json=?1 WHERE id=?2";
// A stored parent wins: with parent 7 in the row and 9 bound, 7 stays.
constexpr char kSetStudioParentSql[] =
    "UPDATE organization SET parent_id=coalesce(parent_id,?1) WHERE id=?2";
// Whether studio ?2, still without a parent, lies above ?1: the walk up
// from ?1 along the parents, as a set, so that it ends even on a stored
// cycle.
constexpr char kStudioAboveSql[] =
    "WITH RECURSIVE up(id) AS (SELECT ?1 UNION SELECT o.parent_id FROM organization o JOIN up "
    "ON o.id=up.id WHERE o.parent_id IS NOT NULL) SELECT 1 FROM up WHERE id=?2 AND "
    "(SELECT parent_id FROM organization WHERE id=?2) IS NULL LIMIT 1";
// Selecting from the tag's own row gives the alias that tag's namespace, and inserts nothing when
// the id is unknown. SQLite's built-in lower() folds ASCII letters only.
constexpr char kInsertTagAliasSql[] =
    "INSERT OR IGNORE INTO tag_alias(namespace,normalized_alias,tag_id) "
    "SELECT namespace,lower(?2),?1 FROM tag WHERE id=?1";
// OR IGNORE passes over a uniqueness conflict, but an error raised by a trigger still reaches the
// caller.
constexpr char kInsertTagEdgeSql[] = "INSERT OR IGNORE INTO tag_edge(parent_id,child_id) VALUES(?1,?2)";

// The stored aliases of a person; an empty list for anything but a JSON
// array of strings. A missing person is the access layer's NoRow.
Result<std::vector<std::string>, StorageError> stored_aliases(sqlite3* db, int64_t id) {
  auto st = TRY(storage::Statement::cached(db, kPersonAliasesSql));
  st->bind(1, id);
  if (!TRY(st->step())) return Err{StorageError{storage::Sqlite{storage::sqlite_no_row()}}};
  const std::string_view text = st->column_text(0);
  auto list = json::from_json<std::vector<std::string>>(text);
  if (!list) return std::vector<std::string>{};
  return std::move(list).value();
}

bool holds_ignoring_ascii_case(const std::vector<std::string>& list, std::string_view name) {
  for (const std::string& entry : list)
    if (ascii_iequals(entry, name)) return true;
  return false;
}

// Stored aliases stay first and in order, new ones follow. For a person "Bea" with ["Ann"] stored,
// the record's ["ann", "BEA", "Cy", "cy"] leads to ["Ann", "Cy"].
Result<void, StorageError> merge_person_aliases(sqlite3* db, int64_t id, const PerformerJson& record) {
  std::vector<std::string_view> fresh;
  for (const std::string& alias : record.aliases) {
    // Blank aliases don't use up the limit, but duplicates do, as they are dropped only later.
    if (fresh.size() == kMaxImportedAliases) break;  // the checks named the rest
    const std::string_view trimmed = catalog_ext::trim_name(alias);
    if (!trimmed.empty()) fresh.push_back(trimmed);
  }
  if (fresh.empty()) return {};
  std::vector<std::string> merged = TRY(stored_aliases(db, id));
  const size_t stored = merged.size();
  for (std::string_view alias : fresh) {
    // Searches the growing list, not just the stored one, so repeats within the record are caught
    // too.
    if (holds_ignoring_ascii_case(merged, alias) || ascii_iequals(alias, record.name)) continue;
    merged.emplace_back(alias);
  }
  // The list is only ever appended to, so an equal size means nothing changed and the write can be
  // spared.
  if (merged.size() == stored) return {};
  auto st = TRY(storage::Statement::cached(db, kWritePersonAliasesSql));
  st->bind(1, json::to_json(merged));
  st->bind(2, id);
  return st->run();
}

}  // namespace

Result<int64_t, StorageError> import_performer_batch(sqlite3* db, std::vector<PerformerJson> batch) {
  int64_t applied = 0;
  for (const PerformerJson& record : batch) {
    if (catalog_ext::trim_name(record.name).empty()) continue;
    const int64_t id = TRY(catalog_ext::ensure_person(db, record.name));
    TRY(merge_person_aliases(db, id, record));
    // Counts every record with a usable name, including one that added nothing new.
    ++applied;
  }
  return applied;
}

Result<StudioBatchOutcome, StorageError> import_studio_batch(sqlite3* db,
                                                             std::vector<StudioJson> batch) {
  StudioBatchOutcome out;
  for (size_t at = 0; at < batch.size(); ++at) {
    const StudioJson& record = batch[at];
    const std::string_view name = catalog_ext::trim_name(record.name);
    if (name.empty()) continue;
    const int64_t id = TRY(catalog_ext::ensure_studio(db, name));
    if (record.parent_studio) {
      const std::string_view parent = catalog_ext::trim_name(*record.parent_studio);
      // Equal names are settled here without looking the parent up.
      if (!parent.empty() && ascii_iequals(parent, name)) out.own_parents.push_back(at);
      if (!parent.empty() && !ascii_iequals(parent, name)) {
        const int64_t parent_id = TRY(catalog_ext::ensure_studio(db, parent));
        // Two different names may still lead to the same row, so the ids are compared as well.
        if (parent_id == id) out.own_parents.push_back(at);
        if (parent_id != id) {
          // The check has to run before the update. If A is the stored parent of B and a record
          // gives A the parent B, the walk up from B reaches A, and the link is left out. When A
          // already has a parent, the query finds nothing and the update keeps that parent.
          auto above = TRY(storage::Statement::cached(db, kStudioAboveSql));
          above->bind(1, parent_id);
          above->bind(2, id);
          if (TRY(above->step())) {
            out.cyclic_parents.push_back(at);
          } else {
            auto st = TRY(storage::Statement::cached(db, kSetStudioParentSql));
            st->bind(1, parent_id);
            st->bind(2, id);
            TRY(st->run());
          }
        }
      }
    }
    // A record whose parent was refused still counts, since the studio itself is in place.
    ++out.applied;
  }
  return out;
}

Result<TagBatchOutcome, StorageError> import_tag_batch(sqlite3* db, std::vector<TagJson> batch) {
  TagBatchOutcome out;
  for (size_t at = 0; at < batch.size(); ++at) {
    const TagJson& record = batch[at];
    if (catalog_ext::trim_name(record.name).empty()) continue;
    const catalog_ext::UserTag tag = TRY(catalog_ext::ensure_user_tag(db, record.name));
    // Stays true once any tag, the record's own or a parent, had to be created.
    out.tag_created |= tag.created;
    for (const std::string& alias : record.aliases) {
      const std::string_view trimmed = catalog_ext::trim_name(alias);
      if (trimmed.empty()) continue;
      auto st = TRY(storage::Statement::cached(db, kInsertTagAliasSql));
      st->bind(1, tag.id);
      st->bind(2, trimmed);
      TRY(st->run());
    }
    for (const std::string& parent_name : record.parents) {
      if (catalog_ext::trim_name(parent_name).empty()) continue;
      const catalog_ext::UserTag parent = TRY(catalog_ext::ensure_user_tag(db, parent_name));
      out.tag_created |= parent.created;
      // Compares ids rather than names, so any spelling that leads to the same tag is caught.
      if (parent.id == tag.id) {
        // A record can appear several times in this list, once for each parent left out.
        out.left_out_parents.emplace_back(at, std::string(kOwnParentTagNotice));
        continue;
      }
      auto st = TRY(storage::Statement::cached(db, kInsertTagEdgeSql));
      // The order matters: the parent is bound first and the child second, and swapping them would
      // turn the hierarchy upside down.
      st->bind(1, parent.id);
      st->bind(2, tag.id);
      // A link the catalogue refuses ("tag hierarchy cycle" above all) is
      // left out and named; the rest of the batch still applies.
      if (!st->run().ok())
        out.left_out_parents.emplace_back(at, tag_parent_cycle_notice(catalog_ext::trim_name(parent_name)));
    }
    ++out.applied;
  }
  return out;
}

}  // namespace corvale::exchange
