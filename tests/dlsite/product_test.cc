/*
 * Checks how a store answer's body becomes a FetchOutcome: a product, NotFound, or one of two
 * kinds of refusal. Tests of decoding and of the choice of entry compare the whole outcome of a
 * body. Tests of single fields go through check_fields, which puts a case's JSON members in front
 * of a plain entry, parses it and compares the record with the plain one after the case has edited
 * it. No state passes from one case to the next, so cases can be added or moved freely. Inputs
 * with bytes outside ASCII are often spelt as escapes, because several rules depend on exact bytes
 * or on counting characters.
 */
#include "dlsite/product.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvale::dlsite {
namespace {

using records::Creator;

// The code that parse asks for. A product carries this code even where the entry's own workno says
// something else.
constexpr std::string_view kCode = "RJ01234567";

// Joins n copies of s, and gives an empty string for n = 0. The count is of copies, not bytes: 600
// copies of a three-byte character are 1800 bytes, which is how the tests tell a limit on
// characters from one on bytes.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

FetchOutcome parse(std::string_view body) { return parse_store_product(body, kCode); }

FetchOutcome product_of(DlsiteProduct p) { return FetchOutcome{FetchOutcome::Product{std::move(p)}}; }

// For a body that does not decode as one JSON value. It counts as Blocked, not Failed, and the
// false says that the store did not forbid the request.
const FetchOutcome kNotJson{FetchOutcome::Blocked{"NOT_JSON", false}};
// For a body that is valid JSON but yields no usable entry, so it is told apart from a page that
// is no JSON.
const FetchOutcome kBadJson{FetchOutcome::Failed{"BAD_JSON"}};
const FetchOutcome kNotFound{FetchOutcome::NotFound{}};

// Leaves the remaining fields at their defaults, so the expected record holds nothing but the code
// and the title.
DlsiteProduct titled(std::string title) {
  DlsiteProduct p;
  p.code = kCode;
  p.title = std::move(title);
  return p;
}

// Separates three results: text that is not exactly one JSON value is NOT_JSON, an empty array or
// object is NotFound, and a bare string, number, true or null is BAD_JSON.
TEST(StoreProduct, Decoding) {
  const std::string good = R"({"workno":"RJ01234567","work_name":"T"})";
  struct Case {
    const char* name;
    std::string body;
    FetchOutcome want;
  };
  // Only a complete three-byte mark is dropped; two of its bytes stay in the text and spoil it. In
  // the ill-formed case C3 opens a two-byte character, but 28 cannot continue one. The nested case
  // reaches 201 levels, the outer object and 200 arrays, and is refused although its brackets
  // balance and its title is good.
  const Case cases[] = {
      {"plain product", good, product_of(titled("T"))},
      {"byte order mark dropped", "\xEF\xBB\xBF" + good, product_of(titled("T"))},
      {"byte order mark only", "\xEF\xBB\xBF", kNotJson},
      {"a cut byte order mark", "\xEF\xBB" + good, kNotJson},
      {"empty body", "", kNotJson},
      {"blanks only", "  \r\n ", kNotJson},
      {"product and more text", good + " <html>", kNotJson},
      {"two products in a row", good + good, kNotJson},
      {"broken syntax", R"({"workno":"RJ01234567",)", kNotJson},
      {"ill-formed UTF-8 in a string", "{\"work_name\":\"\xC3\x28\"}", kNotJson},
      {"nested beyond 128 levels",
       R"({"work_name":"T","x":)" + repeat("[", 200) + repeat("]", 200) + "}", kNotJson},
      {"empty array", "[]", kNotFound},
      {"empty object", " {} ", kNotFound},
      {"string", R"("RJ01234567")", kBadJson},
      {"number", "1", kBadJson},
      {"true", "true", kBadJson},
      {"null", "null", kBadJson},
      // The first occurrence of a repeated key counts instead of the whole
      // answer counting as no JSON.
      {"repeated key", R"({"work_name":"T","workno":"x","work_name":"U"})", product_of(titled("T"))},
  };
  // The case's name is added to a failure, and EXPECT lets the later cases still run.
  for (const Case& c : cases) EXPECT_EQ(parse(c.body), c.want) << c.name;
}

// In an array the element whose workno matches the code wins, and without a match the first
// element is taken. A lone object is the entry if it has a workno or work_name key. The chosen
// entry must then give a title, a circle or a creator, or the result is BAD_JSON.
TEST(StoreProduct, ChoosesTheEntry) {
  // A product without a title: a circle name is enough to make an entry usable.
  DlsiteProduct circle_only;
  circle_only.code = kCode;
  circle_only.circle_name = "Circle";
  struct Case {
    const char* name;
    std::string body;
    FetchOutcome want;
  };
  // RJ012345678 starts with the wanted code but has one digit more, so the comparison is of the
  // whole trimmed text, not a prefix. When nothing matches, an unusable first element is not
  // skipped: [{},{"work_name":"B"}] fails, though its second element has a title.
  const Case cases[] = {
      {"matching workno in lower case with a trailing blank",
       R"([{"workno":"RJ07654321","work_name":"A"},{"workno":"rj01234567 ","work_name":"B"}])",
       product_of(titled("B"))},
      {"trimmed with Unicode white space",
       "[{\"workno\":\"RJ0\",\"work_name\":\"A\"},"
       "{\"workno\":\"\xE3\x80\x80RJ01234567\",\"work_name\":\"B\"}]",
       product_of(titled("B"))},
      {"no match: the first element",
       R"([{"workno":"RJ07654321","work_name":"A"},{"workno":"RJ012345678","work_name":"B"}])",
       product_of(titled("A"))},
      {"a workno that is no string never matches",
       R"([{"work_name":"A"},{"workno":1234567890,"work_name":"B"}])", product_of(titled("A"))},
      {"a first element that is a string, no match",
       R"(["RJ01234567",{"workno":"RJ07654321","work_name":"B"}])", kBadJson},
      {"a first element that is an empty object, no match", R"([{},{"work_name":"B"}])",
       kBadJson},
      {"an empty object is passed over for a match",
       R"([{},{"workno":"RJ01234567","work_name":"B"}])", product_of(titled("B"))},
      {"object with maker_name but neither workno nor work_name", R"({"maker_name":"Circle"})",
       kBadJson},
      {"object with workno alone", R"({"workno":"RJ01234567"})", kBadJson},
      {"object with workno and maker_name", R"({"workno":"RJ01234567","maker_name":"Circle"})",
       product_of(circle_only)},
      {"an object's workno is not compared with the code",
       R"({"workno":"RJ07654321","maker_name":"Circle"})", product_of(circle_only)},
      {"work_name of any kind makes the object the entry",
       R"({"work_name":null,"maker_name":"Circle"})", product_of(circle_only)},
      {"a blank title, no circle and no creator", R"({"work_name":"   ","maker_name":" "})",
       kBadJson},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.body), c.want) << c.name;
}

