// Spoken-line search: transcript lines of the whole library whose
// recognised text, or one of whose counted translations, contains a search
// text, with the media item, work and cover they belong to.
//
// A line is a speech span with a start time, of an active analysis run on
// the current revision of a present file. The search text is trimmed of
// Unicode White_Space; an empty or over-long text finds nothing without
// touching the catalogue. "%", "_" and "\" in it are taken literally
// (LIKE with ESCAPE '\', case-insensitive for ASCII letters only).
//
//   std::optional<SpokenLineSearch> search = prepare_line_search(query, limit);
//   if (!search) return {};                                  // nothing to look for
//   auto hits = TRY(search_lines_db(lease.connection(), *search));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::jobs {

inline constexpr size_t kLineSearchMaxChars = 128;
inline constexpr uint32_t kLineSearchDefaultLimit = 100;
inline constexpr uint32_t kLineSearchMaxLimit = 300;

struct SpokenLineHit {
  int64_t media_id = 0;
  std::optional<int64_t> work_id;
  std::optional<std::string> work_title;
  std::optional<int64_t> cover_id;
  std::string media_title;
  int64_t start_ms = 0;
  std::string text;
  // The counted translation that matches, else the counted translation of
  // the smallest language tag, else none.
  std::optional<std::string> translation;
  friend bool operator==(const SpokenLineHit&, const SpokenLineHit&) = default;
};
CORVALE_JSON_RECORD(SpokenLineHit, "SpokenLineHit", CORVALE_FIELD(media_id), CORVALE_FIELD(work_id),
                    CORVALE_FIELD(work_title), CORVALE_FIELD(cover_id), CORVALE_FIELD(media_title),
                    CORVALE_FIELD(start_ms), CORVALE_FIELD(text), CORVALE_FIELD(translation));

// What one search binds: the LIKE pattern and the row limit.
struct SpokenLineSearch {
  std::string pattern;
  uint32_t limit = kLineSearchDefaultLimit;
};

// The LIKE pattern that finds `text` anywhere, with "\" escaped first, then
// "%" and "_": "%" + escaped + "%".
std::string line_search_pattern(std::string_view text);

// The row limit: 100 when not given, 0 becomes 1, above 300 becomes 300.
uint32_t line_search_limit(std::optional<uint32_t> limit);

// The search for `query`, or none when the trimmed text is empty or longer
// than 128 characters (Unicode scalar values).
std::optional<SpokenLineSearch> prepare_line_search(std::string_view query,
                                                    std::optional<uint32_t> limit);

// One statement on a connection the caller holds: every hit in order of
// work id (none first), media id and start time, at most search.limit rows,
// or the first failure (never a partial list).
Result<std::vector<SpokenLineHit>, storage::StorageError> search_lines_db(
    sqlite3* db, const SpokenLineSearch& search);

}  // namespace corvale::jobs
