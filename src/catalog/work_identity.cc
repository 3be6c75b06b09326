/*
 * Attaches media items to the work that a product code names, creating the work when the code is
 * new. A batch is first checked in memory, then written inside a savepoint: evidence, work and
 * title, circle, the code's confirmation level, and last the media rows. A refusal or storage
 * error at any step undoes the whole batch. What is already stored mostly wins: a circle is only
 * filled in, a confirmation level only rises, and a title changes only while it is provisional.
 * Cover file names are recognised here too, without the database.
 */
#include "catalog/work_identity.h"

#include <set>
#include <utility>

#include "base/utf8.h"
#include "catalog/path_parts.h"
#include "catalog/product_code.h"
#include "storage/connection.h"
#include "storage/statement.h"
#include "text/unicode.h"

namespace corvale::catalog {

using storage::changed_rows;
using storage::Statement;
using storage::StorageError;

namespace {

// A broken linking rule: "invalid storage configuration: " + message.
StorageError rule_violation(std::string_view message) {
  return StorageError(storage::InvalidConfiguration{std::string(message)});
}

// A non-rejected sighting of another code that does not list this code
// among its alternatives: its presence makes a media item's identity
// conflicting. ?1 is the code; `media` names the media id expression.
#define CORVALE_CONFLICTING_CANDIDATE(media)                            \
  "SELECT 1 FROM product_candidate x WHERE x.media_id=" media           \
  " AND x.status<>'rejected' AND x.normalized_code<>?1 AND NOT EXISTS(" \
  "SELECT 1 FROM json_each(x.detail_json,'$.alternative_codes') a WHERE a.value=?1)"

// True when at least one media item, in the batch or not, carries the code ?1 both from its file
// or folder name and from OCR. The OCR sighting counts only if its run is active and was made on
// the file's current revision; it may name the code outright or list it as an alternative. An item
// with a conflicting candidate does not count.
constexpr const char* kCodeAgreementSql =
    "SELECT EXISTS(SELECT 1 FROM product_candidate p "
    "JOIN product_candidate o ON o.media_id=p.media_id "
    "JOIN analysis_run r ON r.id=o.run_id "
    "JOIN file_entry f ON f.id=r.file_id "
    "WHERE p.source IN ('filename','folder') AND p.normalized_code=?1 "
    "AND p.status<>'rejected' AND o.source='ocr' AND o.status<>'rejected' "
    "AND r.active=1 AND r.file_revision=f.revision "
    "AND (o.normalized_code=?1 OR EXISTS(SELECT 1 FROM "
    "json_each(o.detail_json,'$.alternative_codes') a WHERE a.value=?1)) "
    "AND NOT EXISTS(" CORVALE_CONFLICTING_CANDIDATE("p.media_id") "))";

// Asked for each entry of a batch: the item ?2 needs its own file or folder name sighting of the
// code ?1 and no conflicting candidate. OCR is not required here, so one item read by OCR can
// support a whole folder whose names carry the code.
constexpr const char* kEntryEvidenceSql =
    "SELECT EXISTS(SELECT 1 FROM product_candidate p WHERE p.media_id=?2 "
    "AND p.source IN ('filename','folder') AND p.normalized_code=?1 "
    "AND p.status<>'rejected') "
    "AND NOT EXISTS(" CORVALE_CONFLICTING_CANDIDATE("?2") ")";

// The savepoint statements of a link, prepared once a connection like the
// others: a scan links every media file it probes.
Result<void, StorageError> run_cached(sqlite3* tx, const char* sql) {
  auto st = TRY(Statement::cached(tx, sql));
  return st->run();
}

// No row reads as false. The reset lets the caller bind the same cached statement again for its
// next entry.
Result<bool, StorageError> query_bool(Statement& stmt) {
  bool row = TRY(stmt.step());
  bool value = row && stmt.column_int64(0) != 0;
  stmt.reset();
  return value;
}

// The link itself; link_media_to_code_work wraps it in a savepoint.
Result<int64_t, StorageError> link_writes(sqlite3* tx, const Clock& clock, std::string_view code,
                                          std::string_view new_work_title,
                                          const std::optional<CleanedTitle>& cleaned,
                                          std::span<const LinkEntry> entries,
                                          ConfirmationLevel level) {
  // Only this level has to be proven from stored candidates; the path and user levels are taken on
  // the caller's word.
  if (level == ConfirmationLevel::kPathAndOcr) {
    auto agreement = TRY(Statement::cached(tx, kCodeAgreementSql));
    agreement->bind(1, code);
    if (!TRY(query_bool(*agreement))) return Err{rule_violation(kNeedsAgreement)};
    auto evidence = TRY(Statement::cached(tx, kEntryEvidenceSql));
    for (const LinkEntry& entry : entries) {
      evidence->bind(1, code).bind(2, entry.media_id);
      if (!TRY(query_bool(*evidence))) return Err{rule_violation(kConflictingEvidence)};
    }
  }

  // An empty title or circle is treated like a missing one, so it can neither replace a stored
  // title nor create a nameless organization.
  std::optional<std::string_view> path_title;
  std::optional<std::string_view> circle;
  if (cleaned) {
    if (cleaned->title && !cleaned->title->empty()) path_title = *cleaned->title;
    if (cleaned->circle && !cleaned->circle->empty()) circle = *cleaned->circle;
  }

  std::optional<int64_t> existing = TRY(work_of_code(tx, code));
  int64_t work_id = 0;
  if (!existing) {
    auto insert = TRY(
        Statement::cached(tx,
                          "INSERT INTO work(title,work_type,rj_code,catalog_state,metadata_source) "
                          "VALUES(?1,'voice',?2,?3,?4)"));
    insert->bind(1, new_work_title);
    // Codes with another prefix leave rj_code null; work_of_code finds their work through the
    // work_product_code row written below.
    if (code.substr(0, 2) == "RJ") {
      insert->bind(2, code);
    } else {
      insert->bind_null(2);
    }
    insert->bind(3,
                 std::string_view(level == ConfirmationLevel::kUser ? "user_confirmed" : "local"));
    insert->bind(4, std::string_view(path_title ? "path" : "local"));
    TRY(insert->run());
    // Must be read before the circle and code inserts below, which may change the connection's
    // last row id.
    work_id = sqlite3_last_insert_rowid(tx);
  } else {
    work_id = *existing;
    if (path_title) {
      // Replaces a title only while the work is still 'local' and its title is either the bare
      // code or came from OCR. The last condition avoids rewriting an equal title.
      auto retitle = TRY(Statement::cached(
          tx,
          "UPDATE work SET title=?1,metadata_source='path' WHERE id=?2 AND "
          "catalog_state='local' AND (title=?3 OR metadata_source='ocr') AND title<>?1"));
      retitle->bind(1, *path_title).bind(2, work_id).bind(3, code);
      TRY(retitle->run());
    }
  }

  if (circle) {
    int64_t organization_id = TRY(find_or_create_circle(tx, *circle));
    // Fills in a missing circle only; a work that already has an organization keeps it.
    auto set_circle = TRY(Statement::cached(
        tx, "UPDATE work SET organization_id=?1 WHERE id=?2 AND organization_id IS NULL"));
    set_circle->bind(1, organization_id).bind(2, work_id);
    TRY(set_circle->run());
  }

  // The level only climbs: path, then path_and_ocr, then user. A code stored as 'path_and_ocr'
  // stays so when linked again as 'path', and becomes 'user' when the user confirms it. On
  // conflict work_id is left alone, so a known code is never moved to another work.
  auto record = TRY(Statement::cached(
      tx,
      "INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES(?1,?2,?3) "
      "ON CONFLICT(code) DO UPDATE SET confirmed_by=excluded.confirmed_by WHERE "
      "(work_product_code.confirmed_by='path' AND excluded.confirmed_by='path_and_ocr') OR "
      "(work_product_code.confirmed_by<>'user' AND excluded.confirmed_by='user')"));
  record->bind(1, code).bind(2, work_id).bind(3, confirmation_level_text(level));
  TRY(record->run());

  // Takes an item that has no work, is already in this one, or sits in a work listed in
  // folder_work; an item of any other work is not taken away. An entry without a disc number keeps
  // the stored disc, whereas a missing track number clears the stored one.
  auto link = TRY(
      Statement::cached(tx,
                        "UPDATE media_item SET work_id=?1,role=?2,track_number=?3,updated_ms=?4,"
                        "disc_number=coalesce(?7,disc_number) WHERE id=?5 AND kind=?6 AND "
                        "(work_id IS NULL OR work_id=?1 OR "
                        "work_id IN (SELECT work_id FROM folder_work))"));
  const int64_t now_ms = clock.now_ms();
  for (const LinkEntry& entry : entries) {
    link->bind(1, work_id)
        .bind(2, std::string_view(entry.role))
        .bind(3, entry.track_number)
        .bind(4, now_ms)
        .bind(5, entry.media_id)
        .bind(6, std::string_view(entry.role == "track" ? "audio" : "image"))
        .bind(7, entry.disc_number);
    TRY(link->run());
    link->reset();
    // No changed row means that the item does not exist, is of the wrong kind for its role (tracks
    // must be audio, covers and bonus items images) or belongs to a work it may not leave. One
    // such entry refuses the whole batch.
    if (changed_rows(tx) != 1) return Err{rule_violation(kMediaNotLinkable)};
  }
  return work_id;
}

}  // namespace

std::string_view confirmation_level_text(ConfirmationLevel level) {
  switch (level) {
    case ConfirmationLevel::kPath: return "path";
    case ConfirmationLevel::kPathAndOcr: return "path_and_ocr";
    case ConfirmationLevel::kUser: return "user";
  }
  // Reached only by a value outside the enumeration, which then reads as the weakest level.
  return "path";
}

Result<void, StorageError> validate_link_batch(std::string_view code,
                                               std::string_view new_work_title,
                                               std::span<const LinkEntry> entries) {
  if (!is_strict_code(code) || entries.empty() || entries.size() > kMaxLinkBatch ||
      new_work_title.empty())
    return Err{rule_violation(kInvalidIdentityBatch)};
  std::set<int64_t> media_ids;
  // Numbers must be unique within one numbering key, not across the batch: track 1 under two
  // different keys passes, track 1 twice under one key is refused. The views point into entries,
  // which outlives the set.
  std::set<std::pair<std::string_view, int64_t>> track_numbers;
  for (const LinkEntry& entry : entries) {
    const bool role_ok = entry.role == "cover" || entry.role == "track" || entry.role == "bonus";
    bool ok = role_ok && media_ids.insert(entry.media_id).second;
    if (ok && entry.track_number) {
      ok = *entry.track_number >= 1 && entry.role == "track" &&
           track_numbers.emplace(entry.numbering, *entry.track_number).second;
    }
    // Like a track number, a disc number starts at 1 and is allowed only on tracks.
    if (ok && entry.disc_number) ok = *entry.disc_number >= 1 && entry.role == "track";
    if (!ok) return Err{rule_violation(kInvalidCoverOrTrack)};
  }
  return {};
}

Result<int64_t, StorageError> link_media_to_code_work(sqlite3* tx, const Clock& clock,
                                                      std::string_view code,
                                                      std::string_view new_work_title,
                                                      const std::optional<CleanedTitle>& path_title,
                                                      std::span<const LinkEntry> entries,
                                                      ConfirmationLevel level) {
  // Runs before the savepoint opens, so a malformed batch touches nothing in the database.
  TRY(validate_link_batch(code, new_work_title, entries));
  TRY(run_cached(tx, "SAVEPOINT link_media_to_code_work"));
  auto result = link_writes(tx, clock, code, new_work_title, path_title, entries, level);
  // ROLLBACK TO undoes the writes but leaves the savepoint open, so RELEASE has to follow. Their
  // own results are dropped so that the caller gets the error that refused the link.
  if (!result.ok()) {
    // Leave nothing of a refused link behind, even for a caller that goes on.
    (void)run_cached(tx, "ROLLBACK TO link_media_to_code_work");
    (void)run_cached(tx, "RELEASE link_media_to_code_work");
    return result;
  }
  TRY(run_cached(tx, "RELEASE link_media_to_code_work"));
  return result;
}

// Looks in both places a code can be stored, the recorded codes and the work's own rj_code, so a
// work known by only one of them is still found. No match gives none, not an error.
Result<std::optional<int64_t>, StorageError> work_of_code(sqlite3* db, std::string_view code) {
  // Ordered explicitly: the lowest id wins when both lookups give a work.
  auto query =
      TRY(Statement::cached(db,
                            "SELECT work_id FROM work_product_code WHERE code=?1 "
                            "UNION SELECT id FROM work WHERE rj_code=?1 ORDER BY 1 LIMIT 1"));
  query->bind(1, code);
  if (!TRY(query->step())) return std::optional<int64_t>();
  return std::optional<int64_t>(query->column_int64(0));
}

// Matches the name without regard to case as SQL lower() sees it. An organization of kind 'circle'
// is preferred, then the lowest id, but one of another kind is reused before a new circle is
// created.
Result<int64_t, StorageError> find_or_create_circle(sqlite3* tx, std::string_view name) {
  auto find =
      TRY(Statement::cached(tx,
                            "SELECT id FROM organization WHERE lower(name)=lower(?1) "
                            "ORDER BY CASE kind WHEN 'circle' THEN 0 ELSE 1 END,id LIMIT 1"));
  find->bind(1, name);
  if (TRY(find->step())) return find->column_int64(0);
  auto insert =
      TRY(Statement::cached(tx, "INSERT INTO organization(name,kind) VALUES(?1,'circle')"));
  insert->bind(1, name);
  TRY(insert->run());
  return sqlite3_last_insert_rowid(tx);
}

bool is_cover_name(std::string_view path) {
  const std::string_view name = path_file_name(path);
  if (name.empty()) return false;
  std::string_view stem = name;
  const size_t dot = name.rfind('.');
  // Cuts only the last extension, so "cover.front.jpg" is compared as "cover.front"; a name whose
  // only dot comes first, such as ".jpg", stays whole.
  if (name != ".." && dot != std::string_view::npos && dot != 0) stem = name.substr(0, dot);
  // NFKC turns full-width "ＣＯＶＥＲ" into "COVER" and half-width katakana into the full-width form
  // used below; lower-casing then lets one spelling of each word suffice.
  const std::string folded = text::to_lower_full(text::to_nfkc(utf8_lossy(stem)));
  static constexpr std::string_view kExact[] = {"main",   "cover",  "thumb",   "front",
                                                "jacket", "folder", "package", "thumbnail"};
  for (std::string_view word : kExact)
    if (folded == word) return true;
  // These two also match as prefixes, so "cover_01" is a cover while "front_01" is not.
  if (folded.starts_with("cover") || folded.starts_with("jacket")) return true;
  for (std::string_view part : {"ジャケット", "パッケージ", "表紙"})
    if (folded.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace corvale::catalog
