/*
 * Builds, edits, reads and writes free-form JSON trees. Text enters through parse, which checks
 * its size, has read_value build the tree by recursion over one shared Reader, then requires that
 * nothing but whitespace is left. Output goes the other way: to_json hands a Writer to
 * write_value, which walks the tree depth first. Integers read from text are stored signed or
 * unsigned by their sign, and the typed getters bridge the two.
 */
#include "json/value.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace corvale::json {

// Non-negative integers read from text are stored unsigned, so both kinds are tried: 5 passes the
// second test, 9223372036854775808 fails it. Doubles are refused even when whole, and a false
// return leaves out unchanged.
bool Value::get_i64(int64_t& out) const {
  if (auto p = std::get_if<int64_t>(&v_)) {
    out = *p;
    return true;
  }
  if (auto p = std::get_if<uint64_t>(&v_); p && *p <= static_cast<uint64_t>(INT64_MAX)) {
    out = static_cast<int64_t>(*p);
    return true;
  }
  return false;
}

bool Value::get_u64(uint64_t& out) const {
  if (auto p = std::get_if<uint64_t>(&v_)) {
    out = *p;
    return true;
  }
  // The sign is tested before the cast, which would turn -1 into 18446744073709551615.
  if (auto p = std::get_if<int64_t>(&v_); p && *p >= 0) {
    out = static_cast<uint64_t>(*p);
    return true;
  }
  return false;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 gives 9007199254740992.
bool Value::get_f64(double& out) const {
  if (auto p = std::get_if<double>(&v_))
    out = *p;
  else if (auto p = std::get_if<int64_t>(&v_))
    out = static_cast<double>(*p);
  else if (auto p = std::get_if<uint64_t>(&v_))
    out = static_cast<double>(*p);
  else
    return false;
  return true;
}

// Linear scan. The result points into the member vector, so it may dangle once set adds a key.
const Value* Value::find(std::string_view key) const {
  const Object* o = as_object();
  if (!o) return nullptr;
  for (const auto& m : *o)
    if (m.first == key) return &m.second;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  // The inner cast selects the const overload; without it this would call itself endlessly.
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

Value& Value::set(std::string_view key, Value v) {
  if (!is_object()) v_ = Object{};
  Object& o = std::get<Object>(v_);
  for (auto& m : o) {
    if (m.first == key) {
      m.second = std::move(v);
      return m.second;
    }
  }
  o.emplace_back(std::string(key), std::move(v));
  return o.back().second;
}

Value& Value::push(Value v) {
  if (!is_array()) v_ = Array{};
  Array& a = std::get<Array>(v_);
  // Growth may move the elements, so references returned by earlier calls can go stale.
  a.push_back(std::move(v));
  return a.back();
}

void write_value(Writer& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: w.write_null(); return;
    case Value::Kind::Bool: w.write_bool(*v.as_bool()); return;
    case Value::Kind::I64: {
      int64_t x = 0;
      v.get_i64(x);
      w.write_i64(x);
      return;
    }
    case Value::Kind::U64: {
      uint64_t x = 0;
      v.get_u64(x);
      w.write_u64(x);
      return;
    }
    case Value::Kind::F64: {
      double x = 0;
      v.get_f64(x);
      w.write_f64(x);
      return;
    }
    case Value::Kind::String: w.write_string(*v.as_string()); return;
    case Value::Kind::Array:
      w.begin_array();
      for (const auto& e : *v.as_array()) write_value(w, e);
      w.end_array();
      return;
    case Value::Kind::Object: {
      const auto& o = *v.as_object();
      w.begin_object();
      if (w.options().sort_keys) {
        // Sorting pointers leaves the const object as it is and copies no members. Keys compare by
        // bytes, so "Z" comes before "a" and "10" before "9".
        std::vector<const Value::Member*> members;
        members.reserve(o.size());
        for (const auto& m : o) members.push_back(&m);
        std::sort(
            members.begin(), members.end(),
            [](const Value::Member* a, const Value::Member* b) { return a->first < b->first; });
        for (const auto* m : members) {
          w.key(m->first);
          write_value(w, m->second);
        }
      } else {
        for (const auto& m : o) {
          w.key(m.first);
          write_value(w, m.second);
        }
      }
      w.end_object();
      return;
    }
  }
}

namespace {

Status read_number(Reader& r, Value& out) {
  std::string_view t;
  bool integral = false;
  TRY(r.read_number_text(t, integral));
  // The sign picks the kind: -5 becomes I64, 5 becomes U64. An integer too large for 64 bits, such
  // as 18446744073709551616, makes from_chars fail and falls through to the double below.
  if (integral) {
    if (t[0] == '-') {
      int64_t v = 0;
      auto res = std::from_chars(t.data(), t.data() + t.size(), v);
      if (res.ec == std::errc()) {
        out = Value(v);
        return {};
      }
    } else {
      uint64_t v = 0;
      auto res = std::from_chars(t.data(), t.data() + t.size(), v);
      if (res.ec == std::errc()) {
        out = Value(v);
        return {};
      }
    }
  }
  double d = 0;
  if (!number_text_to_double(t, d)) return Err{r.error("number out of range")};
  out = Value(d);
  return {};
}

// Above this many members, duplicate keys are found with a hash set.
constexpr size_t kLinearKeyCheck = 16;

}  // namespace

// Assigns out as the last step of each case, so a failed read leaves it unchanged.
Status read_value(Reader& r, Value& out) {
  int c = r.peek_byte();
  switch (c) {
    case 'n':
      TRY(r.read_null());
      out = Value();
      return {};
    case 't':
    case 'f': {
      bool b = false;
      TRY(r.read_bool(b));
      out = Value(b);
      return {};
    }
    case '"': {
      std::string s;
      TRY(r.read_string(s));
      out = Value(std::move(s));
      return {};
    }
    case '[': {
      TRY(r.begin_array());
      Value::Array arr;
      while (TRY(r.next_element())) TRY(read_value(r, arr.emplace_back()));
      out = Value(std::move(arr));
      return {};
    }
    case '{': {
      TRY(r.begin_object());
      Value::Object obj;
      std::unordered_set<std::string> seen;
      std::string_view key;
      while (TRY(r.next_key(key))) {
        bool dup = false;
        if (obj.size() < kLinearKeyCheck) {
          for (const auto& m : obj) dup = dup || m.first == key;
        } else {
          // The 17th key finds the set empty and loads the 16 names already kept; from then on one
          // insert both tests and records a key.
          if (seen.empty())
            for (const auto& m : obj) seen.insert(m.first);
          dup = !seen.insert(std::string(key)).second;
        }
        if (dup) return Err{r.error_at(r.key_end(), "duplicate field `" + std::string(key) + "`")};
        // Copies the name before reading the value, because the next call on the reader may
        // invalidate key.
        obj.emplace_back(std::string(key), Value());
        TRY(read_value(r, obj.back().second));
      }
      out = Value(std::move(obj));
      return {};
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return read_number(r, out);
      return Err{r.expected_value_error()};
  }
}

std::string to_json(const Value& v, WriteOptions options) {
  Writer w(options);
  write_value(w, v);
  return w.take();
}

Result<Value, JsonError> parse(std::string_view text, ReadOptions options) {
  if (text.size() > options.max_bytes)
    return Err{JsonError{"input of " + std::to_string(text.size()) +
                             " bytes exceeds the limit of " + std::to_string(options.max_bytes) +
                             " bytes",
                         0, 0}};
  Reader r(text, options);
  Value v;
  TRY(read_value(r, v));
  // Without this check, `1 2` would be accepted as 1.
  TRY(r.finish());
  return v;
}

}  // namespace corvale::json
