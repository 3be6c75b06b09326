// The pieces every browse query shares: which works count, and the pattern
// that name searches match with.
//
// A counted work is live (one of its media items has a primary file entry
// in state 'present') and passes the all-ages condition in mode 2 (adult
// works are left out while the "library.all_ages_only" setting is on).
//
//   std::string sql = "SELECT count(*) FROM work w WHERE " + counted_work_clause();
//   st.bind(2, like_contains_pattern(query));  // ... name LIKE ?2 ESCAPE '\'
#pragma once

#include <string>
#include <string_view>

namespace corvale::organize::browse {

// The live-work condition over a work aliased `w`.
std::string_view live_work_clause();

// The live-work and the all-ages condition over a work aliased `w`.
std::string counted_work_clause();

// The all-ages condition (mode 2) for the work id of a media item aliased `m`.
std::string media_all_ages_clause();

// "%" + the text trimmed of Unicode White_Space with `\`, `%` and `_`
// escaped by a backslash + "%", for LIKE ... ESCAPE '\': the name contains
// the text literally (SQLite folds the case of ASCII letters only).
std::string like_contains_pattern(std::string_view text);

}  // namespace corvale::organize::browse
