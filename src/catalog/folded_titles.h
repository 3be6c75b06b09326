// The folded titles of the catalogue's media items and works (and the
// works' codes), kept in memory while the columns they come from are
// unchanged, so that a text search reading a whole list finds the items and
// works whose titles hold the query without folding every title again on
// each keystroke.
//
//   TitleMatches found = TRY(title_matches(storage, fold_text(query)));
//   // found.media_ids: instr(corvale_fold(m.title), q)>0
//   // found.work_ids:  instr(corvale_fold(w.title), q)>0 OR
//   //                  instr(corvale_fold(coalesce(w.rj_code,'')), q)>0
//
// A match is the one instr() finds in SQL: the folded query's bytes at the
// start of a character of the folded text (text_fold.h). The titles are
// read on a read lease and kept under the catalogue token; they hold under a
// later token while the text watch (storage::Watch::TextListing, which sees
// the items' titles and every change of the works) saw no commit since;
// after commits that changed items' and works' own rows alone (a title, a
// work's code, a work added or removed), only those items' and works'
// titles are read again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

struct TitleMatches {
  std::vector<int64_t> media_ids;  // ascending
  std::vector<int64_t> work_ids;   // ascending
  // The store's records in state 'ok' whose folded title holds the query,
  // or whose kana title holds it with its hiragana turned to katakana or
  // its katakana to hiragana (catalog::fold_kana); ascending.
  std::vector<std::string> store_codes;
};

// The items and works whose folded title (or, for a work, folded code)
// holds `folded_query`, which must not be empty, and the store records
// whose titles do.
Result<TitleMatches, storage::StorageError> title_matches(const storage::Storage& storage,
                                                          std::string_view folded_query);

// Whether instr(text, needle) is above 0 for these texts (UTF-8, as SQLite
// steps it: the needle's bytes at the text's first byte or at a byte that
// is not a UTF-8 continuation byte).
bool instr_found(std::string_view text, std::string_view needle);

}  // namespace corvale::catalog
