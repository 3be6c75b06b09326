// Value: a JSON document of free shape (payloads whose keys are not fixed).
//
// Objects keep their keys in insertion order and never hold a key twice
// (`set` replaces the value in place). Numbers keep their kind: a JSON integer
// reads as I64 (negative) or U64, anything with a fraction or exponent as F64.
//
//   Value v = Value::object();
//   v.set("stage", "audio");
//   v.set("done", uint64_t{3});
//   std::string s = to_json(v);                    // {"stage":"audio","done":3}
//   std::string t = to_json(v, {.sort_keys = true}); // {"done":3,"stage":"audio"}
//   auto back = parse(s);                          // Result<Value, JsonError>
//
// Reading refuses a key repeated within one object ("duplicate field `k`").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/error.h"
#include "json/reader.h"
#include "json/writer.h"

namespace corvale::json {

class Value {
 public:
  enum class Kind { Null, Bool, I64, U64, F64, String, Array, Object };
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool v) : v_(v) {}
  Value(int v) : v_(int64_t{v}) {}
  Value(int64_t v) : v_(v) {}
  Value(uint64_t v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(Array v) : v_(std::move(v)) {}
  Value(Object v) : v_(std::move(v)) {}

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const {
    return kind() == Kind::I64 || kind() == Kind::U64 || kind() == Kind::F64;
  }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Typed access: null pointer / empty when the kind differs.
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  const Object* as_object() const { return std::get_if<Object>(&v_); }
  Object* as_object() { return std::get_if<Object>(&v_); }
  // The number as i64 / u64 when it is an integer of that range.
  bool get_i64(int64_t& out) const;
  bool get_u64(uint64_t& out) const;
  // Any number as double.
  bool get_f64(double& out) const;

  // Object access. `find` gives null when absent or not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Sets a member (a value that is not an object becomes an empty object
  // first); an existing key keeps its place.
  Value& set(std::string_view key, Value v);
  // Appends to an array (a value that is not an array becomes an empty array
  // first).
  Value& push(Value v);

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Array, Object> v_;
};

void write_value(Writer& w, const Value& v);  // honours options().sort_keys
Status read_value(Reader& r, Value& out);

// Whole-text helpers.
std::string to_json(const Value& v, WriteOptions options = {});
Result<Value, JsonError> parse(std::string_view text, ReadOptions options = {});

}  // namespace corvale::json
