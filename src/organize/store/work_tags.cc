#include "organize/store/work_tags.h"

#include "catalog_ext/name_lookups.h"
#include "storage/statement.h"
#include "text/unicode.h"

namespace corvale::organize {

using storage::Statement;
using storage::StorageError;

namespace {

constexpr const char* kAddDecisionSql =
    "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT id,?2,1,?3 FROM "
    "media_item WHERE work_id=?1 ON CONFLICT(media_id,tag_id) DO UPDATE SET "
    "accepted=1,updated_ms=excluded.updated_ms";
constexpr const char* kRemoveDecisionSql =
    "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT id,?2,0,?3 FROM "
    "media_item WHERE work_id=?1 ON CONFLICT(media_id,tag_id) DO UPDATE SET "
    "accepted=0,updated_ms=excluded.updated_ms";
constexpr const char* kRejectTagEvidenceSql =
    "UPDATE work_evidence SET status='rejected',updated_ms=?3 WHERE work_id=?1 AND "
    "status='accepted' AND field IN ('genre','language') AND value_key=(SELECT canonical_key "
    "FROM tag WHERE id=?2 AND namespace IN ('genre','language'))";
constexpr const char* kReviseSql =
    "UPDATE media_item SET revision=revision+1,updated_ms=?2 WHERE work_id=?1";

Result<void, StorageError> revise_work(sqlite3* db, int64_t work_id, int64_t now_ms) {
  auto st = TRY(Statement::cached(db, kReviseSql));
  st->bind(1, work_id).bind(2, now_ms);
  return st->run();
}

// Runs one decision upsert for the work and tag; the rows it changed.
Result<uint64_t, StorageError> decide_work(sqlite3* db, const char* sql, int64_t work_id,
                                           int64_t tag_id, int64_t now_ms) {
  auto st = TRY(Statement::cached(db, sql));
  st->bind(1, work_id).bind(2, tag_id).bind(3, now_ms);
  TRY(st->run());
  return static_cast<uint64_t>(storage::changed_rows(db));
}

}  // namespace

std::vector<int64_t> taken_work_ids(const std::vector<int64_t>& ids) {
  std::vector<int64_t> taken;
  for (int64_t id : ids) {
    if (taken.size() == kWorkTagsMaxIds) break;
    if (id > 0) taken.push_back(id);
  }
  return taken;
}

Result<std::vector<std::string>, std::string_view> kept_tag_names(
    const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (kept.size() == kWorkTagsMaxNames) break;
    const std::string_view trimmed = text::trim_white_space(std::string_view(name));
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  for (const std::string& name : kept)
    if (text::count_scalars(name) > kWorkTagNameMaxChars) return Err{kTagNameTooLong};
  return kept;
}

Result<uint64_t, StorageError> add_work_tags_chunk(sqlite3* db,
                                                   const std::vector<int64_t>& work_ids,
                                                   const std::vector<std::string>& names,
                                                   int64_t now_ms) {
  std::vector<int64_t> tags;
  tags.reserve(names.size());
  for (const std::string& name : names) tags.push_back(TRY(catalog_ext::ensure_user_tag(db, name)).id);
  uint64_t count = 0;
  for (int64_t work_id : work_ids) {
    for (int64_t tag_id : tags) count += TRY(decide_work(db, kAddDecisionSql, work_id, tag_id, now_ms));
    TRY(revise_work(db, work_id, now_ms));
  }
  return count;
}

Result<uint64_t, StorageError> remove_work_tag_chunk(sqlite3* db,
                                                     const std::vector<int64_t>& work_ids,
                                                     int64_t tag_id, int64_t now_ms) {
  uint64_t count = 0;
  for (int64_t work_id : work_ids) {
    count += TRY(decide_work(db, kRemoveDecisionSql, work_id, tag_id, now_ms));
    auto reject = TRY(Statement::cached(db, kRejectTagEvidenceSql));
    reject->bind(1, work_id).bind(2, tag_id).bind(3, now_ms);
    TRY(reject->run());
    TRY(revise_work(db, work_id, now_ms));
  }
  return count;
}

}  // namespace corvale::organize
