#include "jobs/analysis/spoken_line_search.h"

#include <algorithm>

#include "storage/query_helpers.h"
#include "storage/statement.h"
#include "text/unicode.h"
#include "transcript/translation_rank.h"

namespace corvale::jobs {

using storage::Statement;

namespace {

// ?1 the pattern, ?2 the limit. Translations follow the shared ranking
// wherever one of several rows is picked, with no machine revision
// preferred over another.
//
// The matching translations are found by one scan into a list (IN), not
// by a lookup per line (EXISTS): the lines are visited in work order, and
// per-line lookups into the translation index then miss the page cache on
// nearly every line (13 s instead of 1.5 s over 2M lines with no match).
const std::string& search_sql() {
  static const std::string sql = [] {
    const std::string counts = transcript::translation_counts_sql("t");
    const std::string rank = transcript::translation_rank_order_sql("t", "NULL");
    return "SELECT m.id,m.work_id,w.title,m.title,s.start_ms,s.text,"
           "(SELECT c.id FROM media_item c JOIN file_entry cf ON cf.media_id=c.id "
           "WHERE m.work_id IS NOT NULL AND c.work_id=m.work_id AND c.role='cover' "
           "AND cf.is_primary=1 AND cf.state='present' LIMIT 1),"
           "(SELECT t.text FROM transcript_translation t WHERE t.span_id=s.id AND " +
           counts + " AND t.text LIKE ?1 ESCAPE '\\' ORDER BY " + rank +
           " LIMIT 1),"
           "(SELECT t.text FROM transcript_translation t WHERE t.span_id=s.id AND " +
           counts + " ORDER BY t.target_lang," + rank +
           " LIMIT 1) "
           "FROM analysis_span s JOIN analysis_run r ON r.id=s.run_id "
           "JOIN file_entry f ON f.id=r.file_id JOIN media_item m ON m.id=f.media_id "
           "LEFT JOIN work w ON w.id=m.work_id "
           "WHERE s.kind='speech' AND s.start_ms IS NOT NULL AND r.active=1 "
           "AND f.state='present' AND f.revision=r.file_revision "
           "AND (s.text LIKE ?1 ESCAPE '\\' OR s.id IN (SELECT t.span_id FROM "
           "transcript_translation t WHERE " +
           counts +
           " AND t.text LIKE ?1 ESCAPE '\\')) "
           "ORDER BY m.work_id,m.id,s.start_ms LIMIT ?2";
  }();
  return sql;
}

Result<SpokenLineHit, storage::StorageError> search_lines_row_step(Statement& row) {
  SpokenLineHit hit;
  hit.media_id = TRY(row.integer(0));
  hit.work_id = TRY(row.optional_integer(1));
  hit.work_title = TRY(row.optional_text(2));
  hit.media_title = TRY(row.text(3));
  hit.start_ms = TRY(row.integer(4));
  hit.text = TRY(row.text(5));
  hit.cover_id = TRY(row.optional_integer(6));
  auto matching = TRY(row.optional_text(7));
  auto first_by_language = TRY(row.optional_text(8));
  hit.translation = matching ? std::move(matching) : std::move(first_by_language);
  return hit;
}

}  // namespace

std::string line_search_pattern(std::string_view text) {
  return storage::like_contains_pattern(text);
}

uint32_t line_search_limit(std::optional<uint32_t> limit) {
  if (!limit) return kLineSearchDefaultLimit;
  return std::clamp<uint32_t>(*limit, 1, kLineSearchMaxLimit);
}

std::optional<SpokenLineSearch> prepare_line_search(std::string_view query,
                                                    std::optional<uint32_t> limit) {
  const std::string_view trimmed = text::trim_white_space(query);
  if (trimmed.empty() || text::count_scalars(trimmed) > kLineSearchMaxChars) return std::nullopt;
  return SpokenLineSearch{line_search_pattern(trimmed), line_search_limit(limit)};
}

Result<std::vector<SpokenLineHit>, storage::StorageError> search_lines_db(
    sqlite3* db, const SpokenLineSearch& search) {
  auto st = TRY(Statement::prepare(db, search_sql()));
  st.bind(1, std::string_view(search.pattern));
  st.bind(2, static_cast<int64_t>(search.limit));
  return st.collect_rows(&search_lines_row_step);
}

}  // namespace corvale::jobs