// Each case's members come first in the entry, so their keys win over the
// entry's own title and circle (the first occurrence counts); `expect`
// changes the record the plain entry gives.
struct FieldCase {
  const char* name;
  // JSON members without the outer braces and without a trailing comma, which read_fields adds. An
  // empty string leaves the plain entry as it is.
  std::string members;
  // Gets the record with title T and circle C already set. A case whose members replace one of
  // these with an unusable value must therefore reset the field.
  std::function<void(DlsiteProduct&)> expect;
};

// Parses the plain entry with the members in front. If no product comes back, it records a failure
// with the body and returns an empty record, so the caller can go on to the next case.
DlsiteProduct read_fields(const std::string& members) {
  // The comma is added only after real members, since one right after the opening brace would
  // break the JSON and fail the case for the wrong reason.
  const std::string body =
      "{" + members + (members.empty() ? "" : ",") +
      R"("workno":"RJ01234567","work_name":"T","maker_name":"C"})";
  FetchOutcome o = parse(body);
  // Points into o, so the product has to be copied out before the function returns.
  auto* p = std::get_if<FetchOutcome::Product>(&o.value);
  EXPECT_NE(p, nullptr) << body;
  return p ? p->product : DlsiteProduct{};
}

// Builds a fresh expected record for each case, so an edit made by one case cannot leak into the
// next.
void check_fields(const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    DlsiteProduct want;
    want.code = kCode;
    want.title = "T";
    want.circle_name = "C";
    // Runs after the plain values are set, so that it can override or clear them.
    c.expect(want);
    EXPECT_EQ(read_fields(c.members), want) << c.name;
  }
}

