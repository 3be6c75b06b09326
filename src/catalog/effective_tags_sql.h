// The rows of the catalogue view effective_media_tag (media_id, tag_id,
// source, confidence_bp), written out with the caller's restrictions inside
// both of its branches. SQLite computes the view for the whole library
// before filtering when it is restricted by an IN list; the written-out
// form lets the restriction use the tag and media indexes instead, which is
// what keeps the list pages and tag searches fast on large catalogues.
#pragma once

#include <string>
#include <string_view>

namespace corvale::catalog {

// A subquery yielding the effective tags whose media id passes `media_test`
// and whose tag id passes `tag_test`. Each test is SQL that follows the id
// column (such as "IN (SELECT value FROM json_each(?1))" or "=?3"), built
// from the caller's own fragments and placeholders; an empty test
// restricts nothing.
std::string effective_media_tag_rows(std::string_view media_test, std::string_view tag_test);

}  // namespace corvale::catalog
