/*
 * Parses JSON text into a tree of StoreValue by recursive descent, with the next token choosing
 * the branch. The members of each parsed object end up sorted by key without repeats, and the
 * lookup depends on that order. An error at any depth ends the whole parse, so the caller gets a
 * complete tree or the error.
 */
#include "dlsite/store_json.h"

#include <algorithm>

#include "json/reader.h"

namespace corvale::dlsite {
namespace {

using json::Status;
using json::Token;

Status read_value(json::Reader& r, StoreValue& out) {
  switch (r.peek()) {
    case Token::Null:
      out.kind = StoreValue::Kind::Null;
      return r.read_null();
    case Token::True:
    case Token::False:
      out.kind = StoreValue::Kind::Bool;
      return r.read_bool(out.boolean);
    case Token::Number: {
      out.kind = StoreValue::Kind::Number;
      std::string_view text;
      TRY(r.read_number_text(text, out.integral));
      // The number keeps its written digits, so no precision is lost to a conversion here.
      out.text.assign(text);
      return {};
    }
    case Token::String:
      out.kind = StoreValue::Kind::String;
      return r.read_string(out.text);
    case Token::Array:
      out.kind = StoreValue::Kind::Array;
      TRY(r.begin_array());
      while (TRY(r.next_element())) {
        // The element is appended first and filled in place. The reference stays valid because the
        // nested call grows only the element's own containers.
        out.elements.emplace_back();
        TRY(read_value(r, out.elements.back()));
      }
      return {};
    case Token::Object: {
      out.kind = StoreValue::Kind::Object;
      TRY(r.begin_object());
      std::string_view key;
      while (TRY(r.next_key(key))) {
        out.members.push_back(StoreMember{std::string(key), {}});
        TRY(read_value(r, out.members.back().value));
      }
      // Sorted by key with the first occurrence of a repeated key first, so
      // that dropping the later equal keys keeps the first one. Sorting, not
      // a scan per key, keeps an object of many keys linear-logarithmic.
      auto& m = out.members;
      std::stable_sort(m.begin(), m.end(), [](const StoreMember& a, const StoreMember& b) {
        return a.key < b.key;
      });
      // For example {"b":1,"a":2,"b":3} is left as a=2, b=1.
      m.erase(std::unique(m.begin(), m.end(),
                          [](const StoreMember& a, const StoreMember& b) { return a.key == b.key; }),
              m.end());
      return {};
    }
    case Token::End:
    case Token::Other:
      break;
  }
  return Err{r.expected_value_error()};
}

}  // namespace

// A missing key gives nullptr, while a key holding null gives a pointer to a Null value. The
// pointer leads into this value's members and lasts only while they are unchanged.
const StoreValue* StoreValue::find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const StoreMember& m, std::string_view k) { return m.key < k; });
  // The search stops at the first key not less than the wanted one: looking for "b" among "a" and
  // "c" lands on "c", hence the comparison.
  if (it == members.end() || it->key != key) return nullptr;
  return &it->value;
}

Result<StoreValue, json::JsonError> parse_store_json(std::string_view text) {
  json::Reader reader(text);
  StoreValue value;
  TRY(read_value(reader, value));
  TRY(reader.finish());
  return value;
}

}  // namespace corvale::dlsite