// Limits count characters: 600 three-byte characters are cut to 512, which is 1536 bytes. Titles
// and work type labels that are too long are cut, while a circle name over 128 characters is
// dropped whole. A title keeps its inner blanks, but a circle name has each run of them collapsed
// to one space. A number is accepted as a title, exactly as it was written, but not as a circle
// name.
TEST(StoreProduct, TextRules) {
  const std::string a = "\xE3\x81\x82";  // one character, three bytes
  check_fields({
      {"plain entry", "", [](DlsiteProduct&) {}},
      {"title of 600 characters keeps 512", R"("work_name":")" + repeat(a, 600) + "\"",
       [&](DlsiteProduct& p) { p.title = repeat(a, 512); }},
      {"title trimmed, inner blanks kept", "\"work_name\":\" \xE3\x80\x80x  y \"",
       [](DlsiteProduct& p) { p.title = "x  y"; }},
      {"blank title gives none", "\"work_name\":\" \xE3\x80\x80 \"",
       [](DlsiteProduct& p) { p.title.reset(); }},
      {"numeric title as written", R"("work_name":-1.5e3)",
       [](DlsiteProduct& p) { p.title = "-1.5e3"; }},
      {"title of another kind", R"("work_name":["T"])", [](DlsiteProduct& p) { p.title.reset(); }},
      {"reading of the title", R"("work_name_kana":" ティー ")",
       [](DlsiteProduct& p) { p.title_kana = "ティー"; }},
      {"circle name collapsed", "\"maker_name\":\"  Big\xE3\x80\x80 \\tCircle \"",
       [](DlsiteProduct& p) { p.circle_name = "Big Circle"; }},
      {"circle name of 128 characters", R"("maker_name":")" + repeat(a, 128) + "\"",
       [&](DlsiteProduct& p) { p.circle_name = repeat(a, 128); }},
      {"circle name of 129 characters", R"("maker_name":")" + repeat("x", 129) + "\"",
       [](DlsiteProduct& p) { p.circle_name.reset(); }},
      {"circle name of middle dots only", "\"maker_name\":\"\xE3\x83\xBB\xE3\x83\xBB\"",
       [](DlsiteProduct& p) { p.circle_name.reset(); }},
      {"numeric circle name", R"("maker_name":7)", [](DlsiteProduct& p) { p.circle_name.reset(); }},
      {"work type label of 70 characters keeps 64",
       R"("work_type":"SOU","work_type_string":")" + repeat("v", 70) + "\"",
       [](DlsiteProduct& p) {
         // The members of this case carry a work type as well, so both fields differ from the
         // plain record.
         p.work_type = "SOU";
         p.work_type_label = repeat("v", 64);
       }},
  });
}

// An id is trimmed and then holds 1 to 64 bytes of ASCII letters, digits, hyphen or underscore. An
// integer is taken as its text, but a fraction or an exponent is not. circle_id is read only when
// maker_id gives no id, and work_type is held to the same character rule.
TEST(StoreProduct, IdentifierRule) {
  check_fields({
      {"maker_id", R"("maker_id":" RG-01_x ")", [](DlsiteProduct& p) { p.circle_id = "RG-01_x"; }},
      {"maker_id with a blank falls back to circle_id", R"("maker_id":"RG 01","circle_id":"RG02")",
       [](DlsiteProduct& p) { p.circle_id = "RG02"; }},
      {"maker_id with a dot falls back to circle_id", R"("maker_id":"RG.01","circle_id":"RG02")",
       [](DlsiteProduct& p) { p.circle_id = "RG02"; }},
      {"maker_id wins over circle_id", R"("maker_id":"RG01","circle_id":"RG02")",
       [](DlsiteProduct& p) { p.circle_id = "RG01"; }},
      {"numeric maker_id", R"("maker_id":12345)", [](DlsiteProduct& p) { p.circle_id = "12345"; }},
      {"negative maker_id", R"("maker_id":-5)", [](DlsiteProduct& p) { p.circle_id = "-5"; }},
      {"fraction is no id", R"("maker_id":1.5)", [](DlsiteProduct&) {}},
      {"exponent is no id", R"("maker_id":1e5)", [](DlsiteProduct&) {}},
      {"64 bytes", R"("maker_id":")" + repeat("a", 64) + "\"",
       [](DlsiteProduct& p) { p.circle_id = repeat("a", 64); }},
      {"65 bytes", R"("maker_id":")" + repeat("a", 65) + "\"", [](DlsiteProduct&) {}},
      {"non-ASCII letter", "\"maker_id\":\"RG\xC3\xA9\"", [](DlsiteProduct&) {}},
      {"blank", R"("maker_id":"  ","circle_id":true)", [](DlsiteProduct&) {}},
      {"work type with a slash", R"("work_type":"S/O")", [](DlsiteProduct&) {}},
  });
}

