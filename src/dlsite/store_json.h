// The store's answer body as a tree of JSON values. The body comes from the
// network and is never trusted: it is read by the strict pull reader
// (json/reader.h: standard JSON grammar, well-formed UTF-8 in strings, no raw
// control characters, nesting at most 128 levels), and exactly one value may
// stand in it, followed only by JSON white space.
//
// Unlike the strict `json::Value` builder, an object that repeats a key is
// accepted: the first occurrence counts and later ones are dropped. Stores
// have been seen to repeat keys, and refusing the whole answer would make a
// good answer look like no JSON at all.
//
//   auto tree = parse_store_json(body);
//   if (!tree.ok()) ...;                       // broken JSON or trailing text
//   if (const StoreValue* name = tree->find("work_name")) ...
#pragma once  // Map: docs/architecture.md#dlsite

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.h"

namespace corvale::dlsite {

struct StoreMember;

struct StoreValue {
  enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  // Bool: its value.
  bool boolean = false;
  // Number: true when written without fraction and exponent.
  bool integral = false;
  // String: the decoded text (well-formed UTF-8). Number: the text as
  // written in the answer.
  std::string text;
  // Array: the elements in order.
  std::vector<StoreValue> elements;
  // Object: one member a key, in ascending order of the key's bytes; the
  // value is the key's first occurrence in the answer.
  std::vector<StoreMember> members;

  bool is_string() const { return kind == Kind::String; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_object() const { return kind == Kind::Object; }
  // The member of an object under `key` (exact bytes); null when the value
  // is no object or lacks the key.
  const StoreValue* find(std::string_view key) const;
};

struct StoreMember {
  std::string key;
  StoreValue value;
};

// Reads `text` as one JSON value followed only by white space (space, tab,
// line feed, carriage return). Fails on an empty text, broken syntax,
// ill-formed UTF-8 in a string, nesting beyond 128 levels and anything
// after the value.
Result<StoreValue, json::JsonError> parse_store_json(std::string_view text);

}  // namespace corvale::dlsite
