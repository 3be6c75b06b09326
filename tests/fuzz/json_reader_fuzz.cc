// libFuzzer target for the JSON reader: any input either fails with an error
// value or reads into a value whose written text reads back to the same text.
// Run by scripts/fuzz.sh; the test suite replays corpus/json_reader
// (fuzz_replay_json_reader).
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "json/json.h"

namespace corvale::json::fuzz {

struct Line {
  uint64_t id = 0;
  std::string text;
  std::optional<uint32_t> confidence_bp;
  uint32_t level = 7;
  std::vector<uint8_t> bytes;
  float score = 0;
  double start = 0;
};
CORVALE_JSON_RECORD(Line, "Line", CORVALE_FIELD(id), CORVALE_FIELD(text),
                    CORVALE_FIELD(confidence_bp), CORVALE_FIELD(level).or_default(),
                    CORVALE_FIELD(bytes).default_value({1, 2}), CORVALE_FIELD(score).or_default(),
                    CORVALE_FIELD(start).or_default());

struct Strict {
  int8_t a = 0;
  std::array<int64_t, 2> pair{};
};
CORVALE_JSON_RECORD_DENY_UNKNOWN(Strict, "Strict", CORVALE_FIELD(a),
                                 CORVALE_FIELD(pair).or_default());

enum class Order { Rgb, Bgr };
CORVALE_JSON_ENUM(Order, "Order", "Rgb", "Bgr");

struct Ping {};
struct Run {
  int64_t task_id = 0;
  std::optional<std::string> hint;
  Order order = Order::Rgb;
  std::map<std::string, uint16_t> counts;
};
CORVALE_JSON_STRUCT_VARIANT(Run, "Request::Run", CORVALE_FIELD(task_id), CORVALE_FIELD(hint),
                            CORVALE_FIELD(order).or_default(), CORVALE_FIELD(counts).or_default());
using Request = std::variant<Ping, Run, Line, std::vector<Strict>, std::tuple<bool, Value>>;
CORVALE_JSON_VARIANT(Request, "Request", "Ping", "Run", "Line", "Many", "Pair");

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& detail) {
  std::fprintf(stderr, "property broken: %s\ninput: %.*s\ndetail: %s\n", what,
               static_cast<int>(input.size()), input.data(), detail.c_str());
  std::abort();
}

// Whether every float of a value is finite: an f32 read from a number past
// the float range is infinite and is written as null, which reads back only
// into an optional.
bool finite(const Line& l) { return std::isfinite(l.score); }
bool finite(const std::vector<Line>& v) {
  for (const auto& l : v)
    if (!finite(l)) return false;
  return true;
}
bool finite(const Request& r) {
  const Line* l = std::get_if<Line>(&r);
  return l == nullptr || finite(*l);
}
template <class T>
bool finite(const T&) {
  return true;
}

// A typed read that succeeds must write a text that reads back to the same
// text (when its floats are finite); a failed read must carry a message.
template <class T>
void check_typed(std::string_view input) {
  auto r = from_json<T>(input);
  if (!r.ok()) {
    if (r.error().message.empty()) fail("empty error message", input, "");
    return;
  }
  if (!finite(*r)) return;
  std::string text = to_json(*r);
  auto again = from_json<T>(text);
  if (!again.ok()) fail("written record does not read back", input, again.error().to_string());
  if (to_json(*again) != text) fail("record text changed on a second round", input, text);
}

void check_value(std::string_view input) {
  auto v = parse(input);
  if (!v.ok()) {
    if (v.error().message.empty()) fail("empty error message", input, "");
    (void)v.error().to_string();
    return;
  }
  for (WriteOptions options :
       {WriteOptions{}, WriteOptions{.pretty = true}, WriteOptions{.sort_keys = true}}) {
    std::string text = to_json(*v, options);
    auto again = parse(text);
    if (!again.ok()) fail("written value does not read back", input, again.error().to_string());
    if (to_json(*again, options) != text) fail("value text changed on a second round", input, text);
  }
}

}  // namespace corvale::json::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::json;
  using namespace corvale::json::fuzz;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  check_value(input);
  check_typed<Line>(input);
  check_typed<Request>(input);
  check_typed<std::vector<Line>>(input);
  check_typed<std::map<int32_t, std::optional<Order>>>(input);
  // A small depth limit walks the limit paths with short inputs.
  auto shallow = parse(input, ReadOptions{.max_bytes = 1 << 16, .max_depth = 3});
  (void)shallow;
  return 0;
}