// The first ten characters after trimming must be digits in the pattern 4-2-2, separated by dashes
// or slashes, and the result has dashes. Digits are not checked against a calendar, so 2021-99-99
// passes. The two-byte character case is ten bytes long, so a check of the length alone would let
// it through.
TEST(StoreProduct, DateRule) {
  // The inner lambda copies d, because it runs after date has returned. The pointer stays good
  // since the cases pass string literals.
  auto date = [](const char* d) { return [d](DlsiteProduct& p) { p.release_date = d; }; };
  auto none = [](DlsiteProduct&) {};
  check_fields({
      {"slashes and a time", R"("regist_date":"2021/03/05 12:00")", date("2021-03-05")},
      {"dashes", R"("regist_date":" 2021-03-05 ")", date("2021-03-05")},
      {"any two digits", R"("regist_date":"2021-99-99")", date("2021-99-99")},
      {"short month and day", R"("regist_date":"2021-3-5")", none},
      {"number", R"("regist_date":20210305)", none},
      {"letters", R"("regist_date":"2021-03-0x")", none},
      {"a character of two bytes among the ten", "\"regist_date\":\"2021-03-\xC3\xA9\"", none},
      {"ten characters of other separators", R"("regist_date":"2021.03.05")", none},
  });
}

// age_category counts only as an integer from 1 to 3, or as a string holding one with an optional
// sign. Otherwise the label decides, trimmed and without regard to case: all, general and All_Ages
// give 1, r15 and r-15 give 2, R-18 and adult give 3. The value with twenty digits does not fit in
// 64 bits and falls through to its label, adult, hence 3.
TEST(StoreProduct, AgeRule) {
  auto age = [](int64_t n) { return [n](DlsiteProduct& p) { p.age_category = n; }; };
  auto none = [](DlsiteProduct&) {};
  check_fields({
      {"integer 2", R"("age_category":2)", age(2)},
      {"string 3", R"("age_category":"3")", age(3)},
      {"signed and trimmed string", R"("age_category":" +1 ")", age(1)},
      {"0 falls back", R"("age_category":0,"age_category_string":" R-18 ")", age(3)},
      {"4 falls back", R"("age_category":4,"age_category_string":"ALL")", age(1)},
      {"2.0 falls back", R"("age_category":2.0,"age_category_string":"general")", age(1)},
      {"string 2.0 falls back", R"("age_category":"2.0","age_category_string":"r15")", age(2)},
      {"a lone sign falls back", R"("age_category":"-","age_category_string":"r-15")", age(2)},
      {"beyond 64 bits falls back",
       R"("age_category":"99999999999999999999","age_category_string":"adult")", age(3)},
      {"missing", R"("age_category_string":"All_Ages")", age(1)},
      {"the number comes first", R"("age_category":1,"age_category_string":"adult")", age(1)},
      {"unknown label", R"("age_category_string":"r12")", none},
      {"label that is a number", R"("age_category_string":3)", none},
      {"neither", R"("age_category":true)", none},
  });
}

Creator va(std::string name, std::optional<std::string> id = std::nullopt) {
  return Creator{"voice_actor", std::move(name), std::move(id)};
}
// The role given to a creator whose role key is unknown or missing; created_by maps to it too.
Creator other(std::string name, std::optional<std::string> id = std::nullopt) {
  return Creator{"other", std::move(name), std::move(id)};
}

// Makes list items without the brackets: names("V", 2) gives "V0","V1" with the quotes included.
// The callers add the brackets.
std::string names(std::string_view prefix, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? ",\"" : "\"") + std::string(prefix) + std::to_string(i) + "\"";
  return out;
}

