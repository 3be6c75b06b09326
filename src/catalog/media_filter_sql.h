// The media list filter as SQL: build_media_filter_sql turns a MediaFilter
// into one condition over `media_item` aliased `m`, the values it binds by
// number (?1, ?2, ...) and the filter digest that binds paging cursors to
// the filter. The builder is pure. Every value of the filter reaches SQL
// only as a bound parameter; the statement text is made of this file's own
// fragments, chosen by which fields are set. Text conditions call
// corvale_fold (catalog/text_fold.h): the connection must have it.
//
//   auto dups = TRY(duplicate_sets(storage, filter, grouper));
//   FilterSql f = TRY(build_media_filter_sql(filter, dups.near.ids, dups.exact.get()));
//   std::string sql = "SELECT count(*) FROM media_item m WHERE " + f.where_sql;
//   auto stmt = TRY(storage::Statement::prepare_bound(db, sql, f.params));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "catalog/exact_duplicates.h"
#include "catalog/store_work_sql.h"
#include "records/media_filter.h"
#include "storage/column_watch.h"
#include "storage/statement.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

struct FilterSql {
  std::string where_sql;  // the conditions joined with " AND "; never empty
  // where_sql without its first condition (kPrimaryFileCondition), or
  // empty, in the form for reading the whole list (a count, a seek's walk):
  // a tag and a text search list their matching items, documents and works
  // once instead of testing item by item, which suits a page that stops
  // after a few hundred items. Same rows, same parameters. A count joins
  // file_entry `pf` through its unique primary row instead of the first
  // condition: kPrimaryFileJoin + " AND " + rest_sql.
  std::string rest_sql;
  // rest_sql in parts for a list of works, which may test a condition on
  // the items' work once a work rather than once an item: `age_mode` is the
  // mode of the all-ages condition as all_ages_clause takes it (the
  // filter's or the app setting's; 0: none); with the text search's title
  // matches given, its whole form is "(m.id <text_item_ids> OR m.work_id
  // <text_work_ids>)" (each " IN (...)", reading whole_params; else both
  // empty); `works_rest_sql` is rest_sql without those two conditions (with
  // the text search when it is not in two lists).
  int age_mode = 0;
  std::string text_item_ids;
  std::string text_work_ids;
  std::string works_rest_sql;
  // When every condition of rest_sql is a list of media ids (a tag), the
  // same conditions on the files' `pf.media_id`, so that a count of the
  // present primary files needs no media row; else empty.
  std::string file_ids_sql;
  // When every condition of rest_sql (none or more) is the kind or the
  // favourite mark: the list's items within a bound are then those of an
  // index of the media rows in list order (media_gallery, or
  // media_gallery_filter with the kind and mark), so a count or a walk of
  // them needs no media row.
  bool media_index_count = false;
  // When every condition of rest_sql but the app setting's all-ages one
  // (no all-ages value in the filter) is the kind or the favourite mark:
  // rest_sql without that condition, which holds for every item while the
  // setting is off, so that a count may then read the media rows' index as
  // for media_index_count (with the same parameters). Else nullopt.
  std::optional<std::string> setting_off_rest_sql;
  // With media_index_count, a tag alone, the items that need review alone
  // (no smart tag: the same tag rows), the duplicates alone as a list of
  // ids (build_media_filter_sql), the items ready for subtitles alone,
  // or a text search alone or with a kind or the favourite mark, each also
  // under the all-ages condition (the filter's or the app setting's), within
  // a root or with conditions on the items' works (a person, a circle, a
  // shelf, a work type, a missing field), and the whole list, a kind or the
  // favourites under those: the column watches (storage/column_watch.h) that
  // see every column the list reads (the primary files' media, mark and
  // state; the items' kind and order; their favourite mark when the filter
  // has it; the tag rows for a tag or the review condition; the jobs, chunk
  // receipts, settings and files' revisions for the subtitle-ready one; the
  // tag rows and the text sources for a text search; the all-ages
  // condition's sources under it; the files' roots and the roots' paths
  // within a root; the works' sources with work conditions, and the tag rows
  // for a missing genre).
  // A count or seek marks of the list then hold across commits that none of
  // them saw. Else 0.
  uint32_t listing_watches = 0;
  // With media_index_count and the favourite mark among the conditions: the
  // list's items are all in the index of the favourites alone
  // (media_favorites), a few entries that a read can walk whole.
  bool favorites_index = false;
  // The favourite mark is among the conditions: the list's items are among
  // the few entries of media_favorites, so a count walks them and looks up
  // each one's primary file, rather than walking every primary file.
  bool favorites_first = false;
  // When the duplicates are bound as a list of ids (walk_ids of them):
  // where_sql with that list tested first against each item of a walk in
  // list order, for a page of a list that holds a good share of the
  // catalogue; SQLite otherwise reads every listed item and sorts them all
  // to show the first few. Same rows, same parameters.
  std::optional<std::string> walk_where_sql;
  size_t walk_ids = 0;
  storage::SqlParams params;  // in placeholder order
  // With the text search's title matches given (TextTitleMatches): rest_sql
  // reads them as two more parameters after `params`, these; else empty and
  // rest_sql reads `params`.
  storage::SqlParams whole_params;
  std::string filter_digest;  // BLAKE3 of write_media_filter, 64 hex digits
};

