// Checks a JSON value against a type of the interface's command table
// (ui/src/ipc/command-table.json): TypeScript type expressions over number,
// string, boolean, null, unknown, string literals ('x'), arrays (T[]),
// tuples ([A, B]), unions (A | B), Partial<R> and the table's records. A
// record member whose key ends in "?" may be left out; a member "..." gives
// the type of the members not listed, and without it a member the record
// does not list is a mismatch.
//
//   DeclaredTypes types(table);               // the parsed table
//   std::string why = types.mismatch(value, "MediaRow | null");
//   // "" when the value fits; else where and what, e.g.
//   // "$.tags[0].name: expected string, got number"
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace corvale::shell::testing {

class DeclaredTypes {
 public:
  // `table`: the parsed command table (its "records" member is read).
  explicit DeclaredTypes(const json::Value& table) {
    if (const json::Value* r = table.find("records")) records_ = *r;
  }

  // "" when `value` fits `type`; else the first mismatch found, with its
  // path under "$". A type the checker cannot read is reported as well.
  std::string mismatch(const json::Value& value, std::string_view type) const {
    return check(value, trim(type), "$");
  }

  // The members of a record, or null when the table has no such record.
  const json::Value::Object* record(std::string_view name) const {
    const json::Value* r = records_.find(name);
    return r ? r->as_object() : nullptr;
  }

 private:
  static std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
  }

  // `s` cut at `sep` where no bracket, parenthesis or quote is open.
  static std::vector<std::string_view> split_top(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    int depth = 0;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '\'') quoted = !quoted;
      if (quoted) continue;
      if (c == '[' || c == '(' || c == '<') ++depth;
      if (c == ']' || c == ')' || c == '>') --depth;
      if (c == sep && depth == 0) {
        parts.push_back(trim(s.substr(start, i - start)));
        start = i + 1;
      }
    }
    parts.push_back(trim(s.substr(start)));
    return parts;
  }

  static std::string kind_name(const json::Value& v) {
    switch (v.kind()) {
      case json::Value::Kind::Null: return "null";
      case json::Value::Kind::Bool: return "boolean";
      case json::Value::Kind::I64:
      case json::Value::Kind::U64:
      case json::Value::Kind::F64: return "number";
      case json::Value::Kind::String: return "string";
      case json::Value::Kind::Array: return "array";
      case json::Value::Kind::Object: return "object";
    }
    return "?";
  }

  static std::string expected(std::string_view type, const json::Value& v,
                              const std::string& path) {
    return path + ": expected " + std::string(type) + ", got " + kind_name(v) + " " +
           json::to_json(v).substr(0, 80);
  }

  std::string check(const json::Value& v, std::string_view type, const std::string& path) const {
    if (type.empty()) return path + ": empty type";
    const auto alternatives = split_top(type, '|');
    if (alternatives.size() > 1) {
      // The value fits one alternative; when it fits none, every
      // alternative's report.
      std::string reports;
      for (auto alt : alternatives) {
        std::string why = check(v, alt, path);
        if (why.empty()) return "";
        reports += (reports.empty() ? "" : " / ") + why;
      }
      return reports;
    }
    if (type.size() > 2 && type.substr(type.size() - 2) == "[]") {
      const json::Value::Array* items = v.as_array();
      if (!items) return expected(type, v, path);
      const std::string_view item = trim(type.substr(0, type.size() - 2));
      for (size_t i = 0; i < items->size(); ++i) {
        std::string why = check((*items)[i], item, path + "[" + std::to_string(i) + "]");
        if (!why.empty()) return why;
      }
      return "";
    }
    if (type.front() == '(' && type.back() == ')')
      return check(v, trim(type.substr(1, type.size() - 2)), path);
    if (type.front() == '[' && type.back() == ']') {
      const json::Value::Array* items = v.as_array();
      const auto members = split_top(type.substr(1, type.size() - 2), ',');
      if (!items || items->size() != members.size()) return expected(type, v, path);
      for (size_t i = 0; i < members.size(); ++i) {
        std::string why = check((*items)[i], members[i], path + "[" + std::to_string(i) + "]");
        if (!why.empty()) return why;
      }
      return "";
    }
    if (type.front() == '\'' && type.back() == '\'') {
      const std::string* s = v.as_string();
      if (!s || *s != type.substr(1, type.size() - 2)) return expected(type, v, path);
      return "";
    }
    if (type == "unknown") return "";
    if (type == "null") return v.is_null() ? "" : expected(type, v, path);
    if (type == "number") return v.is_number() ? "" : expected(type, v, path);
    if (type == "string") return v.is_string() ? "" : expected(type, v, path);
    if (type == "boolean") return v.is_bool() ? "" : expected(type, v, path);
    constexpr std::string_view kPartial = "Partial<";
    if (type.substr(0, kPartial.size()) == kPartial && type.back() == '>')
      return check_record(v, trim(type.substr(kPartial.size(), type.size() - kPartial.size() - 1)),
                          path, true);
    return check_record(v, type, path, false);
  }

  std::string check_record(const json::Value& v, std::string_view name, const std::string& path,
                           bool all_optional) const {
    const json::Value::Object* members = record(name);
    if (!members) return path + ": the table has no type " + std::string(name);
    const json::Value::Object* object = v.as_object();
    if (!object) return expected(name, v, path);
    std::optional<std::string_view> rest;
    for (const auto& [key, member_type] : *members) {
      const std::string* t = member_type.as_string();
      if (!t) return path + ": member " + key + " of " + std::string(name) + " has no type";
      if (key == "...") {
        rest = *t;
        continue;
      }
      const bool optional = all_optional || (!key.empty() && key.back() == '?');
      const std::string field = optional && key.back() == '?' ? key.substr(0, key.size() - 1) : key;
      const json::Value* present = v.find(field);
      if (!present) {
        if (optional) continue;
        return path + ": " + std::string(name) + " member " + field + " is missing";
      }
      std::string why = check(*present, *t, path + "." + field);
      if (!why.empty()) return why;
    }
    for (const auto& [key, value] : *object) {
      if (members_has(*members, key)) continue;
      if (!rest)
        return path + ": " + std::string(name) + " has no member " + key + " (value " +
               json::to_json(value).substr(0, 80) + ")";
      std::string why = check(value, *rest, path + "." + key);
      if (!why.empty()) return why;
    }
    return "";
  }

  static bool members_has(const json::Value::Object& members, const std::string& key) {
    for (const auto& [k, _] : members)
      if (k == key || k == key + "?") return true;
    return false;
  }

  json::Value records_ = json::Value::object();
};

}  // namespace corvale::shell::testing
