/*
 * Builds one negated test, limited to namespace wd14, from the rating keys, the meta keys and two
 * suffix patterns.
 */
#include "catalog/tag_visibility_sql.h"

namespace corvale::catalog {

namespace {

constexpr std::string_view kRatingKeys = catalog::kWd14RatingKeysSql;
// Pasted after the rating keys inside one IN list, so it must neither begin nor end with a comma.
constexpr std::string_view kMetaKeys =
    "'monochrome','greyscale','comic','no_humans','text_focus','dated','signature','watermark',"
    "'english_text','japanese_text','translated','border','letterboxed','artist_name',"
    "'copyright_name','character_name','logo','official_art','highres','absurdres','lowres',"
    "'jpeg_artifacts','cover','title','text','web_address','copyright','magazine_cover',"
    "'album_cover','cover_page'";

}  // namespace

std::string wd14_hidden_tag_filter_sql(std::string_view alias) {
  const std::string a(alias);
  std::string sql = "NOT (" + a + ".namespace='wd14' AND (" + a + ".canonical_key IN (" +
                    std::string(kRatingKeys) + "," + std::string(kMetaKeys) + ")";
  // A bare '_' in LIKE matches any character, hence the backslash: "simple_background" is hidden,
  // "xbackground" is not. Only the suffix's first character is escaped, so a suffix with a further
  // '_' or '%' would match too much.
  for (std::string_view suffix : {"_background", "_theme"})
    sql += " OR " + a + ".canonical_key LIKE '%\\" + std::string(suffix) + "' ESCAPE '\\'";
  sql += "))";
  return sql;
}

}  // namespace corvale::catalog