// Creators are unique by role and by a name key that ignores case, width and blanks, and the first
// spelling stays. Role keys match exactly, so Voice_by is not voice_by. In the order case
// created_by comes before Voice_by although V sorts before c in bytes, because created_by is in
// the role table; the keys outside it follow as Voice_by, aa, zz.
TEST(StoreProduct, CreatorRules) {
  auto creators = [](std::vector<Creator> c) {
    return [c](DlsiteProduct& p) { p.creators = c; };
  };
  // V0 to V63, what is left of 65 names once the limit of 64 applies.
  std::vector<Creator> first64;
  for (int i = 0; i < 64; ++i) first64.push_back(va("V" + std::to_string(i)));
  check_fields({
      {"string and object under voice_by",
       R"("creaters":{"voice_by":["A",{"name":" B ","id":"m1"}]})",
       creators({va("A"), va("B", "m1")})},
      {"one name twice under one role", R"("creaters":{"voice_by":["A","A"]})",
       creators({va("A")})},
      {"names with the same key", "\"creaters\":{\"voice_by\":[\"Ab\",\"\xEF\xBC\xA1 b\"]}",
       creators({va("Ab")})},
      {"one name under two roles", R"("creaters":{"voice_by":["A"],"illust_by":["A"]})",
       creators({va("A"), Creator{"illustrator", "A", {}}})},
      {"role table order, then other keys in byte order",
       R"("creaters":{"zz":["Z"],"Voice_by":["Y"],"created_by":["O"],"music_by":["M"],)"
       R"("scenario_by":["W"],"voice_by":["V"],"aa":["X"],"bb":"not a list"})",
       creators({va("V"), Creator{"writer", "W", {}}, Creator{"composer", "M", {}}, other("O"),
                 other("Y"), other("X"), other("Z")})},
      {"array form", R"("creaters":[{"classification":"voice_by","name":"V","id":7},)"
                     R"({"classification":"Voice_by","name":"X"},)"
                     R"({"classification":" voice_by","name":"S"},"Plain",)"
                     R"({"name":"N","id":"bad id"},{"classification":"illust_by"},3])",
       creators({va("V", "7"), other("X"), other("S"), other("Plain"), other("N")})},
      {"a name of another kind or missing adds nothing",
       R"("creaters":{"voice_by":[{"name":5},{"id":"x"},null,[]," "]})", creators({})},
      {"a repeated role key: the first list counts",
       R"("creaters":{"voice_by":["A"],"voice_by":["B"]})", creators({va("A")})},
      {"creators only when creaters is missing", R"("creators":{"voice_by":["A"]})",
       creators({va("A")})},
      {"creaters of another kind hides creators",
       R"("creaters":null,"creators":{"voice_by":["A"]})", creators({})},
      {"the 65th creator is dropped", R"("creaters":{"voice_by":[)" + names("V", 65) + "]}",
       creators(first64)},
  });
  // A creator alone makes the entry usable.
  EXPECT_TRUE(std::holds_alternative<FetchOutcome::Product>(
      parse(R"({"workno":"x","creaters":["A"]})").value));
}

// Unlike a title, a genre name that is too long is dropped, not cut, and it uses up none of the 64
// places. Names that differ only in case or width count once, in the first spelling.
TEST(StoreProduct, GenreRule) {
  auto genres = [](std::vector<std::string> g) {
    return [g](DlsiteProduct& p) { p.genres = g; };
  };
  std::vector<std::string> first64;
  for (int i = 0; i < 64; ++i) first64.push_back("G" + std::to_string(i));
  check_fields({
      {"strings and objects", R"("genres":[" A  b ",{"name":"C"},{"name":2},7,null,{"id":"x"}])",
       genres({"A b", "C"})},
      {"one a key", "\"genres\":[\"ASMR\",\"asmr\",\"\xEF\xBC\xA1SMR\"]", genres({"ASMR"})},
      {"the 65th genre is dropped", R"("genres":[)" + names("G", 65) + "]", genres(first64)},
      {"a name of 65 characters is dropped, a shorter one after it taken",
       R"("genres":[")" + repeat("g", 65) + R"(",")" + repeat("g", 64) + "\"]",
       genres({repeat("g", 64)})},
      {"not an array", R"("genres":{"name":"A"})", genres({})},
  });
}

