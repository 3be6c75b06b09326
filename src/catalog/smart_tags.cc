#include "catalog/smart_tags.h"

#include <utility>

#include "catalog/media_filter_sql.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::catalog {

using catalog::auto_tag_namespaces;
namespace {

// The in-use (media item, tag) pairs, then the counted ones among them,
// then their counts per tag. The pairs are a UNION ALL: an item with both
// an accepted decision and a finding of the same tag comes twice, which the
// two distinct counts absorb, and no sort over every pair is needed to drop
// it. (On a library of 100k items with 300k transcript findings the plain
// UNION with a join from the tags took three times as long.)
std::string smart_tags_sql() {
  return "WITH used(media_id,tag_id) AS ("
         "SELECT mt.media_id,mt.tag_id FROM manual_tag mt JOIN tag t ON t.id=mt.tag_id "
         "WHERE mt.accepted=1 AND t.namespace NOT IN (" +
         std::string(auto_tag_namespaces()) +
         ") "
         "UNION ALL "
         "SELECT f.media_id,te.tag_id FROM tag t "
         "JOIN tag_evidence te ON te.tag_id=t.id "
         "JOIN analysis_run r ON r.id=te.run_id AND r.active=1 "
         "JOIN file_entry f ON f.id=r.file_id AND f.revision=r.file_revision "
         "WHERE t.namespace='transcript' AND NOT EXISTS(SELECT 1 FROM manual_tag x WHERE "
         "x.media_id=f.media_id AND x.tag_id=te.tag_id AND x.accepted=0)), "
         "counted(tag_id,work_id,media_id) AS ("
         "SELECT u.tag_id,m.work_id,m.id FROM used u "
         "JOIN media_item m ON m.id=u.media_id "
         "JOIN file_entry pf ON pf.media_id=m.id AND pf.is_primary=1 AND pf.state='present' "
         "WHERE m.work_id IS NOT NULL) "
         "SELECT t.id,substr(t.display_name,1," +
         std::to_string(kSmartTagNameChars) +
         "),c.works,c.media FROM (SELECT tag_id,count(DISTINCT work_id) AS works,"
         "count(DISTINCT media_id) AS media FROM counted GROUP BY tag_id) c "
         "JOIN tag t ON t.id=c.tag_id "
         "ORDER BY c.works DESC,c.media DESC,t.id LIMIT " +
         std::to_string(kSmartTagLimit);
}

}  // namespace

Result<std::vector<SmartTag>, storage::StorageError> list_smart_tags_db(sqlite3* db) {
  auto st = TRY(storage::Statement::prepare(db, smart_tags_sql()));
  return st.collect_rows([](storage::Statement& row) -> Result<SmartTag, storage::StorageError> {
    return SmartTag{TRY(row.integer(0)), TRY(row.text(1)), TRY(row.integer(2)),
                    TRY(row.integer(3))};
  });
}

asio::awaitable<Result<std::vector<SmartTag>, storage::StorageError>> list_smart_tags(
    storage::Storage storage) {
  // Built as a named local before it is awaited: g++ 12 mishandles
  // non-trivial temporaries inside a co_await expression.
  auto read = storage::read_on_lease(std::move(storage), kSmartTagsLease,
                                     [](sqlite3* db) { return list_smart_tags_db(db); });
  co_return co_await std::move(read);
}

}  // namespace corvale::catalog
