// SQL predicates over a `tag` row that hide the image tagger's rating and
// meta tags (namespace 'wd14'). They take the alias under which the query
// names the tag table; callers pass fixed aliases only, never data. Tags of
// every other namespace pass both.
#pragma once

#include <string>
#include <string_view>

#include "catalog/tag_rating_sql.h"

namespace corvale::catalog {

// wd14_rating_filter_sql (catalog/tag_rating_sql.h): false for the four
// rating tags ('general', 'sensitive', 'questionable', 'explicit') of
// namespace 'wd14'; true for every other tag.

// False for 'wd14' tags whose key is a rating tag, one of the tagger's meta
// tags, or ends in "_background" or "_theme"; true for every other tag.
std::string wd14_hidden_tag_filter_sql(std::string_view alias);

}  // namespace corvale::catalog
