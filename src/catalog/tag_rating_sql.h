// The SQL predicate over a `tag` row that hides the image tagger's four
// rating tags ('general', 'sensitive', 'questionable', 'explicit' of
// namespace 'wd14'), shared by the browsing queries and the jobs' tag
// vocabulary. It takes the alias under which the query names the tag table;
// callers pass fixed aliases only, never data.
#pragma once

#include <string>
#include <string_view>

namespace corvale::catalog {

// The rating keys as an SQL list: 'general','sensitive','questionable','explicit'.
inline constexpr std::string_view kWd14RatingKeysSql =
    "'general','sensitive','questionable','explicit'";

// False for the four rating tags of namespace 'wd14'; true for every other tag.
std::string wd14_rating_filter_sql(std::string_view alias);

}  // namespace corvale::catalog
