// The exchange folder's texts: file name stems, the text a media record is
// named after, its suffixes, the time form and the record files' members.
#include "exchange/exchange_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/unicode.h"

namespace corvale::exchange {
namespace {

// Pins the exact texts of the exchange format, mostly through tables of cases whose loops use
// EXPECT, so one wrong row does not hide the next. The stem tests and the suffix test cover the
// two parts of a record's file name: scene_stem_source picks the text, export_file_stem makes it
// fit for a file name, and scene_suffix tells equal stems apart. The time form and the JSON
// writers are compared character by character, so a change of spacing, member order or number form
// fails here.
TEST(ExportFileStem, MapsTrimsAndCuts) {
  struct Case {
    const char* name;
    std::string text;
    std::string stem;
  };
  const std::string letters100(100, 'a');
  // Outer spaces go first and leading dots after them, once each: "  ..x" becomes "..x" and then
  // "x", while ". x" has no outer space to lose and keeps the one behind its dot. What ends up
  // empty becomes "item". A replaced character gives one underscore whatever its byte length, so
  // two emoji of four bytes each give two. Some literals are split because a hex escape takes in
  // every hex digit after it: "\x80d" would be one escape.
  const std::vector<Case> cases = {
      {"slash and colon", "a/b:c", "a_b_c"},
      {"kept punctuation", "a-b.c_d e", "a-b.c_d e"},
      {"dots with spaces around them", "  ...  ", "item"},
      {"dots only", "...", "item"},
      {"empty", "", "item"},
      {"two emoji", "\xF0\x9F\x98\x80\xF0\x9F\x8E\xA7", "__"},
      {"100 letters", letters100, std::string(80, 'a')},
      {"spaces then dots", "  ..x", "x"},
      {"dot then space keeps the space", ". x", " x"},
      {"outer spaces", "  x y  ", "x y"},
      {"Japanese, Korean, full-width digits", "\xE5\xA3\xB0\xE3\x81\x82 \xEC\x9D\x8C "
                                              "\xEF\xBC\x91",
       "\xE5\xA3\xB0\xE3\x81\x82 \xEC\x9D\x8C \xEF\xBC\x91"},
      {"roman numeral and superscript two", "\xE2\x85\xA1\xC2\xB2", "\xE2\x85\xA1\xC2\xB2"},
      {"tab, line feed and ideographic space", "a\tb\nc\xE3\x80\x80" "d", "a_b_c_d"},
      {"bytes that are not UTF-8", "a\xFF" "b", "a_b"},
      {"quote, backslash, star", "a\"b\\c*d", "a_b_c_d"},
  };
  for (const Case& c : cases) EXPECT_EQ(export_file_stem(c.text), c.stem) << c.name;
}

TEST(ExportFileStem, LongCjkStemFitsAFileName) {
  // 80 kanji are 240 bytes; with a 16-digit suffix, a number and ".json" the
  // name would pass the 255 bytes a file name may have.
  std::string title;
  // A hundred characters of three bytes make 300 bytes, well past the limit.
  for (int i = 0; i < 100; ++i) title += "\xE5\xA3\xB0";  // 声
  const std::string stem = export_file_stem(title);
  EXPECT_LE(stem.size(), kStemMaxBytes);
  EXPECT_EQ(stem.size() % 3, 0u) << "cut inside a character";
  // Together with the remainder check this shows that the cut keeps as many whole characters as
  // fit, and is not merely short enough.
  EXPECT_EQ(text::count_scalars(stem), kStemMaxBytes / 3);
  // The longest ending takes 17 + 6 + 5 = 28 bytes, which leaves 227 for the stem; 80 kanji with
  // it would come to 268.
  EXPECT_LE(stem.size() + std::string(".0123456789abcdef.99999.json").size(), 255u);
}

// Sets only what a stem or suffix is made from; the other members keep their defaults.
SceneJson scene_with(std::vector<std::string> files, std::optional<std::string> title) {
  SceneJson s;
  s.files = std::move(files);
  s.title = std::move(title);
  return s;
}

TEST(SceneStemSource, FileNameWithoutLastExtensionElseTitle) {
  struct Case {
    const char* name;
    SceneJson scene;
    std::string source;
  };
  // Only the last name of the first path counts. A dot at its very front starts no extension, and
  // a trailing separator is dropped before the name is taken, so "/v/dir.x/" gives "dir". The path
  // "/" has no name, so the title steps in, and without a title the result is empty.
  const std::vector<Case> cases = {
      {"last extension dropped", scene_with({"/v/a.b.mp4"}, "T"), "a.b"},
      {"no dot", scene_with({"/v/clip"}, "T"), "clip"},
      {"only dot first", scene_with({"/v/.hidden"}, "T"), ".hidden"},
      {"dot-dot whole", scene_with({"/v/.."}, "T"), ".."},
      {"trailing separator", scene_with({"/v/dir.x/"}, "T"), "dir"},
      {"first of several", scene_with({"/v/one.mp4", "/v/two.mp4"}, "T"), "one"},
      {"no files: title", scene_with({}, "Title"), "Title"},
      {"root path only: title", scene_with({"/"}, "Title"), "Title"},
      {"empty title", scene_with({}, ""), ""},
      {"nothing", scene_with({}, std::nullopt), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(scene_stem_source(c.scene), c.source) << c.name;
}

TEST(SceneSuffix, OshashOfScenesElseDigestOfFiles) {
  SceneJson none = scene_with({}, "T");
  EXPECT_EQ(files_digest_suffix(none), "e3b0c442");  // SHA-256 of the empty text
  EXPECT_EQ(export_file_stem(scene_stem_source(none)) + "." + scene_suffix(none), "T.e3b0c442");

  SceneJson hashed = scene_with({"/v/a.mp4"}, "T");
  // The md5 entry ahead of it is passed over, and the first of the two oshash entries wins.
  hashed.fingerprints = {{"md5", "00112233445566778899aabbccddeeff"},
                         {"oshash", "0123456789abcdef"},
                         {"oshash", "ffffffffffffffff"}};
  EXPECT_EQ(scene_suffix(hashed), "0123456789abcdef");
  // sha256("/v/a.mp4|/v/b.mp4") and sha256("/v/a.mp4") start differently.
  SceneJson two = scene_with({"/v/a.mp4", "/v/b.mp4"}, "T");
  // files_digest_suffix looks at the paths only: `hashed` has an oshash, yet its digest is still
  // taken from its one file.
  EXPECT_NE(files_digest_suffix(two), files_digest_suffix(hashed));
  EXPECT_EQ(files_digest_suffix(hashed).size(), 8u);
  // A type is matched exactly.
  SceneJson upper = scene_with({}, "T");
  // Upper case does not count as an oshash, so the suffix falls back to the digest.
  upper.fingerprints = {{"OSHASH", "0123456789abcdef"}};
  EXPECT_EQ(scene_suffix(upper), "e3b0c442");
}

TEST(FormatUtcTimestamp, FloorsAndCountsTheProlepticCalendar) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  // Milliseconds are floored, not cut toward zero: -1 is in second -1 and gives 23:59:59, where
  // cutting would give 1970-01-01, and -1001 is in second -2. The year is padded to four digits
  // but may grow to five, and the year before 0001 is 0000.
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {1999, "1970-01-01T00:00:01Z"},
      {-1000, "1969-12-31T23:59:59Z"},
      {-1001, "1969-12-31T23:59:58Z"},
      {951782400000, "2000-02-29T00:00:00Z"},
      {1709251199000, "2024-02-29T23:59:59Z"},
      {253402300799000, "9999-12-31T23:59:59Z"},
      {253402300800000, "10000-01-01T00:00:00Z"},
      {-62135596800000, "0001-01-01T00:00:00Z"},
      {-62135596801000, "0000-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_utc_timestamp(c.ms), c.text) << c.ms;
}

TEST(SceneJsonText, WritesEachMemberUnderItsRule) {
  struct Case {
    const char* name;
    SceneJson scene;
    std::string text;
  };
  // Lets each table row build its scene in place, starting from the defaults.
  auto with = [](auto set) {
    SceneJson s;
    set(s);
    return s;
  };
  // Rating and resume time are written whenever they are set, zero included, while counts of zero,
  // a false flag and empty texts are left out as if unset. Seconds keep a decimal point even when
  // whole, as in 90.0. A marker's title is written even when empty, but a missing end is not. In
  // texts, control characters are escaped, and slashes and non-ASCII characters stay as they are.
  const std::vector<Case> cases = {
      {"nothing", SceneJson{}, "{}"},
      {"rating 0 and resume 0 are written",
       with([](SceneJson& s) {
         s.rating = 0;
         s.resume_time = 0.0;
       }),
       "{\n  \"rating\": 0,\n  \"resume_time\": 0.0\n}"},
      {"zero counts, false flag and empty texts are not",
       with([](SceneJson& s) {
         s.title = "";
         s.studio = "";
         s.url = "";
         s.date = "";
         s.details = "";
         s.play_count = 0;
         s.play_duration = 0;
         s.organized = false;
       }),
       "{}"},
      {"counts, flag and a fraction of a second",
       with([](SceneJson& s) {
         s.organized = true;
         s.play_count = 2;
         s.play_duration = 1;
         s.resume_time = 1.999;
       }),
       "{\n  \"organized\": true,\n  \"play_count\": 2,\n  \"play_duration\": 1,\n"
       "  \"resume_time\": 1.999\n}"},
      {"a marker with an empty title and no end",
       with([](SceneJson& s) {
         s.markers.emplace_back();
         s.markers.back().seconds = 90.0;
       }),
       "{\n  \"markers\": [\n    {\n      \"title\": \"\",\n      \"seconds\": 90.0\n    }\n  ]\n}"},
      {"escapes, slash and non-ASCII",
       with([](SceneJson& s) { s.details = "a/\"b\"\\\x01\x1f\t\xE5\xA3\xB0"; }),
       "{\n  \"details\": \"a/\\\"b\\\"\\\\\\u0001\\u001f\\t\xE5\xA3\xB0\"\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(scene_json_text(c.scene), c.text) << c.name;
}

// The name is written even when empty; empty lists and an empty parent studio are left out.
TEST(RecordTexts, NamesAlwaysListsWhenNotEmpty) {
  EXPECT_EQ(performer_json_text({"A", {}}), "{\n  \"name\": \"A\"\n}");
  EXPECT_EQ(performer_json_text({"", {"x", "y"}}),
            "{\n  \"name\": \"\",\n  \"aliases\": [\n    \"x\",\n    \"y\"\n  ]\n}");
  EXPECT_EQ(studio_json_text({"S", ""}), "{\n  \"name\": \"S\"\n}");
  EXPECT_EQ(studio_json_text({"S", "P"}), "{\n  \"name\": \"S\",\n  \"parent_studio\": \"P\"\n}");
  // The empty braces in the middle are the tag's aliases, which therefore do not appear.
  EXPECT_EQ(tag_json_text({"T", {}, {"P"}}),
            "{\n  \"name\": \"T\",\n  \"parents\": [\n    \"P\"\n  ]\n}");
}

TEST(ExchangeCountsJson, SevenMembersInOrder) {
  // The last braces fill a member that the text does not carry. Unlike the record files this text
  // is one line without indentation, and its zero count is written.
  ExchangeCounts c{1, 2, 3, 4, 5, 0, "/x \"y\"", {}};
  EXPECT_EQ(exchange_counts_json(c),
            "{\"performers\":1,\"studios\":2,\"tags\":3,\"scenes\":4,\"images\":5,"
            "\"unmatched\":0,\"directory\":\"/x \\\"y\\\"\"}");
}

}  // namespace
}  // namespace corvale::exchange