// The items and works whose folded titles (a work's, or its folded code)
// hold the text search's folded query, found outside SQL (catalog/
// folded_titles.h), ascending, and
// The store records (in state 'ok') whose titles hold it, by code.
struct TextTitleMatches {
  std::vector<int64_t> media_ids;
  std::vector<int64_t> work_ids;
  std::vector<std::string> store_codes;
};

// The first condition of every list: the media has a present primary file.
inline constexpr std::string_view kPrimaryFileCondition =
    "EXISTS(SELECT 1 FROM file_entry pf WHERE pf.media_id=m.id AND pf.is_primary=1 AND "
    "pf.state='present')";

// The rows of a list counted as a join: each media item meets its one
// present primary file (file_primary is unique per media item), so the join
// has one row per media item of where_sql's first condition, and SQLite
// walks the primary files in media order instead of probing a file for
// every media item. Followed by " AND <rest_sql>" when that is not empty.
inline constexpr std::string_view kPrimaryFileJoin =
    "file_entry pf JOIN media_item m ON m.id=pf.media_id WHERE pf.is_primary=1 AND "
    "pf.state='present'";
// The same rows for a list with favorites_first, the favourites walked first.
inline constexpr std::string_view kFavoritesPrimaryFileJoin =
    "media_item m INDEXED BY media_favorites CROSS JOIN file_entry pf ON pf.media_id=m.id AND "
    "pf.is_primary=1 AND pf.state='present' WHERE m.favorite=1";

// Whether build_media_filter_sql accepts `query` as a search text: at most
// 256 scalar values and no NUL (the full-text index reads its query as a C
// string, so a NUL would fail the whole list with a storage error).
bool valid_search_text(std::string_view query);

// The filter's condition, parameters and digest, or the coded error
// "INVALID_FILTER" for any value out of range (a search text that is not
// valid_search_text among them). `near_ids` are the members of
// the near-duplicate groups (ascending) and `exact` the exact sets; they
// matter only with `duplicates`. With `exact`, the duplicates are the items
// of both lists, bound as one list of ids: the list is then kept across
// commits like a tag's (listing_watches), and its ids are part of its
// counts' keys. Without it, each item is tested with
// exact_duplicate_condition. When `semantic_ids` is present its JSON array
// is always ?1. With `titles` and a text search, rest_sql takes the items
// and works whose titles match from those lists (bound as whole_params)
// instead of folding every title; where_sql is the same either way.
Result<FilterSql, storage::StorageError> build_media_filter_sql(
    const records::MediaFilter& filter, const std::vector<int64_t>& near_ids,
    const ExactDuplicates* exact = nullptr, const TextTitleMatches* titles = nullptr);

// where_sql in its whole-list form: kPrimaryFileCondition and rest_sql.
std::string whole_list_where(const FilterSql& sql);

// The condition that holds when the media's primary present file has an
// exact twin (same algorithm, digest and byte size; perceptual hashes and
// 'oshash-v1' do not count) among the present files of another media item.
// Refers to `m`; binds nothing.
std::string exact_duplicate_condition();

// The tag namespaces written by the image taggers, as an SQL list for IN.
std::string_view auto_tag_namespaces();

// Media with an accepted user tag outside the tagger namespaces, or with a
// transcript tag.
std::string smart_tag_clause(std::string_view media_expr);

// Some file of the media has an active run of its current revision with
// evidence of a 'transcript' tag (that tag, when `tag_placeholder` is given)
// that the user has not rejected for the media.
std::string transcript_tag_clause(std::string_view media_expr,
                                  std::optional<std::string_view> tag_placeholder);

enum class KanaDirection { ToKatakana, ToHiragana };
// Shifts hiragana U+3041..U+3096 up by 0x60, or katakana U+30A1..U+30F6 down.
std::string fold_kana(std::string_view utf8, KanaDirection direction);

// Subtitles of the media are translation-ready (see the .cc for the rule).
std::string translation_ready_condition(std::string_view media_expr);

}  // namespace corvale::catalog
