// The parse_filenames command over a real catalogue through the dispatcher:
// its request, its limits and compiler errors, what it scans, what it
// answers, and what its apply writes.
#include "commands/catalog_ext/parse_filenames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_ext/filename_fill.h"
#include "catalog_ext_test_support.h"
#include "storage/tag_generation.h"

namespace corvale::commands {
namespace {

using testing::CatalogExtFixture;

// `times` counts pieces, not bytes: 512 repeats of a three-byte character give 1,536 bytes.
std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The command's arguments: the request object's members as JSON text.
std::string request(const std::string& members) { return R"({"request":{)" + members + "}}"; }

// Sends only the pattern and leaves the other members at their defaults. The JSON writer quotes
// and escapes it, so it must be passed as raw text.
std::string pattern_request(const std::string& pattern) {
  return request(R"("pattern":)" + json::to_json(pattern));
}

struct ParseFixture : CatalogExtFixture {
  int64_t root = testing::insert_root(storage, folder("lib"));

  // A media item whose primary file (present) is named `name`.
  int64_t media(const std::string& name, int64_t in_root = 0) {
    const int64_t id = testing::insert_media(storage, std::nullopt);
    // Zero stands for the fixture's own root, because a default argument cannot name a non-static
    // member.
    testing::insert_file(storage, in_root == 0 ? root : in_root, id, name);
    return id;
  }
  // `count` media items in one write, with the ids after the largest one;
  // their files are named by `name_sql`, an SQL expression over the running
  // number i (1-based).
  void many(int count, const std::string& name_sql) {
    // The new ids are base+1 to base+count. In an empty catalogue base is 0, so id and running
    // number agree, and several tests rely on that.
    const std::string base = std::to_string(value("SELECT coalesce(max(id),0) FROM media_item"));
    // The number series is put in front of both INSERT statements, since a WITH clause belongs to
    // a single statement. It yields at least one row, even for a count of 0.
    const std::string n = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
                          std::to_string(count) + ") ";
    // Paths come from the id, padded to eight digits, so they stay unique across calls. `name_sql`
    // sees the running number instead, so display names may repeat.
    exec(n +
         "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) SELECT " +
         base + "+i,'audio','t','t',1,1 FROM n;" + n +
         "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
         "mtime_ns) SELECT " +
         base + "+i," + std::to_string(root) + ",CAST(printf('%08d'," + base +
         "+i) AS BLOB),CAST(printf('%08d'," + base + "+i) AS BLOB)," + name_sql + ",1,1 FROM n");
  }
  void exec(const std::string& sql) { testing::exec_write(storage, sql); }
  std::string parse(const std::string& args) { return call("parse_filenames", args); }
  // A new item has revision 1, so the sum is the number of items plus the updates made to them.
  int64_t revisions() { return value("SELECT sum(revision) FROM media_item"); }
};

TEST(FilenameParseRequestRecord, DefaultsAndValuesAsSent) {
  const FilenameParseRequest d{};
  EXPECT_EQ(d.pattern, "{title}{ext}");
  EXPECT_TRUE(d.ignored_words.empty());
  EXPECT_EQ(d.whitespace_chars, "._");
  EXPECT_FALSE(d.capitalize_title);
  EXPECT_FALSE(d.media_ids.has_value());
  EXPECT_FALSE(d.root_id.has_value());
  EXPECT_FALSE(d.apply);
  EXPECT_TRUE(d.set_title && d.set_date && d.set_rating && d.set_performers && d.set_studio &&
              d.set_tags);

  // An empty object must give the same record as default construction; the two are compared
  // through their written JSON, which covers every member that is written.
  auto empty = json::from_json<FilenameParseRequest>("{}");
  ASSERT_TRUE(empty.ok()) << empty.error().to_string();
  EXPECT_EQ(json::to_json(*empty), json::to_json(d));

  // Each member gets a value other than its default, so one that was not read would show. The
  // unknown key "other" is passed over and not written back, and root_id takes -2 because reading
  // checks types, not ranges.
  auto sent = json::from_json<FilenameParseRequest>(
      R"({"pattern":"{title}","ignored_words":["x"],"whitespace_chars":"","capitalize_title":true,)"
      R"("media_ids":[3,4],"root_id":-2,"apply":true,"set_title":false,"set_date":false,)"
      R"("set_rating":false,"set_performers":false,"set_studio":false,"set_tags":false,"other":[1]})");
  ASSERT_TRUE(sent.ok()) << sent.error().to_string();
  EXPECT_EQ(json::to_json(*sent),
            R"({"pattern":"{title}","ignored_words":["x"],"whitespace_chars":"",)"
            R"("capitalize_title":true,"media_ids":[3,4],"root_id":-2,"apply":true,)"
            R"("set_title":false,"set_date":false,"set_rating":false,"set_performers":false,)"
            R"("set_studio":false,"set_tags":false})");
  // An explicit null reads like an absent member for these two; for the pattern, a null is an
  // argument error, as the command's test shows.
  auto nulls = json::from_json<FilenameParseRequest>(R"({"media_ids":null,"root_id":null})");
  ASSERT_TRUE(nulls.ok());
  EXPECT_FALSE(nulls->media_ids.has_value());
  EXPECT_FALSE(nulls->root_id.has_value());
}

TEST(ParseFilenamesCommand, RequestsThatDoNotReadAreArgumentErrors) {
  ParseFixture f;
  const std::string prefix = "err invalid args `request` for command `parse_filenames`: ";
  struct Case {
    const char* args;
    const char* detail;  // after the prefix
  };
  // A null detail marks the two cases where the request itself is absent or null. Both must give
  // the complete missing-key text, while the others share the prefix and name the wrong type.
  const Case cases[] = {
      {"{}", nullptr},
      {R"({"request":null})", nullptr},
      {R"({"request":{"pattern":5}})", "invalid type"},
      {R"({"request":{"pattern":null}})", "invalid type"},
      {R"({"request":{"apply":"yes"}})", "invalid type"},
      {R"({"request":{"media_ids":[1,"2"]}})", "invalid type"},
      {R"({"request":{"root_id":1.5}})", "invalid type"},
      {R"({"request":"{title}"})", "invalid type"},
  };
  for (const auto& c : cases) {
    const std::string answer = f.parse(c.args);
    if (c.detail == nullptr) {
      EXPECT_EQ(answer,
                "err invalid args `request` for command `parse_filenames`: command "
                "parse_filenames missing required key request")
          << c.args;
    } else {
      EXPECT_EQ(answer.rfind(prefix, 0), 0u) << c.args << ": " << answer;
      EXPECT_NE(answer.find(c.detail), std::string::npos) << c.args << ": " << answer;
    }
  }
  // The parser refuses a repeated key; a value built in memory can hold one.
  json::Value twice(json::Value::Object{{"apply", true}, {"apply", false}});
  json::Value args(json::Value::Object{{"request", std::move(twice)}});
  // Calls the command with a built value instead of JSON text, so the repeated key gets past the
  // parser and reaches the request reader, which must refuse it and not let one value win.
  const std::string answer =
      testing::call_command(testing::family_registry<register_catalog_ext_commands>(), f.objects,
                            "parse_filenames", std::move(args));
  EXPECT_EQ(answer.rfind(prefix, 0), 0u) << answer;
  EXPECT_NE(answer.find("duplicate field `apply`"), std::string::npos) << answer;
}

TEST(ParseFilenamesCommand, PatternLimitsAndCompilerTexts) {
  ParseFixture f;
  // One scanned file lets an accepted request be told from a refused one: it answers scanned 1
  // with no match.
  f.media("a.mp3");
  // Builds a request with n ignored words, "w0" to "w(n-1)", and {i} in the pattern. None of them
  // starts "a.mp3", so an accepted list still matches nothing.
  auto words = [](size_t n) {
    std::string list;
    for (size_t i = 0; i < n; ++i) list += (i ? ",\"w" : "\"w") + std::to_string(i) + "\"";
    return request(R"("pattern":"{i}{title}","ignored_words":[)" + list + "]");
  };
  const std::string none = R"(ok {"scanned":1,"matched":0,"applied":0,"rows":[]})";
  struct Case {
    std::string args;
    std::string answer;
  };
  // The pattern bound is 512 characters, with field names counted as written: "{title}" is 7
  // characters and 505 more make 512. In the last case compiling first would give the
  // unclosed-field error, so INVALID_PATTERN proves the order.
  const Case cases[] = {
      {pattern_request(repeat("a", 512)), none},
      {pattern_request(repeat("\xE3\x81\x82", 512)), none},  // 1,536 bytes, 512 characters
      {pattern_request("{title}" + repeat("\xE3\x81\x82", 505)), none},
      {pattern_request(repeat("a", 513)), "err INVALID_PATTERN"},
      {pattern_request(repeat("\xE3\x81\x82", 513)), "err INVALID_PATTERN"},
      {words(256), none},
      {words(257), "err INVALID_PATTERN"},
      {pattern_request("{title"), "err filename_field_unclosed"},
      {pattern_request("{artist}"), R"(err filename_field_unknown {"field":"{artist}"})"},
      {pattern_request("{title}-{title}"), R"(err filename_field_repeated {"field":"{title}"})"},
      // The limits come first: a long pattern is refused before it compiles.
      {pattern_request("{" + repeat("a", 513)), "err INVALID_PATTERN"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.parse(c.args), c.answer) << c.args.substr(0, 80);
}

TEST(ParseFilenamesCommand, ScopeOfTheScan) {
  ParseFixture f;
  const int64_t other = testing::insert_root(f.storage, f.folder("other"));
  const int64_t a = f.media("a.mp3");
  const int64_t b = f.media("b.mp3", other);
  // Neither scanned nor counted: a missing or unreadable primary file, a
  // present file that is not primary, an item without files.
  const int64_t gone = testing::insert_media(f.storage, std::nullopt);
  // This item and the next two differ from `a` only in the state or primary flag of their file, so
  // each leaves the scan for one reason.
  testing::insert_file(f.storage, f.root, gone, "gone.mp3", "missing");
  const int64_t locked = testing::insert_media(f.storage, std::nullopt);
  testing::insert_file(f.storage, f.root, locked, "locked.mp3", "unreadable");
  const int64_t extra = testing::insert_media(f.storage, std::nullopt);
  testing::insert_file(f.storage, f.root, extra, "cover.jpg", "present", false);
  testing::insert_media(f.storage, std::nullopt);
  // The expected row of a name matched by the default pattern, where only the title is read and
  // the other fields stay null or empty.
  auto row = [](int64_t id, const char* name, const char* title) {
    return R"({"media_id":)" + std::to_string(id) + R"(,"file_name":")" + name + R"(","title":")" +
           title + R"(","date":null,"rating":null,"performers":[],"studio":null,"tags":[]})";
  };
  const std::string zero = R"(ok {"scanned":0,"matched":0,"applied":0,"rows":[]})";
  struct Case {
    std::string members;
    std::string answer;
  };
  // For media_ids, null means no restriction while an empty list selects nothing. Both filters
  // must hold together, so `b` with the other root gives zero. An unknown or negative root simply
  // matches nothing, but a media id of zero or below is refused.
  const Case cases[] = {
      {"", R"(ok {"scanned":2,"matched":2,"applied":0,"rows":[)" + row(a, "a.mp3", "a") + "," +
               row(b, "b.mp3", "b") + "]}"},
      {R"("media_ids":null,"root_id":null)", R"(ok {"scanned":2,"matched":2,"applied":0,"rows":[)" +
                                                 row(a, "a.mp3", "a") + "," + row(b, "b.mp3", "b") +
                                                 "]}"},
      {R"("media_ids":[])", zero},
      {R"("root_id":)" + std::to_string(other),
       R"(ok {"scanned":1,"matched":1,"applied":0,"rows":[)" + row(b, "b.mp3", "b") + "]}"},
      {R"("root_id":999)", zero},
      {R"("root_id":-1)", zero},
      {R"("media_ids":[)" + std::to_string(b) + "," + std::to_string(gone) + "," +
           std::to_string(extra) + "]",
       R"(ok {"scanned":1,"matched":1,"applied":0,"rows":[)" + row(b, "b.mp3", "b") + "]}"},
      {R"("media_ids":[)" + std::to_string(b) + R"(],"root_id":)" + std::to_string(f.root), zero},
      {R"("media_ids":[0])", "err INVALID_IDS"},
      {R"("media_ids":[-4])", "err INVALID_IDS"},
      // An empty pattern matches only an empty name.
      {R"("pattern":"")", R"(ok {"scanned":2,"matched":0,"applied":0,"rows":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.parse(request(c.members)), c.answer) << c.members;
  // The same valid id 10,001 times is still too long: the limit applies to the list as sent,
  // before repeats could be merged.
  std::vector<int64_t> ids(10001, a);
  EXPECT_EQ(f.parse(R"({"request":{"media_ids":)" + json::to_json(ids) + "}}"), "err INVALID_IDS");
}

TEST(ParseFilenamesCommand, EmptyPatternMatchesAnEmptyName) {
  ParseFixture f;
  f.media("a.mp3");
  // A pattern has to cover the complete name, so the empty one skips "a.mp3" and matches only this
  // item. With no field in the pattern, the row has nothing but its id and name.
  const int64_t blank = f.media("");
  EXPECT_EQ(f.parse(pattern_request("")),
            R"(ok {"scanned":2,"matched":1,"applied":0,"rows":[{"media_id":)" +
                std::to_string(blank) +
                R"(,"file_name":"","title":null,"date":null,"rating":null,"performers":[],)"
                R"("studio":null,"tags":[]}]})");
}

TEST(ParseFilenamesCommand, RowsCarryWhatWasReadAndOptionsReachTheParser) {
  ParseFixture f;
  const int64_t id = f.media("Moon_Light-2024-01-02-Nana.Mi-my_first.track.mp3");
  const std::string id_text = std::to_string(id);
  const std::string name = R"({"media_id":)" + id_text +
                           R"(,"file_name":"Moon_Light-2024-01-02-Nana.Mi-my_first.track.mp3",)";
  struct Case {
    std::string members;
    std::string row;  // "" when the name does not match
  };
  // Clearing whitespace_chars changes the title alone; the performer and studio still have their
  // separators turned into spaces. {i} matches a listed word only, so "Other" fails. {rating}
  // takes one digit: "-2" of "-2024" gives 2, but between two hyphens no part of this name is a
  // single digit, so the last case fails.
  const Case cases[] = {
      {R"("pattern":"{studio}-{date}-{performer}-{title}{ext}")",
       name + R"("title":"my first track","date":"2024-01-02","rating":null,)"
              R"("performers":["Nana Mi"],"studio":"Moon Light","tags":[]})"},
      {R"("pattern":"{studio}-{date}-{performer}-{title}{ext}","capitalize_title":true)",
       name + R"("title":"My First Track","date":"2024-01-02","rating":null,)"
              R"("performers":["Nana Mi"],"studio":"Moon Light","tags":[]})"},
      {R"("pattern":"{studio}-{date}-{performer}-{title}{ext}","whitespace_chars":"")",
       name + R"("title":"my_first.track","date":"2024-01-02","rating":null,)"
              R"("performers":["Nana Mi"],"studio":"Moon Light","tags":[]})"},
      {R"("pattern":"{tag}-{yyyy}-{mm}-{dd}-{i}-{title}{ext}","ignored_words":["Nana.Mi"])",
       name + R"("title":"my first track","date":"2024-01-02","rating":null,)"
              R"("performers":[],"studio":null,"tags":["Moon Light"]})"},
      {R"("pattern":"{tag}-{yyyy}-{mm}-{dd}-{i}-{title}{ext}","ignored_words":["Other"])", ""},
      {R"("pattern":"{}-{rating}{}")",
       name + R"("title":null,"date":null,"rating":2,"performers":[],"studio":null,"tags":[]})"},
      {R"("pattern":"{}-{rating}-{}")", ""},
  };
  for (const auto& c : cases) {
    const std::string rows = c.row.empty() ? "[]" : "[" + c.row + "]";
    EXPECT_EQ(f.parse(request(c.members)), R"(ok {"scanned":1,"matched":)" +
                                               std::string(c.row.empty() ? "0" : "1") +
                                               R"(,"applied":0,"rows":)" + rows + "}")
        << c.members;
  }
  // A preview writes nothing.
  EXPECT_EQ(f.revisions(), 1);
  EXPECT_EQ(f.text("SELECT title FROM media_item"), "t");
}

TEST(ParseFilenamesCommand, AnswerHoldsTheFirst500MatchesOfAll) {
  ParseFixture f;
  // 1,200 matches are well over the 500 rows an answer carries, and the item after them has no
  // ".mp3". `scanned` must therefore be 1,201 and `matched` 1,200, both counted past the cap.
  f.many(1200, "'Track ' || i || '.mp3'");
  f.media("no match");
  const std::string answer = f.parse(pattern_request("{title}.mp3"));
  ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer.substr(0, 200);
  auto parsed = json::parse(answer.substr(3));
  ASSERT_TRUE(parsed.ok());
  const json::Value& v = *parsed;
  uint64_t scanned = 0, matched = 0;
  ASSERT_TRUE(v.find("scanned")->get_u64(scanned));
  ASSERT_TRUE(v.find("matched")->get_u64(matched));
  EXPECT_EQ(scanned, 1201u);
  EXPECT_EQ(matched, 1200u);
  const auto* rows = v.find("rows")->as_array();
  ASSERT_EQ(rows->size(), 500u);
  // The items were added to an empty catalogue, so row i has id i+1 and title "Track i+1";
  // checking both shows that the first matches in id order are kept.
  for (size_t i = 0; i < rows->size(); ++i) {
    int64_t id = 0;
    ASSERT_TRUE((*rows)[i].find("media_id")->get_i64(id));
    EXPECT_EQ(id, static_cast<int64_t>(i) + 1);
    EXPECT_EQ(*(*rows)[i].find("title")->as_string(), "Track " + std::to_string(i + 1));
  }
}

TEST(ParseFilenamesCommand, PagesAreReadUntilAnEmptyOne) {
  struct Case {
    int media;
    std::vector<size_t> pages;
  };
  // A page holds up to 256 items: 600 is read as 256, 256 and 88. A short page does not end the
  // scan, so even 255 items cost one more read, which comes back empty.
  const Case cases[] = {
      {0, {0}},
      {255, {255, 0}},
      {256, {256, 0}},
      {600, {256, 256, 88, 0}},
  };
  for (const auto& c : cases) {
    ParseFixture f;
    // The call is skipped for zero because many() would still insert one item.
    if (c.media > 0) f.many(c.media, "'n' || i");
    auto pattern = catalog::compile_filename_pattern("{title}", {});
    ASSERT_TRUE(pattern.ok());
    catalog_ext::FilenameScan scan;
    scan.pattern = *pattern;
    catalog_ext::FilenameScanTrace trace;
    // The scan writes to `trace` through a pointer, so it is awaited here before `trace` is read
    // or goes out of scope.
    auto totals = testing::await_value(
        catalog_ext::run_filename_scan(f.storage, f.clock, std::move(scan), &trace));
    ASSERT_TRUE(totals.ok()) << storage::to_string(totals.error());
    EXPECT_EQ(trace.pages, c.pages) << c.media;
    EXPECT_EQ(totals->scanned, static_cast<uint64_t>(c.media));
  }
}

// One media item of the apply tests: its stored values as one text.
std::string stored(ParseFixture& f, int64_t id) {
  // The parts are title, normalized title, date, rating, studio, performers, tags as
  // name:accepted:time, revision and update time. Values that may be NULL are replaced by "-",
  // since one NULL would turn the whole joined text into NULL.
  return f.text(
      "SELECT title||'|'||normalized_title||'|'||coalesce(release_date,'-')||'|'||"
      "coalesce(rating,'-')||'|'||coalesce((SELECT name FROM organization WHERE "
      "id=organization_id),'-')||'|'||(SELECT coalesce(group_concat(c.name,','),'-') FROM "
      "media_credit mc JOIN contributor c ON c.id=mc.contributor_id WHERE mc.media_id=m.id "
      "AND mc.role='performer')||'|'||(SELECT coalesce(group_concat(t.display_name||':'||"
      "mt.accepted||':'||mt.updated_ms,','),'-') FROM manual_tag mt JOIN tag t ON t.id=mt.tag_id "
      "WHERE mt.media_id=m.id)||'|'||revision||'|'||updated_ms FROM media_item m WHERE id=" +
      std::to_string(id));
}

TEST(ParseFilenamesApply, WritesWhatTheFlagsAllow) {
  const std::string pattern =
      R"("pattern":"{studio}-{date}-{performer}-{tag}-{rating}-{title}{ext}")";
  // Even with all flags off, a matched item gets a new revision and update time, though none of
  // its values change.
  const std::string none = "t|t|-|-|-|-|-|2|5000";
  struct Case {
    std::string flags;
    std::string after;
  };
  // Each case after the first turns off one flag, so exactly one field, or for the title its
  // normalized form too, keeps its old value. The rating digit 3 is stored as 60.
  const Case cases[] = {
      {"", "Night Song|night song|2024-01-02|60|Moon|Mio|Rock:1:5000|2|5000"},
      {R"(,"set_title":false)", "t|t|2024-01-02|60|Moon|Mio|Rock:1:5000|2|5000"},
      {R"(,"set_date":false)", "Night Song|night song|-|60|Moon|Mio|Rock:1:5000|2|5000"},
      {R"(,"set_rating":false)", "Night Song|night song|2024-01-02|-|Moon|Mio|Rock:1:5000|2|5000"},
      {R"(,"set_performers":false)",
       "Night Song|night song|2024-01-02|60|Moon|-|Rock:1:5000|2|5000"},
      {R"(,"set_studio":false)", "Night Song|night song|2024-01-02|60|-|Mio|Rock:1:5000|2|5000"},
      {R"(,"set_tags":false)", "Night Song|night song|2024-01-02|60|Moon|Mio|-|2|5000"},
      {R"(,"set_title":false,"set_date":false,"set_rating":false,"set_performers":false,)"
       R"("set_studio":false,"set_tags":false)",
       none},
  };
  for (const auto& c : cases) {
    // A new catalogue for each case, as values written under one set of flags would hide what the
    // next leaves out.
    ParseFixture f;
    f.clock->set_ms(5000);
    const int64_t id = f.media("Moon-2024-01-02-Mio-Rock-3-Night_Song.mp3");
    const int64_t other = f.media("unmatched");
    const std::string answer = f.parse(request(pattern + R"(,"apply":true)" + c.flags));
    EXPECT_EQ(answer.rfind(R"(ok {"scanned":2,"matched":1,"applied":1,"rows":[{"media_id":)", 0),
              0u)
        << c.flags << ": " << answer;
    EXPECT_EQ(stored(f, id), c.after) << c.flags;
    // The item that did not match keeps revision 1, so apply touches matched items only.
    EXPECT_EQ(f.value("SELECT revision FROM media_item WHERE id=" + std::to_string(other)), 1)
        << c.flags;
  }
}

// A digit is stored as twenty times its value, at most 100: 1 gives 20, 3 gives 60, 5 gives 100,
// and 7 would give 140 but is held at 100.
TEST(ParseFilenamesApply, RatingsEmptyNamesAndBadDates) {
  ParseFixture f;
  f.clock->set_ms(7000);
  struct Case {
    std::string name;
    std::string after;
  };
  // Pattern "{rating}-{performer}-{tag}-{date}-{title}{ext}".
  const Case cases[] = {
      {"0-A-x-2024-01-02-One.mp3", "One|one|2024-01-02|0|-|A|x:1:7000|2|7000"},
      {"3-A-x-2024-01-02-Two.mp3", "Two|two|2024-01-02|60|-|A|x:1:7000|2|7000"},
      {"5-A-x-2024-01-02-Three.mp3", "Three|three|2024-01-02|100|-|A|x:1:7000|2|7000"},
      {"7-A-x-2024-01-02-Four.mp3", "Four|four|2024-01-02|100|-|A|x:1:7000|2|7000"},
      {"9-A-x-2024-01-02-Five.mp3", "Five|five|2024-01-02|100|-|A|x:1:7000|2|7000"},
      // A title, a performer and a tag empty once cleaned are not written;
      // the item still gets its revision.
      {"1-_-._-2024-01-02-__.mp3", "t|t|2024-01-02|20|-|-|-|2|7000"},
      // Full-width digits match the date field but are no catalogue date:
      // the date is left out, the rest is written.
      {"2-B-y-\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-\xEF\xBC\x90\xEF\xBC\x91-"
       "\xEF\xBC\x90\xEF\xBC\x92-Six.mp3",
       "Six|six|-|40|-|B|y:1:7000|2|7000"},
      // A full-width rating digit gives no rating.
      {"\xEF\xBC\x93-B-y-2024-01-02-Seven.mp3", "Seven|seven|2024-01-02|-|-|B|y:1:7000|2|7000"},
  };
  // The ids are collected in the order of the cases, so ids[i] belongs to cases[i]. All eight
  // items are then written by one call.
  std::vector<int64_t> ids;
  for (const auto& c : cases) ids.push_back(f.media(c.name));
  const std::string answer = f.parse(
      request(R"("pattern":"{rating}-{performer}-{tag}-{date}-{title}{ext}","apply":true)"));
  EXPECT_EQ(answer.rfind(R"(ok {"scanned":8,"matched":8,"applied":8,)", 0), 0u) << answer;
  // The rows carry the date as it was read.
  EXPECT_NE(answer.find("\"date\":\"\xEF\xBC\x92\xEF\xBC\x90"), std::string::npos) << answer;
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(stored(f, ids[i]), cases[i].after) << i;
  // Only A and B became people, and only x and y tags: items naming the same one share its row,
  // and names empty once cleaned create none.
  EXPECT_EQ(f.value("SELECT count(*) FROM contributor WHERE kind='person'"), 2);
  EXPECT_EQ(f.value("SELECT count(*) FROM tag WHERE namespace='user'"), 2);
}

TEST(ParseFilenamesApply, ExistingNamesAreFound) {
  ParseFixture f;
  f.clock->set_ms(100);
  // The person is called "Nana Mi" and carries "Nanami" only as an alias, while a character has
  // that very name. The file says NANAMI, so the lookup must ignore case, read aliases and pass
  // over the character.
  f.exec(
      "INSERT INTO contributor(name,kind,aliases_json) VALUES('Nana Mi','person','[\"Nanami\"]');"
      "INSERT INTO contributor(name,kind) VALUES('nanami','character');"
      "INSERT INTO organization(name,kind) VALUES('Moon Light','circle');"
      "INSERT INTO tag(namespace,canonical_key,display_name) VALUES('user','asmr','ASMR')");
  const int64_t id = f.media("moon light-NANAMI-Asmr-Sleep.mp3");
  const int64_t people = f.value("SELECT count(*) FROM contributor");
  const int64_t studios = f.value("SELECT count(*) FROM organization");
  // Read before the apply, because the counter is compared for growth and not for a fixed value.
  const uint64_t tags_before = storage::tag_generation();
  EXPECT_EQ(
      f.parse(request(R"("pattern":"{studio}-{performer}-{tag}-{title}{ext}","apply":true)")),
      R"(ok {"scanned":1,"matched":1,"applied":1,"rows":[{"media_id":)" + std::to_string(id) +
          R"(,"file_name":"moon light-NANAMI-Asmr-Sleep.mp3","title":"Sleep","date":null,)"
          R"("rating":null,"performers":["NANAMI"],"studio":"moon light","tags":["Asmr"]}]})");
  // The item is linked to the existing rows and shows their spelling, while the answer's row keeps
  // the text read from the name: "ASMR" here and "Asmr" there.
  EXPECT_EQ(stored(f, id), "Sleep|sleep|-|-|Moon Light|Nana Mi|ASMR:1:100|2|100");
  EXPECT_EQ(f.value("SELECT count(*) FROM contributor"), people);
  EXPECT_EQ(f.value("SELECT count(*) FROM organization"), studios);
  // The studio was found by its name, and its kind stays as it was.
  EXPECT_EQ(f.value("SELECT kind='circle' FROM organization"), 1);
  // Linking an existing tag to an item raises the generation too, even though no tag was created.
  EXPECT_GT(storage::tag_generation(), tags_before);
}

TEST(ParseFilenamesApply, SamePageTwiceAddsNoSecondCredit) {
  ParseFixture f;
  const int64_t id = f.media("Mio-Rock-Song.mp3");
  // Starts with the tag present on the item but rejected (accepted 0), so the apply has to update
  // that row and not just add a missing one.
  f.exec(
      "INSERT INTO tag(namespace,canonical_key,display_name) VALUES('user','rock','Rock');"
      "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT " +
      std::to_string(id) + ",id,0,1 FROM tag");
  const std::string args = request(R"("pattern":"{performer}-{tag}-{title}{ext}","apply":true)");
  f.clock->set_ms(1000);
  EXPECT_EQ(f.parse(args).rfind(R"(ok {"scanned":1,"matched":1,"applied":1,)", 0), 0u);
  // A rejected tag is accepted again.
  EXPECT_EQ(stored(f, id), "Song|song|-|-|-|Mio|Rock:1:1000|2|1000");
  f.clock->set_ms(2000);
  EXPECT_EQ(f.parse(args).rfind(R"(ok {"scanned":1,"matched":1,"applied":1,)", 0), 0u);
  // The second run changes no name, yet it raises the revision again and renews the tag's time.
  // Only the credit is left as it is, which the count below confirms.
  EXPECT_EQ(stored(f, id), "Song|song|-|-|-|Mio|Rock:1:2000|3|2000");
  EXPECT_EQ(f.value("SELECT count(*) FROM media_credit"), 1);
  EXPECT_EQ(f.value("SELECT count(*) FROM contributor"), 1);
}

TEST(ParseFilenamesApply, CountsAndPublishing) {
  struct Case {
    const char* name;
    std::string members;
    const char* answer_start;
    int64_t revisions;  // sum over the three items afterwards
    bool published;
  };
  const std::string off =
      R"(,"set_title":false,"set_date":false,"set_rating":false,"set_performers":false,)"
      R"("set_studio":false,"set_tags":false)";
  // Three items start with a revision sum of 3. Two matches under apply make it 5 even with every
  // flag off. Publishing follows the apply flag, not the number of rows: it happens with no match
  // and with nothing scanned, but not for a preview.
  const Case cases[] = {
      {"every flag off", R"("pattern":"{title}.mp3","apply":true)" + off,
       R"(ok {"scanned":3,"matched":2,"applied":2,)", 5, true},
      {"no match", R"("pattern":"{title}.flac","apply":true)",
       R"(ok {"scanned":3,"matched":0,"applied":0,"rows":[]})", 3, true},
      {"nothing scanned", R"("media_ids":[],"apply":true)",
       R"(ok {"scanned":0,"matched":0,"applied":0,"rows":[]})", 3, true},
      {"preview", R"("pattern":"{title}.mp3")", R"(ok {"scanned":3,"matched":2,"applied":0,)", 3,
       false},
  };
  for (const auto& c : cases) {
    ParseFixture f;
    f.media("a.mp3");
    f.media("b.mp3");
    f.media("c.wav");
    // The generation is compared with its value before the call, so only its growth counts as
    // publishing.
    const uint64_t before = f.state.library_generation->load();
    const std::string answer = f.parse(request(c.members));
    EXPECT_EQ(answer.rfind(c.answer_start, 0), 0u) << c.name << ": " << answer;
    EXPECT_EQ(f.revisions(), c.revisions) << c.name;
    EXPECT_EQ(f.text("SELECT group_concat(title) FROM media_item"), "t,t,t") << c.name;
    EXPECT_EQ(f.state.library_generation->load() > before, c.published) << c.name;
  }
}

TEST(ParseFilenamesApply, FailureOnTheThirdPageKeepsTheFirstTwo) {
  ParseFixture f;
  // The ids run from 1 to 600, so the pages end at 256, 512 and 600, and item 520 lies in the
  // third.
  f.many(600, "'n' || i");
  // The 520th item's revision update fails: the third page (513 to 600).
  f.exec(
      "CREATE TRIGGER refuse_520 BEFORE UPDATE OF revision ON media_item WHEN NEW.id=520 "
      "BEGIN SELECT RAISE(ABORT,'refused by test'); END");
  const uint64_t before = f.state.library_generation->load();
  EXPECT_EQ(f.parse(request(R"("pattern":"{title}","apply":true)")),
            "err STORAGE_ERROR: SQLite: refused by test");
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item WHERE revision=2 AND id<=512"), 512);
  // The first two pages were committed on their own and keep their new titles; 'n'||id fits
  // because id and running number agree here.
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item WHERE revision=2 AND title=('n'||id)"), 512);
  // All 88 items of the third page are unchanged, including 513 to 519 ahead of the failing one,
  // so a page is written completely or not at all.
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item WHERE revision=1 AND title='t'"), 88);
  // A run that ends in an error does not raise the generation, even though two pages are stored.
  EXPECT_EQ(f.state.library_generation->load(), before);
}

TEST(ParseFilenamesApply, ItemDeletedBeforeItsPageIsWritten) {
  ParseFixture f;
  const int64_t kept = f.media("Mio-Kept.mp3");
  const int64_t gone = f.media("Mio-Gone.mp3");
  // Row lists as a page read gave them, applied after `gone` was deleted.
  auto row = [](int64_t id, std::vector<std::string> performers, std::vector<std::string> tags) {
    catalog_ext::FilenameParseRow r;
    r.media_id = id;
    r.file_name = "x";
    r.fields.title = "New";
    r.fields.performers = std::move(performers);
    r.fields.tags = std::move(tags);
    return r;
  };
  // Deleting the item before the rows are applied stands for a deletion between reading a page and
  // writing it.
  f.exec("DELETE FROM media_item WHERE id=" + std::to_string(gone));
  struct Case {
    const char* name;
    std::vector<catalog_ext::FilenameParseRow> rows;
    bool ok;
  };
  // An UPDATE of a missing item touches no row and is no error, so the first case succeeds. A
  // credit or a tag has to insert a row that refers to the item, and the foreign key refuses that.
  const Case cases[] = {
      {"only updates", {row(kept, {}, {}), row(gone, {}, {})}, true},
      {"a credit", {row(kept, {"Mio"}, {}), row(gone, {"Mio"}, {})}, false},
      {"a tag", {row(kept, {}, {"Rock"}), row(gone, {}, {"Rock"})}, false},
  };
  for (const auto& c : cases) {
    // Read anew for each case, because the first one succeeds and raises the revision.
    const int64_t revision =
        f.value("SELECT revision FROM media_item WHERE id=" + std::to_string(kept));
    auto applied = storage::write_transaction(f.storage, [&](sqlite3* db) {
                     return catalog_ext::apply_parsed_filenames(db, c.rows, {}, 9);
                   }).wait();
    ASSERT_EQ(applied.ok(), c.ok) << c.name;
    if (c.ok) {
      // The count is 2 although one item is gone: it counts the rows handed in, not the items
      // found.
      EXPECT_EQ(applied->rows, 2u) << c.name;
      EXPECT_EQ(f.value("SELECT revision FROM media_item WHERE id=" + std::to_string(kept)),
                revision + 1)
          << c.name;
    } else {
      EXPECT_EQ(commands::storage_error_code(applied.error()).text(),
                "STORAGE_ERROR: SQLite: FOREIGN KEY constraint failed")
          << c.name;
      // `kept` comes before `gone` in the list, yet its update is undone as well, because the
      // whole list is one transaction.
      EXPECT_EQ(f.value("SELECT revision FROM media_item WHERE id=" + std::to_string(kept)),
                revision)
          << c.name;
    }
  }
  // The failed cases also named a performer and a tag for `kept`; neither link may remain after
  // the rollback.
  EXPECT_EQ(f.value("SELECT count(*) FROM media_credit"), 0);
  EXPECT_EQ(f.value("SELECT count(*) FROM manual_tag"), 0);
}

TEST(ParseFilenamesApply, CatalogueDates) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Only ASCII digits in the form of four, two and two with hyphens pass. A trailing blank is
  // refused, so callers must not expect trimming, and digits of other scripts fail although a date
  // field may match them in a file name.
  const Case cases[] = {
      {"2024-01-02", true},
      {"2024-13-45", true},  // the catalogue checks the shape only
      {"2024-1-02", false},
      {"2024-01-02 ", false},
      {"2024/01/02", false},
      {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-01-02", false},
      {"\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-01-02", false},  // Arabic-Indic digits
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog_ext::is_catalogue_date(c.text), c.ok) << c.text;
}

}  // namespace
}  // namespace corvale::commands
