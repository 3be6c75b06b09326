/*
 * Reads JSON text straight into C++ types and checks both the values and the exact error text. The
 * records, enum and variant declared first are bound to JSON by macros, and the tests then feed
 * them through `from_json`, with two small helpers turning a result into "ok" or its error. Later
 * tests cover the limits on nesting and input size, the round trip through the writer, and the
 * pull-style `Reader` driven by hand. Error wording and columns are part of what is pinned, so a
 * change to either in the reader shows up here.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvale::json {
namespace {

// `id` and `name` are required, while `conf` may be left out of an object and is then empty. A
// missing `level` keeps its initializer 7, and a missing `bytes` becomes {1, 2} rather than the
// empty vector of a new Rec.
struct Rec {
  uint64_t id = 0;
  std::string name;
  std::optional<uint32_t> conf;
  uint32_t level = 7;
  std::vector<uint8_t> bytes;
};
// The order of the fields matters: it gives the positions in the array form, so [1,"x",4,5,[6]]
// sets `id`, `name`, `conf`, `level` and `bytes` in turn.
CORVALE_JSON_RECORD(Rec, "Rec", CORVALE_FIELD(id), CORVALE_FIELD(name), CORVALE_FIELD(conf),
                    CORVALE_FIELD(level).or_default(), CORVALE_FIELD(bytes).default_value({1, 2}));

struct Strict {
  uint32_t a = 0;
  uint32_t b = 0;
};
// An unknown key is an error here, whereas Rec skips it.
CORVALE_JSON_RECORD_DENY_UNKNOWN(Strict, "Strict", CORVALE_FIELD(a), CORVALE_FIELD(b).or_default());

struct Ints {
  int8_t i8 = 0;
  uint8_t u8 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  float f32 = 0;
  double f64 = 0;
  bool flag = false;
};
// Every field has a default, so a case can name just the one field it is about.
CORVALE_JSON_RECORD(Ints, "Ints", CORVALE_FIELD(i8).or_default(), CORVALE_FIELD(u8).or_default(),
                    CORVALE_FIELD(i32).or_default(), CORVALE_FIELD(u32).or_default(),
                    CORVALE_FIELD(i64).or_default(), CORVALE_FIELD(u64).or_default(),
                    CORVALE_FIELD(f32).or_default(), CORVALE_FIELD(f64).or_default(),
                    CORVALE_FIELD(flag).or_default());

enum class Order { Rgb, Bgr };
// The names pair with the enumerators by position, so reordering one list without the other would
// swap the values.
CORVALE_JSON_ENUM(Order, "Order", "Rgb", "Bgr");

struct Ping {};
struct RunJob {
  int64_t task_id = 0;
  std::optional<std::string> hint;
  uint64_t threads = 0;
};
// "Request::Run" is the name shown in error messages. The key expected in the JSON is "Run", given
// with the variant below.
CORVALE_JSON_STRUCT_VARIANT(RunJob, "Request::Run", CORVALE_FIELD(task_id), CORVALE_FIELD(hint),
                            CORVALE_FIELD(threads).or_default());
using Request = std::variant<Ping, RunJob, Rec, std::vector<std::string>>;
// Names pair with the alternatives by position: RunJob at index 1 is "Run", Rec is "Configure" and
// the string vector is "Lines".
CORVALE_JSON_VARIANT(Request, "Request", "Ping", "Run", "Configure", "Lines");

// Keeps the line and column in the text, for cases where the position matters.
std::string err_text(std::string_view input) {
  auto r = from_json<Rec>(input);
  return r.ok() ? std::string("ok") : r.error().to_string();
}

template <class T>
std::string message_of(std::string_view input) {
  // Gives the message without its position, so these cases hold only the wording.
  auto r = from_json<T>(input);
  return r.ok() ? std::string("ok") : r.error().message;
}

TEST(JsonReader, RecordFromObjectInAnyOrderWithDefaults) {
  auto r = from_json<Rec>(R"( {"name":"x", "id":1} )");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->id, 1u);
  EXPECT_EQ(r->name, "x");
  EXPECT_FALSE(r->conf.has_value());
  EXPECT_EQ(r->level, 7u);
  EXPECT_EQ(r->bytes, (std::vector<uint8_t>{1, 2}));

  // Values that are present win over the defaults: an empty array stays empty and 0 stays 0. The
  // key "conf2" must not be taken for `conf`, which has to stay empty.
  r = from_json<Rec>(R"({"bytes":[],"conf":null,"level":0,"id":2,"name":"","conf2":5})");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_TRUE(r->bytes.empty());
  EXPECT_EQ(r->level, 0u);
  EXPECT_FALSE(r->conf.has_value());
}

TEST(JsonReader, UnknownKeysAreSkippedWhateverTheirValue) {
  // The unknown key "x" appears twice without an error, since the duplicate check concerns
  // declared fields. The nested value holds brackets and an escaped quote that a skip by simple
  // counting would trip over.
  auto r = from_json<Rec>(
      R"({"x":{"deep":[1,{"z":null,"w":[true,false,"s\"\u00e9"]}],"e":-1.5e3},"id":3,"x":[],"name":"n"})");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->id, 3u);
  // Skipped values must still be well-formed.
  EXPECT_EQ(message_of<Rec>(R"({"x":[1,],"id":3,"name":"n"})"), "trailing comma");
  EXPECT_EQ(message_of<Rec>(R"({"x":tru,"id":3,"name":"n"})"), "expected ident");
}

TEST(JsonReader, RecordErrors) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"({"id":1,"name":"x","id":2})", "duplicate field `id` at line 1 column 23"},
      {"{\n  \"id\": 1,\n  \"id\": 2\n}", "duplicate field `id` at line 3 column 6"},
      {R"({})", "missing field `id` at line 1 column 2"},
      {R"({"level":1,"name":"n"})", "missing field `id` at line 1 column 22"},
      {R"({"id":1})", "missing field `name` at line 1 column 8"},
      {R"([1,"x"])", "invalid length 2, expected struct Rec with 5 elements at line 1 column 7"},
      {R"([])", "invalid length 0, expected struct Rec with 5 elements at line 1 column 2"},
      {R"([1,"x",null,3,[9],4])", "trailing characters at line 1 column 19"},
      {R"(5)", "invalid type: integer `5`, expected struct Rec at line 1 column 1"},
      {R"("s")", "invalid type: string \"s\", expected struct Rec at line 1 column 3"},
      {R"(null)", "invalid type: null, expected struct Rec at line 1 column 4"},
      {R"({"id":1,"name":"x"} x)", "trailing characters at line 1 column 21"},
      {R"({"id":1,"name":"x"}{})", "trailing characters at line 1 column 20"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"id":1,"name":"x")", "EOF while parsing an object at line 1 column 18"},
      {R"({"id":1 "name":"x"})", "expected `,` or `}` at line 1 column 9"},
      {R"({"id" 1})", "expected `:` at line 1 column 7"},
      {R"({id:1})", "key must be a string at line 1 column 2"},
      {R"({"id":1,"name":"x",})", "trailing comma at line 1 column 20"},
      {R"({"id":01,"name":"x"})", "invalid number at line 1 column 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(err_text(c.in), c.out) << c.in;
}

TEST(JsonReader, ArrayFormTakesTrailingDefaults) {
  // Only trailing fields declared with a default may be dropped here. `conf` has none, so its
  // place must be filled, if only with null: [1,"x"] is refused with length 2 although the object
  // form may omit `conf`.
  auto r = from_json<Rec>(R"([1,"x",null])");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->level, 7u);
  EXPECT_EQ(r->bytes, (std::vector<uint8_t>{1, 2}));
  r = from_json<Rec>(R"([1,"x",4,5,[6]])");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->conf, 4u);
  EXPECT_EQ(r->bytes, (std::vector<uint8_t>{6}));
}

TEST(JsonReader, RecordRefusingUnknownKeys) {
  EXPECT_EQ(message_of<Strict>(R"({"a":1,"zz":2})"), "unknown field `zz`, expected `a` or `b`");
  EXPECT_EQ(message_of<Strict>(R"({"a":1,"b":2})"), "ok");
  EXPECT_EQ(message_of<Strict>(R"({"b":2})"), "missing field `a`");
}

TEST(JsonReader, IntegerWidthsAndKinds) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A literal is classified before it is matched to the field. Whole numbers that fit 64 bits,
  // signed or unsigned, stay integers, so 9223372036854775808 is an integer too large for i64. One
  // step beyond the 64-bit ranges the literal turns into floating point, so -9223372036854775809
  // is refused for its type and not its value. A fraction or exponent also makes it floating
  // point, even for 1.0 and 1e2. 1e400 overflows a double and fails for any field type tried here,
  // while 1e-400 is accepted.
  const Case cases[] = {
      {R"({"u64":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"u64":1e2})", "invalid type: floating point `100.0`, expected u64"},
      {R"({"u64":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"u64":18446744073709551615})", "ok"},
      {R"({"u64":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"u64":"1"})", "invalid type: string \"1\", expected u64"},
      {R"({"u64":true})", "invalid type: boolean `true`, expected u64"},
      {R"({"u64":null})", "invalid type: null, expected u64"},
      {R"({"u64":[1]})", "invalid type: sequence, expected u64"},
      {R"({"u64":{}})", "invalid type: map, expected u64"},
      {R"({"i64":9223372036854775807})", "ok"},
      {R"({"i64":-9223372036854775808})", "ok"},
      {R"({"i64":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"i64":-9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {R"({"u8":255})", "ok"},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8"},
      {R"({"i8":-129})", "invalid value: integer `-129`, expected i8"},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"i32":-2147483648})", "ok"},
      {R"({"i32":0.5})", "invalid type: floating point `0.5`, expected i32"},
      {R"({"u32":1e400})", "number out of range"},
      {R"({"f32":1})", "ok"},
      {R"({"f32":-1.5e-3})", "ok"},
      {R"({"f32":"1"})", "invalid type: string \"1\", expected f32"},
      {R"({"f64":1e400})", "number out of range"},
      {R"({"f64":1e-400})", "ok"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"u64":-})", "invalid number"},
      {R"({"u64":1.})", "invalid number"},
      {R"({"u64":1e})", "invalid number"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of<Ints>(c.in), c.out) << c.in;

  auto r = from_json<Ints>(
      R"({"i64":-9223372036854775808,"u64":18446744073709551615,"f32":0.1,"f64":0.1,"flag":true})");
  ASSERT_TRUE(r.ok());
  // The extreme integers must arrive exactly; a detour through double would round the largest u64
  // to 2^64.
  EXPECT_EQ(r->i64, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(r->u64, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(r->f32, 0.1f);
  EXPECT_EQ(r->f64, 0.1);
  EXPECT_TRUE(r->flag);
}

TEST(JsonReader, F32RoundsToNearestAndOverflowsToInfinity) {
  const float kMax = std::numeric_limits<float>::max();
  const float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* in;
    float out;
  };
  // The cutoff lies halfway between the largest float and the next step above it, at about
  // 3.40282357e38. So 3.40282356e38 rounds down to the maximum and 3.4028236e38 becomes infinity.
  // That is a successful read, not an error. 1e-50 is below half the smallest subnormal and gives
  // 0.
  const Case cases[] = {
      {"3.4028235e38", kMax}, {"3.40282356e38", kMax}, {"-3.40282356e38", -kMax},
      {"3.4028236e38", kInf}, {"1e39", kInf},          {"-1e300", -kInf},
      {"1e-50", 0.0f},        {"0.1", 0.1f},
  };
  for (const auto& c : cases) {
    auto r = from_json<float>(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
  }
  // An infinite float is written as null, which no float field accepts.
  EXPECT_EQ(to_json(from_json<float>("1e39").value()), "null");
}

TEST(JsonReader, ByteArraysFixedArraysTuplesAndMaps) {
  // Byte vectors are read as arrays of numbers with the same checks as a u8 field, so a string is
  // not accepted in their place.
  EXPECT_EQ(message_of<std::vector<uint8_t>>("[0,255]"), "ok");
  EXPECT_EQ(message_of<std::vector<uint8_t>>("[256]"), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(message_of<std::vector<uint8_t>>("[-1]"), "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(message_of<std::vector<uint8_t>>("[1.0]"),
            "invalid type: floating point `1.0`, expected u8");
  EXPECT_EQ(message_of<std::vector<uint8_t>>(R"("ab")"),
            "invalid type: string \"ab\", expected a sequence");
  EXPECT_EQ(message_of<std::vector<uint8_t>>("[1 2]"), "expected `,` or `]`");

  using Quad = std::array<std::array<int32_t, 2>, 4>;
  EXPECT_EQ(message_of<Quad>("[[0,0],[1,0],[1,1],[0,1]]"), "ok");
  // Too few elements are reported with the count found, 3 of 4. Too many are not counted: reading
  // stops at the first extra element and calls it trailing characters, at the outer level as well
  // as the inner one. Tuples behave the same way.
  EXPECT_EQ(message_of<Quad>("[[0,0],[1,0],[1,1]]"),
            "invalid length 3, expected an array of length 4");
  EXPECT_EQ(message_of<Quad>("[[0,0],[1,0],[1,1],[0,1],[2,2]]"), "trailing characters");
  EXPECT_EQ(message_of<Quad>("[[0,0,0],[1,0],[1,1],[0,1]]"), "trailing characters");

  using Pair = std::vector<std::tuple<std::string, uint32_t>>;
  EXPECT_EQ(message_of<Pair>(R"([["a",1]])"), "ok");
  EXPECT_EQ(message_of<Pair>(R"([["a"]])"), "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(message_of<Pair>(R"([["a",1,2]])"), "trailing characters");
  EXPECT_EQ(message_of<Pair>(R"([5])"), "invalid type: integer `5`, expected a tuple of size 2");

  using ByCat = std::map<uint32_t, uint32_t>;
  // JSON keys are strings, so a numeric key is parsed from inside its quotes and held to the range
  // of its type: 4294967295 is the top of u32 and 4294967296 is refused.
  auto m = from_json<ByCat>(R"({"0":1,"4294967295":2})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->at(4294967295u), 2u);
  EXPECT_EQ(message_of<ByCat>(R"({"general":1})"),
            "invalid value: expected key to be a number in quotes");
  EXPECT_EQ(message_of<ByCat>(R"({"4294967296":1})"),
            "invalid value: integer `4294967296`, expected u32");
  // A repeated map key is an error rather than a silent overwrite.
  EXPECT_EQ(message_of<ByCat>(R"({"1":1,"1":2})"), "duplicate field `1`");
  // Integer keys are written back in quotes, in the ascending order of std::map.
  EXPECT_EQ(to_json(*m), R"({"0":1,"4294967295":2})");

  using ByTag = std::map<std::string, uint32_t>;
  EXPECT_EQ(message_of<ByTag>(R"({"a":1,"a":2})"), "duplicate field `a`");
  EXPECT_EQ(message_of<ByTag>(R"([])"), "invalid type: sequence, expected a map");
}

TEST(JsonReader, Variants) {
  struct Case {
    const char* in;
    const char* out;
  };
  // An alternative without data may be a bare string or an object holding null. One with data
  // needs the object form, so "Run" alone is refused. The object must hold exactly one key: {}
  // fails, and so does a second key after a complete first value. Names are case-sensitive. The
  // data of "Run" follows the record rules, array form included, which is why [1] stops at length
  // 1: `hint` has no default to fill its place.
  const Case cases[] = {
      {R"("Ping")", "ok"},
      {R"({"Ping":null})", "ok"},
      {R"( { "Ping" : null } )", "ok"},
      {R"({"Ping":5})", "invalid type: integer `5`, expected unit at line 1 column 9"},
      {R"("Run")", "invalid type: unit variant, expected struct variant at line 1 column 5"},
      {R"("Configure")",
       "invalid type: unit variant, expected newtype variant at line 1 column 11"},
      {R"("Pong")",
       "unknown variant `Pong`, expected one of `Ping`, `Run`, `Configure`, `Lines` at line 1 "
       "column 6"},
      {R"({"ping":null})",
       "unknown variant `ping`, expected one of `Ping`, `Run`, `Configure`, `Lines` at line 1 "
       "column 7"},
      {R"({"Run":{"task_id":1}})", "ok"},
      {R"({"Run":[1,null]})", "ok"},
      {R"({"Run":[1]})",
       "invalid length 1, expected struct variant Request::Run with 3 elements at line 1 column "
       "10"},
      {R"({"Run":{}})", "missing field `task_id` at line 1 column 9"},
      {R"({"Run":{"task_id":1},"Ping":null})", "expected value at line 1 column 20"},
      {R"({"Run":{"task_id":1})", "EOF while parsing an object at line 1 column 20"},
      {R"({})", "expected value at line 1 column 2"},
      {R"(5)", "expected value at line 1 column 1"},
      {R"({"Lines":["a","b"]})", "ok"},
      {R"({"Configure":{"id":1,"name":"n"}})", "ok"},
      {R"({"Run":null})",
       "invalid type: null, expected struct variant Request::Run at line 1 column 11"},
  };
  for (const auto& c : cases) {
    auto r = from_json<Request>(c.in);
    EXPECT_EQ(r.ok() ? std::string("ok") : r.error().to_string(), c.out) << c.in;
  }
  // Keys out of order and an unknown nested value are fine inside an alternative too. The writer
  // then uses the declared order, writes the empty `hint` as null and includes the defaulted
  // `threads`.
  auto run = from_json<Request>(R"({"Run":{"hint":null,"task_id":-1,"extra":[{"a":[]}]}})");
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run->index(), 1u);
  EXPECT_EQ(std::get<RunJob>(*run).task_id, -1);
  EXPECT_EQ(std::get<RunJob>(*run).threads, 0u);
  EXPECT_EQ(to_json(*run), R"({"Run":{"task_id":-1,"hint":null,"threads":0}})");

  EXPECT_EQ(message_of<Order>(R"("Rgb")"), "ok");
  // A plain enum takes the same two forms as an alternative without data.
  EXPECT_EQ(message_of<Order>(R"({"Bgr":null})"), "ok");
  EXPECT_EQ(message_of<Order>(R"("rgb")"), "unknown variant `rgb`, expected `Rgb` or `Bgr`");
  EXPECT_EQ(from_json<Order>(R"({"Bgr":null})").value(), Order::Bgr);
}

TEST(JsonReader, Strings) {
  auto s = from_json<std::string>(R"("a\"\\\/\b\f\n\r\t\u00e9\u65e5\ud83d\ude00")");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, "a\"\\/\b\f\n\r\t\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80");
  EXPECT_EQ(from_json<std::string>("\"h\xc3\xa9\"").value(), "h\xc3\xa9");
  // An escaped NUL is kept as a real character, so the result has length 1 and is not cut short.
  EXPECT_EQ(from_json<std::string>(R"("\u0000")").value(), std::string(1, '\0'));

  // Raw bytes must be well-formed UTF-8: 0xff can't occur in it at all, and 0xc3 needs a
  // continuation byte but meets the closing quote.
  EXPECT_EQ(message_of<std::string>("\"\xff\""), "invalid unicode code point");
  EXPECT_EQ(message_of<std::string>("\"\xc3\""), "invalid unicode code point");
  EXPECT_EQ(message_of<std::string>("\"\xed\xa0\x80\""),
            "invalid unicode code point");                                           // surrogate
  EXPECT_EQ(message_of<std::string>("\"\xc0\xaf\""), "invalid unicode code point");  // overlong
  EXPECT_EQ(message_of<std::string>("\"a\nb\""),
            "control character (\\u0000-\\u001F) found while parsing a string");
  EXPECT_EQ(message_of<std::string>(R"("\x")"), "invalid escape");
  EXPECT_EQ(message_of<std::string>(R"("\u12G4")"), "invalid escape");
  EXPECT_EQ(message_of<std::string>(R"("\ud800")"), "lone leading surrogate in hex escape");
  // A trailing surrogate on its own gets the same message as a leading one, even though the text
  // says "leading".
  EXPECT_EQ(message_of<std::string>(R"("\udc00")"), "lone leading surrogate in hex escape");
  EXPECT_EQ(message_of<std::string>(R"("abc)"), "EOF while parsing a string");
  EXPECT_EQ(message_of<std::string>("5"), "invalid type: integer `5`, expected a string");
  // Here the input holds a backslash and an n, which is allowed, unlike the raw line break tested
  // above.
  EXPECT_EQ(message_of<std::string>("\"x\\ny\""), "ok");
  // The found string is shown in its debug form.
  EXPECT_EQ(message_of<uint32_t>(R"("a\"b\n")"),
            "invalid type: string \"a\\\"b\\n\", expected u32");
}

TEST(JsonReader, NestingLimitAndHostileInput) {
  // The input is far deeper than the default limit of 128, and the error must come at bracket 129,
  // before the nesting can use up the stack.
  std::string deep(100000, '[');
  auto v = parse(deep);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().to_string(), "recursion limit exceeded at line 1 column 129");

  // Skipping an unknown value is bound by the depth limit as well, though nothing is stored for
  // it.
  std::string skipped = R"({"id":1,"name":"n","x":)" + deep;
  EXPECT_EQ(message_of<Rec>(skipped), "recursion limit exceeded");

  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
  EXPECT_EQ(parse(objects).error().message, "recursion limit exceeded");

  std::string ok128 = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse(ok128).ok());
  std::string bad129 = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(parse(bad129).error().message, "recursion limit exceeded");

  // The target type ends the descent first: the third bracket stands where a u32 is due, so the
  // result is a type error and not the depth limit.
  EXPECT_EQ(message_of<std::vector<std::vector<uint32_t>>>(std::string(100000, '[')),
            "invalid type: sequence, expected u32");

  // A larger limit asked for is held to the ceiling of 1024 levels.
  ReadOptions loose{.max_depth = UINT32_MAX};
  auto capped = parse(deep, loose);
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error().to_string(), "recursion limit exceeded at line 1 column 1025");
  // The ceiling is already applied to the options that the reader reports, not just when nesting
  // is checked.
  EXPECT_EQ(Reader(deep, loose).options().max_depth, kMaxDepthCeiling);
  EXPECT_TRUE(parse(std::string(1024, '[') + std::string(1024, ']'), loose).ok());
  EXPECT_FALSE(parse(std::string(1025, '[') + std::string(1025, ']'), loose).ok());
}

TEST(JsonReader, SizeCap) {
  ReadOptions small{.max_bytes = 10};
  // The cap counts the whole input, quotes included: ten digits make 12 bytes and fail, while
  // eight digits make exactly 10 and pass. The error text carries no line or column.
  auto r = from_json<std::string>(R"("0123456789")", small);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "input of 12 bytes exceeds the limit of 10 bytes");
  EXPECT_TRUE(from_json<std::string>(R"("01234567")", small).ok());
  EXPECT_FALSE(parse("[1,2,3,4,5,6]", small).ok());
}

TEST(JsonReader, TrailingWhitespaceOnly) {
  // Space, tab, carriage return and line feed are the whitespace JSON knows. A vertical tab counts
  // as trailing text, and a byte order mark before the value is refused.
  EXPECT_EQ(message_of<uint32_t>(" 5 \t\r\n"), "ok");
  EXPECT_EQ(message_of<uint32_t>("5 x"), "trailing characters");
  EXPECT_EQ(message_of<uint32_t>("5\x0b"), "trailing characters");
  EXPECT_EQ(message_of<uint32_t>("\xef\xbb\xbf"
                                 "5"),
            "expected value");
}

TEST(JsonReader, RoundTripsWhatTheWriterWrites) {
  Rec rec;
  // The values sit at the edges: the largest u64, a control character that needs escaping, a
  // two-byte character, and a `level` of 0 that must not come back as the default 7.
  rec.id = 18446744073709551615u;
  rec.name = "n\x01\"\xc3\xa9";
  rec.conf = 9;
  rec.level = 0;
  rec.bytes = {0, 128, 255};
  auto back = from_json<Rec>(to_json(rec));
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  // Rec has no equality operator, so the two are compared by their written text.
  EXPECT_EQ(to_json(*back), to_json(rec));
  auto pretty = from_json<Rec>(to_json_pretty(rec));
  ASSERT_TRUE(pretty.ok());
  EXPECT_EQ(to_json(*pretty), to_json(rec));
}

TEST(JsonReader, LowLevelPullInterface) {
  // Pull reading follows a fixed rhythm: open the container, ask for the next key or element until
  // the answer is false, and read or skip each value before asking again.
  Reader r(R"( {"x": [1, 2], "skip": {"a": [null]}, "y": "s"} )");
  ASSERT_TRUE(r.begin_object().ok());
  std::string_view key;
  std::vector<uint64_t> xs;
  std::string y;
  while (true) {
    auto more = r.next_key(key);
    ASSERT_TRUE(more.ok());
    if (!*more) break;
    if (key == "x") {
      ASSERT_TRUE(r.begin_array().ok());
      while (*r.next_element()) {
        uint64_t v = 0;
        // The caller passes the largest value allowed and the type name to use in an error.
        ASSERT_TRUE(r.read_uint(v, UINT64_MAX, "u64").ok());
        xs.push_back(v);
      }
    } else if (key == "y") {
      ASSERT_TRUE(r.read_string(y).ok());
    } else {
      // A value that isn't wanted still has to be consumed, or the next call for a key would start
      // in the middle of it.
      ASSERT_TRUE(r.skip_value().ok());
    }
  }
  // Accepts the space after the closing brace, as only whitespace may follow the value.
  EXPECT_TRUE(r.finish().ok());
  EXPECT_EQ(xs, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(y, "s");
}

}  // namespace
}  // namespace corvale::json
