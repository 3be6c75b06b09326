#include "catalog/media_filter_sql.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include "catalog/document_match.h"
#include "catalog/effective_tags_sql.h"
#include "catalog/tag_visibility_sql.h"
#include "catalog/text_fold.h"
#include "json/arrays.h"
#include "scan/path_blob.h"
#include "text/unicode.h"

namespace corvale::catalog {

using storage::push_sql_param;
using storage::SqlParams;
using storage::StorageError;

namespace {

StorageError invalid_filter() { return storage::Refusal{"INVALID_FILTER"}; }

constexpr std::array<std::string_view, 7> kPersonRoles = {
    "other", "writer", "composer", "performer", "character", "voice_actor", "illustrator"};

bool one_of(std::string_view v, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

bool valid_work_type(std::string_view t) {
  if (t.empty() || t.size() > 16) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string fold(std::string_view column) {
  return std::string(kTextFoldFunction) + "(" + std::string(column) + ")";
}

// "instr(<folded column>,<placeholder>)>0"
std::string contains(std::string_view folded_column, std::string_view placeholder) {
  return "instr(" + std::string(folded_column) + "," + std::string(placeholder) + ")>0";
}

// Root membership: a file of the media lies in the root, in a root grouped
// under it, or in a root whose path lies below the root's path.
std::string root_condition(const std::string& root, const std::string& sep) {
  const std::string prefix =
      "CAST(CASE WHEN length(cr.native_path)>=2 AND "
      "substr(cr.native_path,length(cr.native_path)-1)=" +
      sep + " THEN cr.native_path ELSE cr.native_path||" + sep + " END AS BLOB)";
  return "EXISTS(SELECT 1 FROM file_entry rf JOIN library_root fr ON fr.id=rf.root_id "
         "WHERE rf.media_id=m.id AND (fr.id=" +
         root + " OR fr.parent_root_id=" + root +
         " OR EXISTS(SELECT 1 FROM library_root cr WHERE cr.id=" + root +
         " AND substr(fr.native_path,1,length(" + prefix + "))=" + prefix + ")))";
}

// The text search over titles, documents, store titles, tags, works, codes,
// credits, circles and product candidates, in two forms with the same
// parameters. A page reads a few hundred items at most: in `walk`, an item's
// documents and work are found by key and folded when the item is read. A
// count reads every item: in `whole`, the matching documents and works are
// listed once (SQLite builds each uncorrelated IN list once a statement),
// which folds each work once instead of once for each of its items.
struct TextSql {
  std::string walk;
  std::string whole;
  // With the title matches given: `whole` is "(m.id <item_ids> OR
  // m.work_id <work_ids>)", these two lists (" IN (...)").
  std::string item_ids;
  std::string work_ids;
};

// With `titles`, `whole` takes the items, works and store records whose
// titles match from their lists, bound after `params` in `whole_params`
// (params and the three lists), so that a whole-list read folds no title.
TextSql text_condition(std::string_view trimmed, SqlParams& params,
                       const TextTitleMatches* titles, SqlParams& whole_params) {
  const std::string folded = fold_text(trimmed);
  const std::string q = push_sql_param(params, folded);
  std::string document_walk;
  std::string document_ids;  // a whole-list read's: the matching items
  if (text::count_scalars(trimmed) <= 2) {
    // Too short for the trigram index: the documents are folded and searched.
    const std::string match = contains(fold("sd.text"), q);
    document_walk =
        "EXISTS(SELECT 1 FROM search_document sd WHERE sd.media_id=m.id AND " + match + ")";
    document_ids = "SELECT sd.media_id FROM search_document sd WHERE " + match;
  } else {
    // A phrase of the query's trigrams. Every token of the trigram index is
    // exactly three characters, so a phrase-prefix query ("..."*) matches
    // the same rows; but FTS5 answers a prefix term by merging the whole
    // list of every matching token before the first row comes out, which
    // costs a few milliseconds on a common trigram however few rows a page
    // then reads.
    std::string phrase = "\"";
    for (char c : trimmed) {
      phrase += c;
      if (c == '"') phrase += '"';
    }
    phrase += "\"";
    const std::string f = push_sql_param(params, std::move(phrase));
    // A page looks up each read item's documents by key and tests each
    // against the index's matching rowids, which the connection keeps while
    // the index is unchanged (catalog/document_match.h); a whole-list read
    // lists them once and maps every matching document to its item.
    const std::string matches = "(SELECT rowid FROM search_fts WHERE search_fts MATCH " + f + ")";
    document_walk = "EXISTS(SELECT 1 FROM search_document sd WHERE sd.media_id=m.id AND " +
                    std::string(kDocumentMatchFunction) + "(" + f + ",sd.id))";
    document_ids = "SELECT sd.media_id FROM search_document sd WHERE sd.id IN " + matches;
  }
  const std::string k = push_sql_param(params, fold_kana(folded, KanaDirection::ToKatakana));
  const std::string h = push_sql_param(params, fold_kana(folded, KanaDirection::ToHiragana));
  const std::string store_title = "dw.state='ok' AND (" +
                                  contains(fold("coalesce(dw.title,'')"), q) + " OR " +
                                  contains("coalesce(dw.title_kana,'')", k) + " OR " +
                                  contains("coalesce(dw.title_kana,'')", h) + ")";
  const std::string code_match =
      "pc.status<>'rejected' AND " + contains(fold("pc.normalized_code"), q);
  const std::string work_match =
      contains(fold("qw.title"), q) + " OR " + contains(fold("coalesce(qw.rj_code,'')"), q);
  // The sources matched as lists of ids: of items, and of works whose
  // items match.
  const std::string tag_ids =
      "SELECT media_id FROM (" +
      effective_media_tag_rows("", "IN (SELECT t.id FROM tag t WHERE " +
                                       wd14_rating_filter_sql("t") + " AND " +
                                       contains(fold("t.display_name"), q) + ")") +
      ")";
  const std::string candidate_ids =
      "SELECT pc.media_id FROM product_candidate pc WHERE " + code_match;
  const std::string store_work_ids = store_work_ids_where(store_title);
  const std::string work_ids = "SELECT qw.id FROM work qw WHERE " + work_match;
  const std::string code_work_ids =
      "SELECT qp.work_id FROM work_product_code qp WHERE " + contains(fold("qp.code"), q);
  // Each contributor's name is folded once, not once for each of its
  // credits; its works come through work_credit_person.
  const std::string credit_work_ids =
      "SELECT qc.work_id FROM work_credit qc WHERE qc.contributor_id IN "
      "(SELECT qn.id FROM contributor qn WHERE " +
      contains(fold("qn.name"), q) + " OR instr(replace(" + fold("qn.name") + ",' ',''),replace(" +
      q + ",' ',''))>0)";
  const std::string circle_work_ids =
      "SELECT ow.id FROM work ow JOIN organization o ON o.id=ow.organization_id WHERE " +
      contains(fold("o.name"), q);
  const std::string candidate_work_ids =
      "SELECT pm.work_id FROM product_candidate pc JOIN media_item pm ON pm.id=pc.media_id WHERE " +
      code_match;
  const std::string title = contains(fold("m.title"), q);
  TextSql out;
  out.walk = "(" + title + " OR " + document_walk + " OR m.work_id IN (" + store_work_ids +
             ") OR m.id IN (" + tag_ids +
             ") OR EXISTS(SELECT 1 FROM work qw WHERE qw.id=m.work_id AND (" + work_match +
             ")) OR m.work_id IN (" + code_work_ids + ") OR m.work_id IN (" + credit_work_ids +
             ") OR m.work_id IN (" + circle_work_ids + ") OR m.id IN (" + candidate_ids +
             ") OR m.work_id IN (" + candidate_work_ids + "))";
  // A count tests every item: against one list of the matching items and
  // one of the matching works, two lookups an item instead of one a source.
  // A list holds each id once, whatever its parts repeat.
  out.whole = "(" + title + " OR m.id IN (" + document_ids + " UNION ALL " + tag_ids +
              " UNION ALL " + candidate_ids + ") OR m.work_id IN (" + store_work_ids +
              " UNION ALL " + work_ids + " UNION ALL " + code_work_ids + " UNION ALL " +
              credit_work_ids + " UNION ALL " + circle_work_ids + " UNION ALL " +
              candidate_work_ids + "))";
  if (titles) {
    whole_params = params;
    const std::string t = push_sql_param(whole_params, json::int_array(titles->media_ids));
    const std::string u = push_sql_param(whole_params, json::int_array(titles->work_ids));
    const std::string s = push_sql_param(whole_params, json::text_array(titles->store_codes));
    // The circles' names are folded once each, not once for each work.
    const std::string circle_ids =
        "SELECT ow.id FROM work ow WHERE ow.organization_id IN (SELECT o.id FROM organization o "
        "WHERE " +
        contains(fold("o.name"), q) + ")";
    out.item_ids = "IN (SELECT value FROM json_each(" + t + ") UNION ALL " + document_ids +
                   " UNION ALL " + tag_ids + " UNION ALL " + candidate_ids + ")";
    out.work_ids = "IN (" +
                   store_work_ids_where("dw.code IN (SELECT value FROM json_each(" + s + "))") +
                   " UNION ALL SELECT value FROM json_each(" + u + ") UNION ALL " +
                   code_work_ids + " UNION ALL " + credit_work_ids + " UNION ALL " + circle_ids +
                   " UNION ALL " + candidate_work_ids + ")";
    out.whole = "(m.id " + out.item_ids + " OR m.work_id " + out.work_ids + ")";
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Another present file of another item than `media` with the full digest
// and the size of file xf (whose digest row is xp).
std::string other_item_file_alike(std::string_view media) {
  return "EXISTS(SELECT 1 FROM fingerprint yp JOIN file_entry yf ON yf.id=yp.file_id AND "
         "yf.revision=yp.file_revision WHERE yp.algorithm=xp.algorithm AND yp.digest=xp.digest AND "
         "yf.state='present' AND yf.byte_size=xf.byte_size AND yf.media_id<>" +
         std::string(media) + ")";
}

// The media ids of exact_duplicate_condition, as one uncorrelated list, led
// by the full digests (CROSS JOIN: SQLite would rather walk every present
// primary file and look up its digest).
std::string exact_duplicate_media_ids() {
  return "SELECT xf.media_id FROM fingerprint xp CROSS JOIN file_entry xf ON xf.id=xp.file_id AND "
         "xf.revision=xp.file_revision WHERE xp.algorithm='blake3' AND xf.is_primary=1 AND "
         "xf.state='present' AND " +
         other_item_file_alike("xf.media_id");
}

}  // namespace

std::string exact_duplicate_condition() {
  // Only the full-content digest makes two files the same: a sampled or
  // perceptual digest can match files that differ.
  return "EXISTS(SELECT 1 FROM file_entry xf JOIN fingerprint xp ON xp.file_id=xf.id AND "
         "xp.file_revision=xf.revision WHERE xf.media_id=m.id AND xf.is_primary=1 AND "
         "xf.state='present' AND xp.algorithm='blake3' AND " +
         other_item_file_alike("m.id") + ")";
}

std::string_view auto_tag_namespaces() { return "'wd14','siglip'"; }

std::string transcript_tag_clause(std::string_view media_expr,
                                  std::optional<std::string_view> tag_placeholder) {
  const std::string x(media_expr);
  std::string sql =
      "EXISTS(SELECT 1 FROM file_entry tf JOIN analysis_run tr ON tr.file_id=tf.id AND "
      "tr.active=1 AND tr.file_revision=tf.revision JOIN tag_evidence te ON te.run_id=tr.id "
      "JOIN tag tt ON tt.id=te.tag_id WHERE tf.media_id=" +
      x + " AND tt.namespace='transcript'";
  if (tag_placeholder) sql += " AND te.tag_id=" + std::string(*tag_placeholder);
  sql += " AND NOT EXISTS(SELECT 1 FROM manual_tag tx WHERE tx.media_id=" + x +
         " AND tx.tag_id=te.tag_id AND tx.accepted=0))";
  return sql;
}

namespace {

// The media ids of transcript_tag_clause with a tag, as one uncorrelated
// list: with the tag's user and analysis rows in the same IN list, SQLite
// reads the few tagged items through the primary key instead of testing
// every item of the list.
std::string transcript_tag_media_ids(std::string_view tag_placeholder) {
  const std::string t(tag_placeholder);
  return "SELECT tf.media_id FROM file_entry tf JOIN analysis_run tr ON tr.file_id=tf.id AND "
         "tr.active=1 AND tr.file_revision=tf.revision JOIN tag_evidence te ON te.run_id=tr.id "
         "JOIN tag tt ON tt.id=te.tag_id WHERE tt.namespace='transcript' AND te.tag_id=" +
         t +
         " AND NOT EXISTS(SELECT 1 FROM manual_tag tx WHERE tx.media_id=tf.media_id AND "
         "tx.tag_id=te.tag_id AND tx.accepted=0)";
}

}  // namespace

std::string smart_tag_clause(std::string_view media_expr) {
  const std::string x(media_expr);
  return "(EXISTS(SELECT 1 FROM manual_tag sm JOIN tag st ON st.id=sm.tag_id WHERE sm.media_id=" +
         x + " AND sm.accepted=1 AND st.namespace NOT IN (" + std::string(auto_tag_namespaces()) +
         ")) OR " + transcript_tag_clause(media_expr, std::nullopt) + ")";
}

std::string fold_kana(std::string_view utf8, KanaDirection direction) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // Kana are three-byte sequences E3 8x xx; everything else is copied.
    if (b == 0xE3 && i + 2 < utf8.size() &&
        (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80 &&
        (static_cast<unsigned char>(utf8[i + 2]) & 0xC0) == 0x80) {
      const char32_t c = ((b & 0x0F) << 12) |
                         ((static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6) |
                         (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
      char32_t mapped = c;
      if (direction == KanaDirection::ToKatakana && c >= 0x3041 && c <= 0x3096) mapped = c + 0x60;
      if (direction == KanaDirection::ToHiragana && c >= 0x30A1 && c <= 0x30F6) mapped = c - 0x60;
      if (mapped != c) {
        append_utf8(out, mapped);
        i += 3;
        continue;
      }
    }
    out += utf8[i];
    ++i;
  }
  return out;
}

// Some file of the media has a finished audio job of its current revision
// that no later audio job of that revision superseded (done, or producing
// chunks), and for every target language of the translation.ready_rule
// setting a done translation job keyed by file, revision, audio job,
// language and rule revision. Without the setting the audio job suffices.
// The media's files come first (CROSS JOIN): left to itself, SQLite reads
// every finished audio job of the library through the stage index for each
// item tested, and a library with thousands of them took minutes a list.
std::string translation_ready_condition(std::string_view media_expr) {
  const std::string x(media_expr);
  return "EXISTS(SELECT 1 FROM file_entry rf CROSS JOIN job ra ON ra.file_id=rf.id AND "
         "ra.stage='audio' AND ra.state='done' AND ra.input_revision=rf.revision WHERE "
         "rf.media_id=" +
         x +
         " AND NOT EXISTS(SELECT 1 FROM job rn WHERE rn.file_id=rf.id AND rn.stage='audio' AND "
         "rn.input_revision=rf.revision AND rn.id>ra.id AND (rn.state='done' OR EXISTS(SELECT 1 "
         "FROM audio_chunk_receipt rc WHERE rc.parent_job_id=rn.id))) AND NOT EXISTS(SELECT 1 "
         "FROM app_setting rs, json_each(rs.value_json,'$.targets') rt WHERE "
         "rs.key='translation.ready_rule' AND NOT EXISTS(SELECT 1 FROM job tj WHERE "
         "tj.state='done' AND tj.idempotency_key='translate:'||rf.id||':'||rf.revision||':'||"
         "ra.id||':'||rt.value||':'||json_extract(rs.value_json,'$.revision'))))";
}

std::string whole_list_where(const FilterSql& sql) {
  std::string where(kPrimaryFileCondition);
  if (!sql.rest_sql.empty()) where += " AND " + sql.rest_sql;
  return where;
}

bool valid_search_text(std::string_view query) {
  return text::count_scalars(query) <= 256 && query.find('\0') == std::string_view::npos;
}

Result<FilterSql, StorageError> build_media_filter_sql(const records::MediaFilter& filter,
                                                       const std::vector<int64_t>& near_ids,
                                                       const ExactDuplicates* exact,
                                                       const TextTitleMatches* titles) {
  // Validation that needs no condition.
  if (filter.person_role && std::find(kPersonRoles.begin(), kPersonRoles.end(),
                                      *filter.person_role) == kPersonRoles.end())
    return Err{invalid_filter()};
  if (filter.work_type && !valid_work_type(*filter.work_type)) return Err{invalid_filter()};
  if (filter.sort && !one_of(*filter.sort, {"added", "release_asc", "release_desc"}))
    return Err{invalid_filter()};
  if (!valid_search_text(filter.query)) return Err{invalid_filter()};
  if (filter.kind && !one_of(*filter.kind, {"image", "video", "audio"}))
    return Err{invalid_filter()};
  if ((filter.root_id && *filter.root_id < 1) || (filter.tag_id && *filter.tag_id < 1))
    return Err{invalid_filter()};

  FilterSql out;
  SqlParams& params = out.params;
  std::vector<std::string> conds;
  // A condition whose whole-list form differs (see FilterSql::rest_sql) has
  // it here under its index in conds.
  std::map<size_t, std::string> whole;
  // A condition that is a list of media ids has the list (" IN (...)") here
  // under its index in conds.
  std::map<size_t, std::string> id_lists;
  // The duplicates bound as a list of ids: its index in conds and the list.
  std::optional<std::pair<size_t, std::string>> bound_ids;
  // The condition a page tests first, when there is one cheaper and more
  // selective than the primary file's (conds[0]).
  std::optional<size_t> lead;
  conds.push_back(std::string(kPrimaryFileCondition));
  size_t root_conditions = 0;  // 1 with a root's condition
  // The conditions on the items' works, which the work watch sees (the
  // missing genre's also reads the tag rows).
  size_t work_conditions = 0;
  bool work_tags = false;
  if (filter.semantic_ids) {
    const auto& ids = *filter.semantic_ids;
    if (ids.size() > 128 || std::any_of(ids.begin(), ids.end(), [](int64_t id) { return id < 1; }))
      return Err{invalid_filter()};
    const std::string p = push_sql_param(params, json::int_array(ids));
    conds.push_back("m.id IN (SELECT value FROM json_each(" + p + "))");
  }
  if (filter.root_id) {
    const std::string root = push_sql_param(params, *filter.root_id);
    // The shared separator of stored paths, bound as a blob like every value.
    const std::string sep = push_sql_param(
        params, storage::Blob(scan::kPathSeparatorBlob.begin(), scan::kPathSeparatorBlob.end()));
    conds.push_back(root_condition(root, sep));
    root_conditions = 1;
  }
  // The conditions on columns of media_gallery_filter.
  size_t index_columns = 0;
  if (filter.kind) {
    ++index_columns;
    conds.push_back("m.kind=" + push_sql_param(params, *filter.kind));
  }
  if (filter.person_id) {
    if (*filter.person_id < 1) return Err{invalid_filter()};
    std::string c = "m.work_id IN (SELECT pc.work_id FROM work_credit pc WHERE pc.contributor_id=" +
                    push_sql_param(params, *filter.person_id);
    if (filter.person_role) c += " AND pc.role=" + push_sql_param(params, *filter.person_role);
    conds.push_back(c + ")");
    ++work_conditions;
  }
  if (filter.work_type) {
    const std::string p = push_sql_param(params, *filter.work_type);
    conds.push_back("m.work_id IN (" + store_work_ids_where("dw.state='ok' AND dw.work_type=" + p) +
                    ")");
    ++work_conditions;
  }
  const int age_mode = !filter.all_ages_only ? 2 : (*filter.all_ages_only ? 1 : 0);
  // The all-ages condition (1 when there is one): a list may hold it beside
  // the conditions its watches see, with the watch of its own sources.
  size_t age_conditions = 0;
  size_t age_index = 0;
  if (auto c = all_ages_clause("m.work_id", age_mode)) {
    age_index = conds.size();
    conds.push_back(std::move(*c));
    age_conditions = 1;
  }
  if (filter.shelf_id) {
    if (*filter.shelf_id < 0) return Err{invalid_filter()};
    if (*filter.shelf_id == 0)
      conds.push_back(
          "m.work_id IS NOT NULL AND NOT EXISTS(SELECT 1 FROM shelf_work sw WHERE "
          "sw.work_id=m.work_id)");
    else
      conds.push_back("m.work_id IN (SELECT sw.work_id FROM shelf_work sw WHERE sw.shelf_id=" +
                      push_sql_param(params, *filter.shelf_id) + ")");
    ++work_conditions;
  }
  if (filter.missing) {
    ++work_conditions;
    work_tags = *filter.missing == "genre";
    if (*filter.missing == "genre")
      conds.push_back(
          "m.work_id IS NOT NULL AND NOT EXISTS(SELECT 1 FROM media_item gm JOIN manual_tag gt ON "
          "gt.media_id=gm.id AND gt.accepted=1 JOIN tag gg ON gg.id=gt.tag_id AND "
          "gg.namespace='genre' WHERE gm.work_id=m.work_id)");
    else if (*filter.missing == "circle")
      conds.push_back(
          "m.work_id IS NOT NULL AND EXISTS(SELECT 1 FROM work cw WHERE cw.id=m.work_id AND "
          "cw.organization_id IS NULL)");
    else if (*filter.missing == "voice_actor")
      conds.push_back(
          "m.work_id IS NOT NULL AND NOT EXISTS(SELECT 1 FROM work_credit vc WHERE "
          "vc.work_id=m.work_id AND vc.role='voice_actor')");
    else
      return Err{invalid_filter()};
  }
  if (filter.circle_id) {
    if (*filter.circle_id < 1) return Err{invalid_filter()};
    const std::string p = push_sql_param(params, *filter.circle_id);
    conds.push_back(
        "(m.organization_id=" + p +
        " OR EXISTS(SELECT 1 FROM work ow WHERE ow.id=m.work_id AND ow.organization_id=" + p +
        "))");
    ++work_conditions;
  }
  if (filter.subtitle_ready) conds.push_back(translation_ready_condition("m.id"));
  if (filter.tag_id) {
    const std::string p = push_sql_param(params, *filter.tag_id);
    const std::string rows = effective_media_tag_rows("", "=" + p);
    // The tagged items, the user's and their transcripts', as one
    // uncorrelated list, which SQLite reads once a statement. A whole-list
    // read takes the tagged items by key from it.
    const std::string ids =
        "IN (SELECT media_id FROM (" + rows + ") UNION ALL " + transcript_tag_media_ids(p) + ")";
    whole[conds.size()] = "m.id " + ids;
    id_lists[conds.size()] = ids;
    // A page walks the list in order (the "+" keeps SQLite from reading the
    // items by key and sorting them) and tests each item with a lookup in
    // the list. SQLite tests a row's conditions in the order written: first,
    // it spares most rows the primary file's lookup and a correlated test of
    // their transcripts' tags.
    lead = conds.size();
    conds.push_back("+m.id " + ids);
  }
  if (filter.favorite) {
    ++index_columns;
    conds.push_back("m.favorite=1");
  }
  if (filter.needs_review) conds.push_back("NOT " + smart_tag_clause("m.id"));
  if (filter.duplicates && exact) {
    // Both sets as one list of ids, as a tag's list: read once per call
    // (and kept across commits), instead of testing the items' files in the
    // count, the page and the marks alike.
    std::vector<int64_t> ids;
    std::set_union(exact->listed.begin(), exact->listed.end(), near_ids.begin(), near_ids.end(),
                   std::back_inserter(ids));
    const std::string p = push_sql_param(params, json::int_array(ids));
    const std::string list = "IN (SELECT value FROM json_each(" + p + "))";
    bound_ids = {conds.size(), list};
    out.walk_ids = ids.size();
    id_lists[conds.size()] = list;
    conds.push_back("m.id " + list);
  } else if (filter.duplicates) {
    // A page tests each item; a whole-list read takes the duplicates by key
    // from one uncorrelated list, led by the full digests, which only files
    // with a same-sample twin have.
    std::string ids = "IN (" + exact_duplicate_media_ids();
    if (near_ids.empty()) {
      conds.push_back(exact_duplicate_condition());
    } else {
      const std::string p = push_sql_param(params, json::int_array(near_ids));
      conds.push_back("(" + exact_duplicate_condition() +
                      " OR m.id IN (SELECT value FROM json_each(" + p + ")))");
      ids += " UNION ALL SELECT value FROM json_each(" + p + ")";
    }
    ids += ")";
    whole[conds.size() - 1] = "m.id " + ids;
    id_lists[conds.size() - 1] = std::move(ids);
  }
  const std::string_view trimmed = text::trim_white_space(filter.query);
  // The text search's index in conds when its whole form is two lists.
  std::optional<size_t> text_index;
  if (!trimmed.empty()) {
    TextSql text = text_condition(trimmed, params, titles, out.whole_params);
    if (!text.work_ids.empty()) {
      text_index = conds.size();
      out.text_item_ids = std::move(text.item_ids);
      out.text_work_ids = std::move(text.work_ids);
    }
    whole[conds.size()] = std::move(text.whole);
    conds.push_back(std::move(text.walk));
  }

  if (lead) out.where_sql = conds[*lead];
  for (size_t i = 0; i < conds.size(); ++i) {
    if (i != lead) {
      if (!out.where_sql.empty()) out.where_sql += " AND ";
      out.where_sql += conds[i];
    }
    if (i > 1) out.rest_sql += " AND ";
    if (i > 0) out.rest_sql += whole.count(i) ? whole[i] : conds[i];
  }
  if (age_conditions == 1) out.age_mode = age_mode;
  for (size_t i = 1; i < conds.size(); ++i) {
    if ((age_conditions == 1 && i == age_index) || (text_index && i == *text_index)) continue;
    if (!out.works_rest_sql.empty()) out.works_rest_sql += " AND ";
    out.works_rest_sql += whole.count(i) ? whole[i] : conds[i];
  }
  if (bound_ids) {
    // The list first, and as an expression: SQLite then walks the items in
    // list order and tests each against the list before anything else.
    std::string walk = "+m.id " + bound_ids->second;
    for (size_t i = 0; i < conds.size(); ++i)
      if (i != bound_ids->first) walk += " AND " + conds[i];
    out.walk_where_sql = std::move(walk);
  }
  if (conds.size() > 1 && id_lists.size() == conds.size() - 1) {
    for (const auto& [i, ids] : id_lists) {
      if (!out.file_ids_sql.empty()) out.file_ids_sql += " AND ";
      out.file_ids_sql += "pf.media_id " + ids;
    }
  }
  out.media_index_count = conds.size() == 1 + index_columns;
  if (age_mode == 2 && age_conditions == 1 && conds.size() == 2 + index_columns) {
    // The all-ages condition is conds[age_index]; the others are the
    // primary file's and the index columns'.
    std::string rest;
    for (size_t i = 1; i < conds.size(); ++i) {
      if (i == age_index) continue;
      if (!rest.empty()) rest += " AND ";
      rest += conds[i];
    }
    out.setting_off_rest_sql = std::move(rest);
  }
  // The other conditions than the all-ages, root and work ones, which a
  // list may hold besides with the watches of their own sources.
  const size_t listed = conds.size() - age_conditions - root_conditions - work_conditions;
  uint32_t condition_watches = 0;
  if (age_conditions == 1) condition_watches |= storage::watch_bit(storage::Watch::AgeListing);
  if (root_conditions == 1) condition_watches |= storage::watch_bit(storage::Watch::RootListing);
  if (work_conditions > 0) condition_watches |= storage::watch_bit(storage::Watch::WorkListing);
  if (work_tags) condition_watches |= storage::watch_bit(storage::Watch::TagListing);
  // The conditions whose sources a watch sees, each with its watches: a
  // list of any of them together changes only when one of their sources
  // does. The duplicates' ids are bound, so a count's key holds the ids
  // themselves; the list reads which of them have a present primary file.
  size_t watched = 0;
  uint32_t watched_sources = 0;
  if (filter.subtitle_ready) {
    ++watched;
    watched_sources |= storage::watch_bit(storage::Watch::SubtitleListing);
  }
  if (filter.duplicates && exact) ++watched;
  // A tag, or the items that need review: both read the tag rows alone.
  if (filter.tag_id) {
    ++watched;
    watched_sources |= storage::watch_bit(storage::Watch::TagListing);
  }
  if (filter.needs_review) {
    ++watched;
    watched_sources |= storage::watch_bit(storage::Watch::TagListing);
  }
  // A text search's matching reads the tag rows and the text sources.
  if (!trimmed.empty()) {
    ++watched;
    watched_sources |= storage::watch_bit(storage::Watch::TagListing) |
                       storage::watch_bit(storage::Watch::TextListing);
  }
  if (out.media_index_count) {
    out.listing_watches = storage::watch_bit(storage::Watch::MediaListing) |
                          storage::watch_bit(storage::Watch::FileListing);
    out.favorites_index = filter.favorite;
  } else if ((condition_watches != 0 || watched > 0) && listed == 1 + index_columns + watched) {
    // The whole list, a kind or the favourites under the all-ages
    // condition, of a root or with conditions on the items' works, and any
    // of the watched conditions besides.
    out.listing_watches = storage::watch_bit(storage::Watch::MediaListing) |
                          storage::watch_bit(storage::Watch::FileListing) | condition_watches |
                          watched_sources;
  }
  // Each of the lists above may hold a kind or the favourite mark besides:
  // the media watch sees the kinds, the favourites' watch the marks.
  if (out.listing_watches != 0 && filter.favorite)
    out.listing_watches |= storage::watch_bit(storage::Watch::MediaFavorite);
  out.favorites_first = filter.favorite;
  out.filter_digest = records::media_filter_digest(filter);
  return out;
}

}  // namespace corvale::catalog
