// The two machine-tag predicates: their exact texts, and what they let
// through over a small `tag` table of SQLite's own.
#include "catalog/tag_visibility_sql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>

#include "catalog/tag_rating_sql.h"

namespace corvale::catalog {
namespace {

// The texts are compared whole, so a change to the key list, its order or its spacing fails here
// even if the predicate still selects the same rows.
TEST(TagVisibilitySql, TextsWithAlias) {
  EXPECT_EQ(wd14_rating_filter_sql("t"),
            "NOT (t.namespace='wd14' AND t.canonical_key IN "
            "('general','sensitive','questionable','explicit'))");
  // Each doubled backslash puts one backslash into the SQL, so the pattern reads %\_background
  // with a backslash as escape character. Without it the underscore would match any single
  // character.
  EXPECT_EQ(wd14_hidden_tag_filter_sql("t"),
            "NOT (t.namespace='wd14' AND (t.canonical_key IN "
            "('general','sensitive','questionable','explicit','monochrome','greyscale','comic',"
            "'no_humans','text_focus','dated','signature','watermark','english_text',"
            "'japanese_text','translated','border','letterboxed','artist_name','copyright_name',"
            "'character_name','logo','official_art','highres','absurdres','lowres',"
            "'jpeg_artifacts','cover','title','text','web_address','copyright','magazine_cover',"
            "'album_cover','cover_page') OR t.canonical_key LIKE '%\\_background' ESCAPE '\\'"
            " OR t.canonical_key LIKE '%\\_theme' ESCAPE '\\'))");
  // "NOT (" is 5 characters, tg.namespace 12 and the equals sign with its quote 2, so 19 reach
  // past the place where the alias is filled in.
  EXPECT_EQ(wd14_rating_filter_sql("tg").substr(0, 19), "NOT (tg.namespace='");
}

// The rows of `tag` (namespace:key) that pass `predicate`.
std::set<std::string> passing(const std::string& predicate) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const char* setup =
      "CREATE TABLE tag(namespace TEXT, canonical_key TEXT);"
      "INSERT INTO tag VALUES ('wd14','explicit'),('wd14','general'),('wd14','monochrome'),"
      "('wd14','simple_background'),('wd14','dark_theme'),('wd14','white_BACKGROUND'),"
      "('wd14','background'),('wd14','backgrounds'),('wd14','xbackground'),('wd14','cat'),"
      "('wd14','Monochrome'),('user','monochrome'),('user','explicit'),"
      "('siglip','simple_background');";
  EXPECT_EQ(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), SQLITE_OK);
  std::set<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  // The table is aliased t, so a predicate must be built with "t" or the statement will not
  // prepare. The namespace goes into the result because user:monochrome and wd14:monochrome share
  // a key.
  const std::string sql = "SELECT namespace || ':' || canonical_key FROM tag t WHERE " + predicate;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
  // After a failed prepare stmt is still null; sqlite3_step then reports misuse and the result is
  // an empty set.
  while (sqlite3_step(stmt) == SQLITE_ROW)
    out.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  // Finalizing comes first because sqlite3_close refuses to close a connection that still has
  // statements.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

TEST(TagVisibilitySql, WhatEachPredicateLetsThrough) {
  // Of the 14 rows, only wd14:explicit and wd14:general go, so 12 remain; user:explicit stays
  // because the namespace differs.
  EXPECT_EQ(passing(wd14_rating_filter_sql("t")),
            (std::set<std::string>{"wd14:monochrome", "wd14:simple_background", "wd14:dark_theme",
                                   "wd14:white_BACKGROUND", "wd14:background",
                                   "wd14:backgrounds", "wd14:xbackground", "wd14:cat",
                                   "wd14:Monochrome", "user:monochrome", "user:explicit",
                                   "siglip:simple_background"}));
  // LIKE ignores ASCII case (so _BACKGROUND goes too); the IN list does not
  // (so Monochrome stays); the escaped underscore is literal (xbackground
  // stays).
  EXPECT_EQ(passing(wd14_hidden_tag_filter_sql("t")),
            (std::set<std::string>{"wd14:background", "wd14:backgrounds", "wd14:xbackground",
                                   "wd14:cat", "wd14:Monochrome", "user:monochrome",
                                   "user:explicit", "siglip:simple_background"}));
}

}  // namespace
}  // namespace corvale::catalog