// Links come from original_workno, parent_workno, child_worknos and then language_editions, in
// upper case and without repeats. RJ must be followed by 6 to 10 digits: RJ12345 has 5 and
// RJ12345678901 has 11, so both go. An edition must be an object, which is why the bare string
// RJ555555 adds nothing.
TEST(StoreProduct, LinkRule) {
  auto links = [](std::vector<std::string> l) {
    return [l](DlsiteProduct& p) { p.translations = l; };
  };
  // Eight digits each and none equal to the own code, so only the limit can drop one of them.
  std::vector<std::string> first64;
  for (int i = 0; i < 64; ++i) first64.push_back("RJ" + std::to_string(10000000 + i));
  std::string many;
  for (int i = 0; i < 65; ++i)
    many += (i ? ",\"" : "\"") + std::string("RJ") + std::to_string(10000000 + i) + "\"";
  check_fields({
      {"every source in order",
       R"("translation_info":{"child_worknos":["RJ333333"],"parent_workno":"RJ222222",)"
       R"("original_workno":" rj111111 "},"language_editions":[{"workno":"RJ444444"},"RJ555555"])",
       links({"RJ111111", "RJ222222", "RJ333333", "RJ444444"})},
      {"dropped: own code, other prefix, 5 and 11 digits, a repeat",
       R"("translation_info":{"original_workno":"rj01234567","child_worknos":)"
       R"(["VJ012345","RJ12345","RJ12345678901","RJ0123456","RJ0123456","RJ01234A",)"
       R"(""," ",5,"RJ1234567890"]})",
       links({"RJ0123456", "RJ1234567890"})},
      {"editions read whatever translation_info holds",
       R"("translation_info":"RJ111111","language_editions":[{"workno":"RJ666666"}])",
       links({"RJ666666"})},
      {"child_worknos that is no array",
       R"("translation_info":{"child_worknos":"RJ777777"})", links({})},
      {"the 65th link is dropped", R"("translation_info":{"child_worknos":[)" + many + "]}",
       links(first64)},
  });
  // The own code is compared exactly, as the caller gave it.
  FetchOutcome o = parse_store_product(
      R"({"work_name":"T","translation_info":{"original_workno":"RJ01234567"}})", "rj01234567");
  // An assertion that stops the test, since std::get on the next line would throw for another
  // kind.
  ASSERT_TRUE(std::holds_alternative<FetchOutcome::Product>(o.value));
  const DlsiteProduct& p = std::get<FetchOutcome::Product>(o.value).product;
  EXPECT_EQ(p.code, "rj01234567");
  // The link differs in case from rj01234567, so it does not count as the own code and is kept.
  EXPECT_EQ(p.translations, std::vector<std::string>{"RJ01234567"});
}

// A full entry as the store writes it, with keys this code never reads.
TEST(StoreProduct, FullEntry) {
  const std::string body = R"([{
    "workno": "RJ01234567", "work_name": "Title", "work_name_kana": "タイトル",
    "maker_name": "Circle", "maker_id": "RG12345", "regist_date": "2021-03-05 00:00:00",
    "work_type": "SOU", "work_type_string": "Voice", "age_category": 3,
    "creaters": {"voice_by": [{"id": "1", "name": "VA"}], "illust_by": [{"name": "IL"}]},
    "genres": [{"name": "ASMR", "id": 497}], "price": 1100, "image_main": {"url": "//x"},
    "language_editions": [{"workno": "RJ07654321", "lang": "ENG"}]
  }])";
  // Members such as price, image_main and a genre's id have no counterpart here. The time of day
  // is gone from the date, and the illustrator, listed without an id, has none.
  DlsiteProduct want;
  want.code = kCode;
  want.title = "Title";
  want.title_kana = "タイトル";
  want.circle_name = "Circle";
  want.circle_id = "RG12345";
  want.release_date = "2021-03-05";
  want.work_type = "SOU";
  want.work_type_label = "Voice";
  want.age_category = 3;
  want.creators = {va("VA", "1"), Creator{"illustrator", "IL", {}}};
  want.genres = {"ASMR"};
  want.translations = {"RJ07654321"};
  EXPECT_EQ(parse(body), product_of(want));
}

}  // namespace
}  // namespace corvale::dlsite
