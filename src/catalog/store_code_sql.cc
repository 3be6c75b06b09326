/*
 * Builds SQL text by pasting the caller's alias into fixed fragments. store_code_sql gives the
 * code expression, and metadata_missing_sql repeats it inside correlated lookups of dlsite_work.
 * The result is one parenthesised OR of four tests, so it can be joined to a larger WHERE with
 * AND. The subqueries use short aliases of their own (e, p, dc, wc, j, s, m, mt, t); a work alias
 * equal to one of them would be captured by the inner query.
 */
#include "catalog/store_code_sql.h"

#include <cctype>

namespace corvale::catalog {
namespace {

// Replaces every "w." of `text` by alias + ".".
std::string with_alias(std::string text, std::string_view alias) {
  if (alias == "w") return text;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a "w." that starts an identifier is replaced: for alias "x", "w.id" becomes "x.id",
    // while "row.id" stays because an 'o' precedes its "w.".
    const bool boundary =
        i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_');
    if (boundary && text.compare(i, 2, "w.") == 0) {
      out += alias;
      out += '.';
      // Steps onto the dot; the loop's own increment then passes it.
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Every lookup goes through the work's own evidence rows (work_id, field):
// the unary + keeps SQLite from reading all rows of the field and status
// catalogue-wide instead, once per work.
std::string field_open(std::string_view alias, std::string_view field) {
  const std::string a(alias);
  const std::string f(field);
  // Evidence from the user closes the field whatever its status. A rejected row closes it too,
  // unless an accepted dlsite row stands beside it.
  return "NOT EXISTS(SELECT 1 FROM work_evidence e WHERE e.work_id=" + a + ".id AND e.field='" + f +
         "' AND e.source='user') AND (NOT EXISTS(SELECT 1 FROM work_evidence e WHERE e.work_id=" +
         a + ".id AND e.field='" + f +
         "' AND +e.status='rejected') OR EXISTS(SELECT 1 FROM work_evidence e WHERE e.work_id=" + a +
         ".id AND e.field='" + f + "' AND e.source='dlsite' AND +e.status='accepted'))";
}

}  // namespace

std::string store_code_sql(std::string_view alias) {
  // The CASE has no ELSE, so an rj_code of another kind gives NULL and coalesce goes on to the
  // product codes.
  return with_alias(
      "coalesce(CASE WHEN w.rj_code LIKE 'RJ%' THEN w.rj_code END,(SELECT p.code FROM "
      "work_product_code p WHERE p.work_id=w.id AND p.code LIKE 'RJ%' ORDER BY p.code LIMIT 1))",
      alias);
}

std::string metadata_missing_sql(std::string_view alias) {
  const std::string a(alias);
  const std::string code = store_code_sql(alias);
  // IS NOT, unlike <>, also holds when the record's work_id is NULL. A work without a code matches
  // no record, so this test is false for it.
  const std::string misattached = "EXISTS(SELECT 1 FROM dlsite_work dc WHERE dc.code=" + code +
                                  " AND dc.work_id IS NOT " + a + ".id)";
  const std::string circle = "(" + a + ".organization_id IS NULL AND " +
                             field_open(alias, "circle") +
                             " AND NOT EXISTS(SELECT 1 FROM dlsite_work dc WHERE dc.code=" + code +
                             " AND dc.state='ok' AND dc.circle_name IS NULL))";
  // Plain strings in creators_json never reach json_extract, which would fail the whole statement
  // on text that is not JSON.
  const std::string voice =
      "(NOT EXISTS(SELECT 1 FROM work_credit wc WHERE wc.work_id=" + a +
      ".id AND wc.role='voice_actor') AND " + field_open(alias, "voice_actor") +
      " AND NOT EXISTS(SELECT 1 FROM dlsite_work dc WHERE dc.code=" + code +
      " AND dc.state='ok' AND NOT EXISTS(SELECT 1 FROM json_each(dc.creators_json) j WHERE CASE "
      "WHEN j.type='object' THEN json_extract(j.value,'$.role') ELSE NULL END='voice_actor')))";
  // An empty genre list settles the matter only if fetched since the setting last changed: with
  // updated_ms 2000, an answer of 1500 leaves the genres missing and one of 2500 does not.
  const std::string genres =
      "(EXISTS(SELECT 1 FROM app_setting s WHERE s.key='dlsite.genres' AND CASE WHEN "
      "json_valid(s.value_json) THEN json_type(s.value_json)='true' ELSE 0 END) AND " +
      field_open(alias, "genre") +
      // From the work's media to their tags (CROSS JOIN keeps the order), not
      // from every accepted genre tag of the catalogue.
      " AND NOT EXISTS(SELECT 1 FROM media_item m CROSS JOIN manual_tag mt ON mt.media_id=m.id "
      "AND mt.accepted=1 CROSS JOIN tag t ON t.id=mt.tag_id AND t.namespace='genre' WHERE "
      "m.work_id=" +
      a + ".id) AND NOT EXISTS(SELECT 1 FROM dlsite_work dc WHERE dc.code=" + code +
      " AND dc.state='ok' AND dc.genres_json='[]' AND dc.fetched_ms>=(SELECT updated_ms FROM "
      "app_setting WHERE key='dlsite.genres')))";
  return "(" + misattached + " OR " + circle + " OR " + voice + " OR " + genres + ")";
}

}  // namespace corvale::catalog
