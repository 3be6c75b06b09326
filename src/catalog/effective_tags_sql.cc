#include "catalog/effective_tags_sql.h"

namespace corvale::catalog {

std::string effective_media_tag_rows(std::string_view media_test, std::string_view tag_test) {
  auto test = [](std::string_view column, std::string_view t) {
    return t.empty() ? std::string() : " AND " + std::string(column) + " " + std::string(t);
  };
  // Accepted user tags; then, per media item and tag, the strongest accepted
  // evidence of an active run on a file's current revision that no user
  // decision (accepted or rejected) overrides.
  return "SELECT mt.media_id AS media_id,mt.tag_id AS tag_id,'user' AS source,"
         "10000 AS confidence_bp FROM manual_tag mt WHERE mt.accepted=1" +
         test("mt.media_id", media_test) + test("mt.tag_id", tag_test) +
         " UNION ALL SELECT ef.media_id,ev.tag_id,'analysis',max(ev.confidence_bp) FROM "
         "tag_evidence ev JOIN analysis_run er ON er.id=ev.run_id JOIN file_entry ef ON "
         "ef.id=er.file_id WHERE ev.decision='accepted' AND er.active=1 AND "
         "er.file_revision=ef.revision" +
         test("ef.media_id", media_test) + test("ev.tag_id", tag_test) +
         " AND NOT EXISTS(SELECT 1 FROM manual_tag ed WHERE ed.media_id=ef.media_id AND "
         "ed.tag_id=ev.tag_id) GROUP BY ef.media_id,ev.tag_id";
}

}  // namespace corvale::catalog
